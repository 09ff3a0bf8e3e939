#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/console.h"
#include "core/run_state.h"
#include "support/testsupport.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Time passes only in the sleeps of the wait itself, so a busy machine cannot
// stretch it; `on_sleep` sees the count after each sleep.
class SteppingClock : public core::Clock {
public:
    double now() override { return t; }
    void sleep(double seconds) override {
        t += seconds;
        ++sleeps;
        if (on_sleep) on_sleep(sleeps);
    }
    double t = 1000;
    int sleeps = 0;
    std::function<void(int)> on_sleep;
};

class RunState : public ::testing::Test {
protected:
    void SetUp() override { core::reset_run_state_for_tests(); }
    void TearDown() override { core::reset_run_state_for_tests(); }
    std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
    core::ScopedClock scoped{clock};
};

}  // namespace

TEST_F(RunState, WaitAnswersAtOnceForNothingToWaitOrAStop) {
    for (double t : {0.0, -3.0}) EXPECT_EQ(core::wait(t), "continue");
    core::stop_key = true;
    EXPECT_EQ(core::wait(1000), "stop");
    EXPECT_EQ(clock->sleeps, 0);
}

TEST_F(RunState, WaitLastsOnePointTwoTimesItsArgument) {
    EXPECT_EQ(core::wait(5), "continue");
    const double took = clock->t - 1000;
    EXPECT_GE(took, 6.0);
    EXPECT_LE(took, 6.01 + 1e-9);  // at most one 10 ms step more
}

// The waits and every deadline read the program clock: it must be the
// monotonic one, or setting the system clock back would lengthen the
// end-of-cycle sleep and the hour-long cool-down by as much.
TEST(ProgramClock, RunsOnTheMonotonicClockBothRealAndScaled) {
    const auto monotonic = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    EXPECT_NEAR(core::SystemClock().now(), monotonic(), 1.0);
    EXPECT_NEAR(core::ScaledClock(50).now(), monotonic(), 1.0);
}

TEST_F(RunState, AFlagSetFromAnotherThreadEndsALongWaitAtTheNextStep) {
    clock->on_sleep = [](int n) {
        if (n == 10) std::thread([] { core::stop_key = true; }).join();
    };
    EXPECT_EQ(core::wait(100), "stop");
    EXPECT_EQ(clock->sleeps, 10);
}

TEST_F(RunState, RenameRule) {
    struct Case {
        std::vector<std::string> before;
        std::string from, to;
        std::vector<std::string> after;
    } cases[] = {
        {{"A", "B", "A", "C"}, "A", "C", {"C", "B"}},
        {{"A", "C"}, "A", "C", {"C"}},
        {{"B"}, "A", "C", {"B"}},
        {{"A", "A", "B"}, "A", "A", {"A", "A", "B"}},  // equal serials change nothing
        {{}, "A", "C", {}},
    };
    for (const auto& c : cases) {
        core::SerialList list;
        for (const auto& s : c.before) list.append(s);
        list.rename(c.from, c.to);
        EXPECT_EQ(list.copy(), c.after);
    }
}

TEST_F(RunState, ReplaceDropsRepeatsKeepingTheFirst) {
    core::emulatorlist().replace({"X", "Y", "X"});
    EXPECT_EQ(core::emulatorlist().copy(), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(RunState, StopprogramEmptiesStartedAndSetsTheFlag) {
    core::startedemulators().append("emulator-5554");
    testing::internal::CaptureStdout();
    core::stopprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "Stopped program, Stop button pressed\n");
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_TRUE(core::startedemulators().copy().empty());
}

// A console whose text the user is selecting, or a pipe that nobody reads,
// stops every write to it. Stop, which a window's thread runs, says its line
// without waiting for it; the line arrives once the reader reads again.
TEST_F(RunState, StopNeverWaitsForAStandardOutputThatNobodyReads) {
    testsupport::FullPipe pipe;
    std::optional<testsupport::StandardStreamsOn> streams(std::in_place, pipe.write_end());

    auto stopped = std::async(std::launch::async, [] { core::stopprogram(); });
    const bool returned = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Read again, until the line has come through (or for a while).
    const std::string line = "Stopped program, Stop button pressed\n";
    const std::string out = pipe.read_until(line, 10);
    stopped.wait();
    core::flush_console();
    streams.reset();
    EXPECT_TRUE(returned) << "Stop waited for standard output";
    EXPECT_NE(out.find(line), std::string::npos);
    EXPECT_TRUE(core::stop_key.load());
}

TEST_F(RunState, ThreadsCanBeWaitedForByManyWithAndWithoutALimit) {
    std::atomic<bool> release{false};
    auto t = core::spawn_thread("t", [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(t->join(0.05));
    EXPECT_TRUE(t->running());
    std::thread other([&] { EXPECT_TRUE(t->join()); });
    release = true;
    EXPECT_TRUE(t->join());
    other.join();
    EXPECT_TRUE(t->join(0));  // an ended thread answers at once

    std::string error;
    auto failing = core::spawn_thread("f", [] { throw std::runtime_error("boom"); },
                                      [&](const std::string& e) { error = e; });
    EXPECT_TRUE(failing->join(5));
    EXPECT_EQ(error, "boom");
}

TEST_F(RunState, KillprogramReportsAMissingProgram) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testing::internal::CaptureStdout();
    core::killprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "Error killing adb server\n");
}

TEST_F(RunState, KillprogramReportsAFailingOrSucceedingProgram) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::write_script(dir / "platform-tools/adb", "[ \"$1\" = kill-server ] || exit 3\nexit 0\n");
    testing::internal::CaptureStdout();
    core::killprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "ADB Server killed\n");
    testsupport::write_script(dir / "platform-tools/adb", "exit 1\n");
    testing::internal::CaptureStdout();
    core::killprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "Error killing adb server\n");
}

TEST_F(RunState, KillprogramIsBoundedWhenAdbHangs) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::write_script(dir / "platform-tools/adb", "exec sleep 600\n");
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    core::killprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "Error killing adb server\n");
    EXPECT_LT(seconds_since(start), 30.0);
}

TEST_F(RunState, KillprogramStopsARunningServerOnAPrivatePort) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    std::filesystem::create_directories(dir / "platform-tools");
    std::filesystem::create_symlink("/usr/bin/adb", dir / "platform-tools/adb");
    const std::string port = std::to_string(testsupport::free_tcp_port());
    testsupport::ScopedEnv server_port("ANDROID_ADB_SERVER_PORT", port);
    testsupport::ScopedEnv home("HOME", dir.path().string());
    testsupport::ScopedEnv tmp("TMPDIR", dir.path().string());
    testsupport::ScopedEnv scan("ADB_EMU", "0");
    const auto started = testsupport::run("/usr/bin/adb", {"-P", port, "start-server"}, dir.path());
    ASSERT_EQ(started.exit_code, 0) << started.err;
    testing::internal::CaptureStdout();
    core::killprogram();
    EXPECT_EQ(testsupport::captured_stdout(), "ADB Server killed\n");
    // Nothing answers on the port any more.
    const auto probe = testsupport::run("/bin/bash", {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + port}, dir.path());
    EXPECT_NE(probe.exit_code, 0);
}
