#pragma once
// Log lines, and other work, from any thread, carried out on the Tk thread in
// the order of the calls. A caller never waits for the Tk thread, so a busy or
// closed window cannot block a cycle thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct Tcl_Event;

namespace legacy {

class ThreadLog : public std::enable_shared_from_this<ThreadLog> {
public:
    using AppendFn = std::function<void(const std::string&)>;

    // `append` runs on the calling thread (the Tk thread) only.
    static std::shared_ptr<ThreadLog> create(AppendFn append);
    ~ThreadLog();

    // Any thread; never fails. On the Tk thread the line is appended at once,
    // after any lines still queued from other threads.
    void post(const std::string& line) noexcept;

    // Any thread; never fails: `fn` runs on the Tk thread, in order with the
    // lines (at once on the Tk thread). Dropped once the log is closed.
    void run(std::function<void()> fn) noexcept;

    // Tk thread: later and still queued lines are dropped.
    void close() noexcept;

    // Tk thread: appends every queued line now.
    void drain() noexcept;

private:
    explicit ThreadLog(AppendFn append);
    static int event_proc(::Tcl_Event* event, int flags);

    AppendFn append_;
    void* owner_;  // Tcl_ThreadId of the Tk thread
    std::uint64_t key_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace legacy
