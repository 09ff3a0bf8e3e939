#pragma once
// Runs a callable once per flag, like std::call_once, but a callable that
// throws leaves the flag unset and releases every waiter: the next caller runs
// it again. MinGW's std::call_once never releases the flag after a throw, so
// one bad input would hang every later caller on Windows.
#include <atomic>
#include <mutex>
#include <utility>

namespace core {

class OnceFlag {
public:
    OnceFlag() = default;
    OnceFlag(const OnceFlag&) = delete;
    OnceFlag& operator=(const OnceFlag&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }

private:
    template <typename F>
    friend void call_once(OnceFlag& flag, F&& f);
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

// Callers at the same moment wait for the one that runs `f`; when it throws,
// the exception reaches that caller and the next one runs `f` itself.
template <typename F>
void call_once(OnceFlag& flag, F&& f) {
    if (flag.done()) return;
    std::lock_guard lock(flag.mutex_);
    if (flag.done_.load(std::memory_order_relaxed)) return;
    std::forward<F>(f)();
    flag.done_.store(true, std::memory_order_release);
}

}  // namespace core
