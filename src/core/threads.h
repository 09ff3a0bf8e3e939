#pragma once
// Threads that several threads can wait for, with or without a limit, as
// often as they like, and that never hold the process open at exit.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class ThreadHandle {
public:
    explicit ThreadHandle(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // Waits until the thread has ended; with a limit, at most that many real
    // seconds. Answers whether it has ended. Waiting for an ended thread
    // returns at once.
    bool join(std::optional<double> timeout_seconds = std::nullopt);
    bool running() const;

    // Called by the thread itself as its last act.
    void mark_done();

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Starts `fn` on a detached thread. No exception leaves the thread: one that
// escapes `fn` is handed to `on_error` (its text), or dropped.
std::shared_ptr<ThreadHandle> spawn_thread(
    std::string name, std::function<void()> fn,
    std::function<void(const std::string&)> on_error = {});

}  // namespace core
