// The veradin-legacy program: it opens the list window, and refuses a store it cannot read.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/console.h"
#include "core/program.h"
#include "legacy_fixture.h"
#include "support/testsupport.h"
#include "support/xvfb.h"

namespace {

using testsupport::TempDir;

TEST(LegacyHost, OpensTheListWindowOverTheStore) {
    // A display of its own: other tests show windows of the same title.
    testsupport::PrivateXvfb x;
    ASSERT_FALSE(x.display().empty());
    testsupport::ScopedEnv display("DISPLAY", x.display());
    TempDir dir;
    testsupport::write_file(dir / "emulator.json", R"({"_default": {"1": {"name": "s1", "displayname": "One"}}})");
    const long long pid = core::start_detached(testsupport::binary("veradin-legacy"), {}, dir.path());
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        const auto tree = testsupport::run("/usr/bin/xwininfo", {"-display", x.display(), "-root", "-tree"}, std::nullopt, {}, 10);
        shown = tree.out.find("\"Veradin Bot Morvane V1.03\"") != std::string::npos;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(shown);
    EXPECT_EQ(testsupport::read_file(dir / "emulator.json"),
              R"({"_default": {"1": {"name": "s1", "displayname": "One"}}})");
}

// Without a display the sentence of a failed start goes to standard error
// alone (with one it is shown in a box first: see the x11 suite).
TEST(LegacyHost, AStartThatFailsWithoutADisplayEndsWithItsSentence) {
    TempDir dir;
    std::filesystem::create_directory(dir / "emulator.json");
    const auto r = testsupport::run(testsupport::binary("veradin-legacy"), {}, dir.path(), {{"DISPLAY", std::nullopt}}, 30);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "veradin-legacy: Cannot open emulator.json: Is a directory\n");
    EXPECT_EQ(r.out, "");
}

// What Tcl writes on its standard channels (a script's puts, a background
// error that no handler takes) goes through the console's writer, in order,
// and holds up no window while nobody reads it.
class TclChannels : public legacytest::TkTest {};

TEST_F(TclChannels, PutsHoldsUpNoWindowWhileNobodyReads) {
    testsupport::FullPipe pipe;
    std::optional<testsupport::StandardStreamsOn> streams(std::in_place, pipe.write_end());
    std::mutex m;
    std::condition_variable cv;
    bool returned = false, stalled = false;
    std::string got;
    // Reads once the window's thread is back, or after a while if it is not.
    std::thread reader([&] {
        std::unique_lock lock(m);
        stalled = !cv.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
        lock.unlock();
        got = pipe.read_until("no line break", 10);
    });
    call({"puts", "stdout", "from Tcl"});
    call({"puts", "stderr", "an error from Tcl"});
    call({"puts", "-nonewline", "stdout", "no line break"});
    call({"flush", "stdout"});
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    reader.join();
    core::flush_console();
    streams.reset();
    EXPECT_FALSE(stalled) << "puts waited for the reader";
    EXPECT_EQ(got, "from Tcl\nan error from Tcl\nno line break");
}

}  // namespace
