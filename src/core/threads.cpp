#include "core/threads.h"

#include <chrono>
#include <exception>
#include <thread>

namespace core {

bool ThreadHandle::join(std::optional<double> timeout_seconds) {
    std::unique_lock lock(mutex_);
    if (!timeout_seconds)
        cv_.wait(lock, [this] { return done_; });
    else
        cv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *timeout_seconds)),
                     [this] { return done_; });
    return done_;
}

bool ThreadHandle::running() const {
    std::lock_guard lock(mutex_);
    return !done_;
}

void ThreadHandle::mark_done() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
}

std::shared_ptr<ThreadHandle> spawn_thread(std::string name, std::function<void()> fn,
                                           std::function<void(const std::string&)> on_error) {
    auto handle = std::make_shared<ThreadHandle>(std::move(name));
    std::thread t([handle, fn = std::move(fn), on_error = std::move(on_error)] {
        try {
            fn();
        } catch (const std::exception& e) {
            if (on_error) {
                try {
                    on_error(e.what());
                } catch (...) {
                }
            }
        } catch (...) {
            if (on_error) {
                try {
                    on_error("unknown error");
                } catch (...) {
                }
            }
        }
        handle->mark_done();
    });
    t.detach();
    return handle;
}

}  // namespace core
