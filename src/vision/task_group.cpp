#include "vision/task_group.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "vision/search_mode.h"

namespace vision {

namespace detail {
std::atomic<void (*)()> queue_hook{nullptr};
}  // namespace detail

struct TaskGroup::State {
    std::size_t pending = 0;     // queued or running
    std::size_t submitted = 0;   // steps so far; the index of the next
    std::size_t failed_index = 0;
    std::exception_ptr error;    // of the earliest failed step
};

namespace {

struct Step {
    std::shared_ptr<TaskGroup::State> group;
    std::size_t index;
    std::function<void()> fn;
};

class Pool {
public:
    static Pool& instance() {
        // Never destroyed: its threads may still wait on it while the process ends.
        static Pool* pool = new Pool(std::max(2u, std::thread::hardware_concurrency()));
        return *pool;
    }

    std::size_t size() const { return size_; }

    // Throws what queueing throws (std::bad_alloc); the step is then not counted.
    void submit(Step step) {
        {
            std::lock_guard lock(mutex_);
            enqueue(std::move(step));
        }
        work_cv_.notify_one();
        done_cv_.notify_all();
    }

    // Queues the step while a pool thread is idle to take it; otherwise runs it
    // on the calling thread. Once every core is busy, handing steps from thread
    // to thread only costs time.
    void submit_or_run(Step step) {
        {
            std::unique_lock lock(mutex_);
            if (queue_.size() < idle_) {
                enqueue(std::move(step));
                lock.unlock();
                work_cv_.notify_one();
                return;
            }
            ++step.group->pending;
        }
        execute(step);
    }

    // Runs queued steps of `group` while any of its steps has not ended.
    void wait_for(const std::shared_ptr<TaskGroup::State>& group) {
        std::unique_lock lock(mutex_);
        while (group->pending > 0) {
            auto it = std::find_if(queue_.begin(), queue_.end(),
                                   [&](const Step& s) { return s.group == group; });
            if (it != queue_.end()) {
                Step step = std::move(*it);
                queue_.erase(it);
                lock.unlock();
                execute(step);
                lock.lock();
                continue;
            }
            done_cv_.wait(lock);
        }
    }

private:
    // Under mutex_. A step counts as pending once it is in the queue, so a
    // failed push leaves the group's count as it was.
    void enqueue(Step&& step) {
        if (const auto hook = detail::queue_hook.load()) hook();
        queue_.push_back(std::move(step));
        ++queue_.back().group->pending;
    }

    explicit Pool(unsigned n) : size_(n) {
        for (unsigned i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            work_cv_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            Step step = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            execute(step);
            lock.lock();
        }
    }

    void execute(Step& step) {
        std::exception_ptr error;
        try {
            step.fn();
        } catch (...) {
            error = std::current_exception();
        }
        step.fn = nullptr;  // release what the step captured before reporting the end
        {
            std::lock_guard lock(mutex_);
            auto& g = *step.group;
            if (error && (!g.error || step.index < g.failed_index)) {
                g.error = error;
                g.failed_index = step.index;
            }
            --g.pending;
        }
        done_cv_.notify_all();
    }

    std::size_t size_;
    std::size_t idle_ = 0;  // pool threads waiting for a step
    std::mutex mutex_;
    std::condition_variable work_cv_;  // pool threads wait here for steps
    std::condition_variable done_cv_;  // groups wait here for their steps to end
    std::deque<Step> queue_;
};

}  // namespace

TaskGroup::TaskGroup(Execution execution)
    : execution_(execution), state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
    if (execution_ == Execution::Parallel) Pool::instance().wait_for(state_);
}

void TaskGroup::run(std::function<void()> step) {
    if (execution_ == Execution::Serial) {
        step();
        return;
    }
    const std::size_t index = state_->submitted++;
    if (plain_search())
        Pool::instance().submit(Step{state_, index, std::move(step)});
    else
        Pool::instance().submit_or_run(Step{state_, index, std::move(step)});
}

void TaskGroup::wait() {
    if (execution_ == Execution::Serial) return;
    Pool::instance().wait_for(state_);
    if (state_->error) {
        auto e = state_->error;
        state_->error = nullptr;
        std::rethrow_exception(e);
    }
}

std::size_t pool_size() { return Pool::instance().size(); }

namespace {
// Setting OpenCV's thread count rebuilds its thread arena under any parallel
// loop running at that moment, which crashes that loop (a cycle thread
// blurring its frame while another starts a search), so it is set while the
// process starts, before any thread exists.
const bool opencv_threads_limited = (cv::setNumThreads(kOpenCvThreads), true);
}  // namespace

}  // namespace vision
