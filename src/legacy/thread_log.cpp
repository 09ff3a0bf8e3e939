#include "legacy/thread_log.h"

#include <tcl.h>

#include <atomic>
#include <map>
#include <vector>

namespace legacy {

namespace {

// Queued events carry a key, never a pointer: an event that arrives after its
// log is gone finds nothing and is dropped.
struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, std::weak_ptr<ThreadLog>> logs;
};

Registry& registry() {
    static auto* r = new Registry;  // never destroyed: threads may post during exit
    return *r;
}

struct LineEvent {
    Tcl_Event header;
    std::uint64_t key;
};

}  // namespace

std::shared_ptr<ThreadLog> ThreadLog::create(AppendFn append) {
    auto log = std::shared_ptr<ThreadLog>(new ThreadLog(std::move(append)));
    std::lock_guard lock(registry().mutex);
    registry().logs[log->key_] = log;
    return log;
}

ThreadLog::ThreadLog(AppendFn append)
    : append_(std::move(append)), owner_(Tcl_GetCurrentThread()), key_([] {
          static std::atomic<std::uint64_t> next{1};
          return next++;
      }()) {}

ThreadLog::~ThreadLog() {
    std::lock_guard lock(registry().mutex);
    registry().logs.erase(key_);
}

void ThreadLog::post(const std::string& line) noexcept {
    try {
        run([this, line] {
            if (append_) append_(line);
        });
    } catch (...) {
    }
}

void ThreadLog::run(std::function<void()> fn) noexcept {
    try {
        if (Tcl_GetCurrentThread() == static_cast<Tcl_ThreadId>(owner_)) {
            drain();
            {
                std::lock_guard lock(mutex_);
                if (closed_) return;
            }
            fn();
            return;
        }
        std::lock_guard lock(mutex_);
        if (closed_) return;
        pending_.push_back(std::move(fn));
        if (scheduled_) return;
        scheduled_ = true;
        // Under the lock: once close() has run, nothing is queued to a thread
        // that may have ended.
        auto* ev = reinterpret_cast<LineEvent*>(ckalloc(sizeof(LineEvent)));
        ev->header.proc = &ThreadLog::event_proc;
        ev->header.nextPtr = nullptr;
        ev->key = key_;
        Tcl_ThreadQueueEvent(static_cast<Tcl_ThreadId>(owner_), &ev->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(static_cast<Tcl_ThreadId>(owner_));
    } catch (...) {
    }
}

void ThreadLog::close() noexcept {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
}

void ThreadLog::drain() noexcept {
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
    }
    // One at a time: work that runs an event loop of its own (a message box)
    // may drain again, and the order still holds.
    while (true) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || pending_.empty()) return;
            fn = std::move(pending_.front());
            pending_.pop_front();
        }
        try {
            fn();
        } catch (...) {
        }
    }
}

int ThreadLog::event_proc(Tcl_Event* event, int flags) {
    const std::uint64_t key = reinterpret_cast<LineEvent*>(event)->key;
    std::shared_ptr<ThreadLog> log;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().logs.find(key);
        if (it != registry().logs.end()) log = it->second.lock();
    }
    if (log) log->drain();
    return 1;  // handled: Tcl frees the event
}

}  // namespace legacy
