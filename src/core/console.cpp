#include "core/console.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#ifdef __unix__
#include <pthread.h>
#endif

namespace core {

namespace {

// More than this waiting means the reader is gone for good: drop, don't grow.
constexpr size_t kMaxQueuedBytes = 1 << 20;
// How long a process that ends waits for its last lines.
constexpr double kExitFlushSeconds = 2.0;

struct Console {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::FILE*, std::string>> lines;  // each with its line break
    size_t queued_bytes = 0;
    unsigned long long said = 0;     // lines accepted (or dropped) so far
    unsigned long long written = 0;  // of those, written or dropped
    bool writer_started = false;
    bool at_once = false;
};

Console& console();
void flush_at_exit();

#ifdef __unix__
// A child of fork() has no writer thread: it starts one of its own for the
// lines it says, and drops those its parent still had waiting.
void before_fork() { console().mutex.lock(); }
void after_fork_in_parent() { console().mutex.unlock(); }
void after_fork_in_child() {
    auto& c = console();
    c.lines.clear();
    c.queued_bytes = 0;
    c.written = c.said;
    c.writer_started = false;
    c.mutex.unlock();
}
#endif

// Never destroyed: lines may still come while the process ends.
Console& console() {
    static auto* c = [] {
        auto* made = new Console;
        std::atexit(flush_at_exit);
#ifdef __unix__
        ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
#endif
        return made;
    }();
    return *c;
}

void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void write_lines(Console& c) {
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return !c.lines.empty(); });
        auto [stream, text] = std::move(c.lines.front());
        c.lines.pop_front();
        lock.unlock();
        write_text(stream, text);
        lock.lock();
        c.queued_bytes -= text.size();
        ++c.written;
        c.changed.notify_all();
    }
}

void flush_at_exit() { flush_console(kExitFlushSeconds); }

void queue(std::FILE* stream, const std::string& line) {
    auto& c = console();
    std::unique_lock lock(c.mutex);
    if (c.at_once) {
        lock.unlock();
        write_text(stream, line + "\n");
        return;
    }
    ++c.said;
    const size_t size = line.size() + 1;
    if (c.queued_bytes + size > kMaxQueuedBytes) {
        ++c.written;  // dropped: nothing to wait for
        c.changed.notify_all();
        return;
    }
    if (!c.writer_started) {
        try {
            std::thread(write_lines, std::ref(c)).detach();
        } catch (...) {
            ++c.written;  // no thread to be had: the line is dropped
            return;
        }
        c.writer_started = true;
    }
    c.lines.emplace_back(stream, line + "\n");
    c.queued_bytes += size;
    c.changed.notify_all();
}

}  // namespace

void say(const std::string& line) {
    try {
        queue(stdout, line);
    } catch (...) {
    }
}

void say_error(const std::string& line) {
    try {
        queue(stderr, line);
    } catch (...) {
    }
}

void write_console_at_once() {
    flush_console();
    auto& c = console();
    std::lock_guard lock(c.mutex);
    c.at_once = true;
}

bool flush_console(double seconds) {
    auto& c = console();
    std::unique_lock lock(c.mutex);
    const unsigned long long target = c.said;
    return c.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return c.written >= target; });
}

}  // namespace core
