#pragma once
// Runs the independent steps of one image search side by side on a pool of
// threads that all searches of the process share, and answers only when every
// step has ended. A waiting thread runs steps of its own group meanwhile, so
// groups may nest without running out of threads. A step goes to the pool only
// while a pool thread is idle; otherwise the calling thread runs it at once.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace vision {

enum class Execution {
    Serial,    // every step on the calling thread, in the order given
    Parallel,  // steps spread over the shared pool
};

class TaskGroup {
public:
    explicit TaskGroup(Execution execution);
    // Waits for every step still running; an error then stays unreported.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Serial: runs `step` now; its error propagates at once. Parallel: queues
    // it, or runs it now when the pool is busy; its error waits for wait().
    // When it cannot be queued (no memory), that error reaches the caller at
    // once and the step is not run; wait() still waits only for the others.
    void run(std::function<void()> step);
    // Waits for every step; rethrows the error of the earliest step that failed.
    void wait();

    Execution execution() const { return execution_; }

    struct State;  // shared with the pool

private:
    Execution execution_;
    std::shared_ptr<State> state_;
};

// The number of threads of the shared pool (the machine's cores).
std::size_t pool_size();

// OpenCV's own thread count while searches run: several emulators search at the
// same moment, each already spread over the pool, so OpenCV is held to a few
// threads. A process that links the icon search sets it before main() runs.
inline constexpr int kOpenCvThreads = 2;

namespace detail {
// Tests: called under the pool's lock just before a step is queued; what it
// throws stands for a failed queue insertion.
extern std::atomic<void (*)()> queue_hook;
}  // namespace detail

}  // namespace vision
