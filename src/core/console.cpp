#include "core/console.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#ifdef __unix__
#include <pthread.h>
#endif

#include "core/console_detail.h"

namespace core {

namespace {

using console_detail::Stream;

// More than this waiting means the reader is gone for good: drop, don't grow.
constexpr size_t kMaxQueuedBytes = 1 << 20;
// How long a process that ends waits for its last lines.
constexpr double kExitFlushSeconds = 1.0;

struct Console {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Stream, std::string>> texts;
    size_t queued_bytes = 0;
    unsigned long long said = 0;     // texts accepted (or dropped) so far
    unsigned long long written = 0;  // of those, written or dropped
    bool writer_started = false;
    bool at_once = false;
    // `written` when a wait for the writer last ran out: a reader that has
    // read nothing since is not waited for again.
    std::optional<unsigned long long> stalled_at;
    // In a forked child: its parent's console, never used again but still
    // reachable, so that a leak checker does not count it.
    const Console* before_fork = nullptr;
};

// Never destroyed: lines may still come while the process ends. Replaced in a
// child of fork(), and only there.
Console* current = nullptr;

void flush_at_exit();

#ifdef __unix__
// A child of fork() has only the thread that forked: the parent's writer is
// not there, and a condition variable that counts it as a waiter can block
// the child's first notify for good. The child gets a console of its own,
// with its own lock, condition variable and, once it says a line, writer; the
// lines its parent still had waiting are not its to write. The parent's
// console stays as it was in the child's memory, locked and unused.
void before_fork() { current->mutex.lock(); }
void after_fork_in_parent() { current->mutex.unlock(); }
void after_fork_in_child() {
    auto* fresh = new Console;
    fresh->at_once = current->at_once;
    fresh->before_fork = current;
    current = fresh;
}
#endif

Console& console() {
    static const bool ready = [] {
        current = new Console;
        std::atexit(flush_at_exit);
#ifdef __unix__
        ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
#endif
        return true;
    }();
    (void)ready;
    return *current;
}

std::FILE* file_of(Stream stream) { return stream == Stream::out ? stdout : stderr; }

// Writes beneath the C library's FILE: a writer blocked on a stream that
// nobody reads holds no lock that exit(), Qt or any library takes to flush it.
void write_lines(Console& c) {
    console_detail::prepare_writer_thread();
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return !c.texts.empty(); });
        auto [stream, text] = std::move(c.texts.front());
        c.texts.pop_front();
        lock.unlock();
        console_detail::write_all(stream, text.data(), text.size());
        lock.lock();
        c.queued_bytes -= text.size();
        ++c.written;
        c.changed.notify_all();
    }
}

void flush_at_exit() { flush_console(kExitFlushSeconds); }

void queue(Stream stream, std::string text) {
    auto& c = console();
    std::unique_lock lock(c.mutex);
    if (c.at_once) {
        lock.unlock();
        // In order with what the tool writes through the same FILE.
        std::fwrite(text.data(), 1, text.size(), file_of(stream));
        std::fflush(file_of(stream));
        return;
    }
    ++c.said;
    const size_t size = text.size();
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
    c.texts.emplace_back(stream, std::move(text));
    c.queued_bytes += size;
    c.changed.notify_all();
}

void say_on(Stream stream, const std::string& text, bool line) {
    try {
        queue(stream, line ? text + "\n" : text);
    } catch (...) {
    }
}

}  // namespace

void say(const std::string& line) { say_on(Stream::out, line, true); }

void say_error(const std::string& line) { say_on(Stream::error, line, true); }

void say_text(const std::string& text) { say_on(Stream::out, text, false); }

void say_error_text(const std::string& text) { say_on(Stream::error, text, false); }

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
    if (c.written < target && c.stalled_at == c.written) return false;
    const bool done =
        c.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return c.written >= target; });
    if (!done) c.stalled_at = c.written;
    return done;
}

void exit_at_once(int status) {
    if (flush_console(kExitFlushSeconds)) {
        // What a library left in the C streams' buffers; not when nobody
        // reads them, since that flush would never return.
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::_Exit(status);
}

}  // namespace core
