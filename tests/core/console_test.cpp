// The console's writer, as the program meets its standard streams: a reader
// that stopped, a reader that went away, and a child of fork().
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <future>
#include <thread>

#include "core/console.h"
#include "support/testsupport.h"

namespace {

// Waits until a thread of this process is blocked writing to standard output
// or error (the writer, on the full pipe).
bool a_thread_writes_to_a_standard_stream(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const std::string call = testsupport::read_file(task.path() / "syscall");
            if (call.rfind("1 0x1 ", 0) == 0 || call.rfind("1 0x2 ", 0) == 0) return true;  // write(1 or 2, ...)
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

// The writer, blocked on a pipe nobody reads, holds nothing that the C
// library's own flushes take: exit() flushes stdout, and so do Qt's D-Bus
// thread and other libraries; none of them may wait for that reader.
TEST(Console, AWriterBlockedOnAReaderThatStoppedHoldsUpNoFlushOfTheStreams) {
    testsupport::FullPipe pipe;
    std::string out;
    bool writing = false;
    bool flushed = false;
    {
        testsupport::StandardStreamsOn streams(pipe.write_end());
        core::say("a line nobody reads yet");
        core::say_error("an error line nobody reads yet");
        writing = a_thread_writes_to_a_standard_stream(10);
        auto flushes = std::async(std::launch::async, [] {
            std::fflush(stdout);
            std::fflush(stderr);
        });
        flushed = flushes.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        out = pipe.read_until("an error line nobody reads yet\n", 10);
        flushes.wait();
        core::flush_console();
    }
    EXPECT_TRUE(writing) << "the writer never wrote";
    EXPECT_TRUE(flushed) << "a flush of the C streams waited for the reader";
    EXPECT_EQ(out, "a line nobody reads yet\nan error line nobody reads yet\n");
}

// A reader that went away makes the lines go nowhere; it ends no process.
TEST(Console, AReaderThatWentAwayEndsNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    {
        testsupport::StandardStreamsOn streams(fds[1]);
        core::say("to nobody");
        core::say_error("to nobody either");
        EXPECT_TRUE(core::flush_console(10));
    }
    ::close(fds[1]);
}

// A child of fork() (gtest's death tests, a program started by hand) has only
// the thread that forked: its console is its own, and it says lines and ends
// whatever state its parent's writer was in.
TEST(Console, AForkedChildSaysLinesAndEnds) {
    core::say_error("the parent's writer runs");
    ASSERT_TRUE(core::flush_console());  // and now waits for the next line
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        core::say("from the child");
        core::say("and once more");
        ::_exit(core::flush_console(5) ? 0 : 3);
    }
    ::close(fds[1]);
    const auto status = testsupport::wait_for_child(pid, 20);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ASSERT_TRUE(status.has_value()) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(out, "from the child\nand once more\n");
}
