// The simulated device itself: its answers, its state file, and its transport
// against the real adb server.
#include <gtest/gtest.h>

#include "device/adb.h"
#include "device_model.h"
#include "support/adb/adb_fixture.h"

namespace {

TEST(SimCommandLine, SplitsLikeAShell) {
    using V = std::vector<std::string>;
    EXPECT_EQ(sim::split_command("screencap '-p'"), (V{"screencap", "-p"}));
    EXPECT_EQ(sim::split_command("  input   tap 1  2 "), (V{"input", "tap", "1", "2"}));
    EXPECT_EQ(sim::split_command("echo \"a b\" c\\ d ''"), (V{"echo", "a b", "c d", ""}));
    EXPECT_EQ(sim::split_command("echo \"q\\\"x\" 'it'\\''s'"), (V{"echo", "q\"x", "it's"}));
}

class SimModel : public ::testing::Test {
protected:
    std::string run(const std::string& service) {
        auto r = model_.open(service);
        return r ? r->bytes : "<refused>";
    }
    testsupport::TempDir dir_;
    sim::DeviceModel model_{sim::DeviceState{}, nullptr, (dir_ / "trace").string(), (dir_ / "state").string()};
};

TEST_F(SimModel, DisplayCommandsChangeAndPersistTheOverride) {
    EXPECT_EQ(run("shell:wm size"), "Physical size: 540x960\n");
    EXPECT_EQ(run("shell:wm size 960x540"), "");
    EXPECT_EQ(run("shell:wm density 240"), "");
    EXPECT_EQ(run("shell:wm size"), "Physical size: 540x960\nOverride size: 960x540\n");
    EXPECT_EQ(run("shell:wm density"), "Physical density: 160\nOverride density: 240\n");
    // A device started again on the same state file keeps them.
    sim::DeviceModel again(sim::DeviceState{}, nullptr, {}, (dir_ / "state").string());
    EXPECT_EQ(again.state().override_size, (sim::Size{960, 540}));
    EXPECT_EQ(run("shell:wm size reset"), "");
    EXPECT_EQ(run("shell:wm density reset"), "");
    EXPECT_EQ(run("shell:wm size"), "Physical size: 540x960\n");
    EXPECT_EQ(testsupport::read_file(dir_ / "trace"),
              "wm size 960x540\nwm density 240\nwm size reset\nwm density reset\n");
}

TEST_F(SimModel, StateFileChangesApplyToTheNextCommand) {
    testsupport::write_file(dir_ / "state", "boot-id=abc\nboot-completed=0\npackage=com.x.y\ncrlf=1\n");
    EXPECT_EQ(run("shell:cat /proc/sys/kernel/random/boot_id"), "abc\r\n");
    EXPECT_EQ(run("exec:getprop sys.boot_completed"), "0\n");  // exec: is never converted
    EXPECT_NE(run("shell:dumpsys activity activities").find("mResumedActivity: ActivityRecord{5e1c2a3 u0 com.x.y/"),
              std::string::npos);
    EXPECT_EQ(run("sync:"), "<refused>");
    EXPECT_EQ(run("shell:frob 1"), "/system/bin/sh: frob: not found\r\n");
}

TEST_F(SimModel, FaultsTouchOnlyMatchingCommands) {
    testsupport::write_file(dir_ / "state", "hang=1\nslow-ms=20\nfault-match=screencap\n");
    EXPECT_TRUE(model_.open("exec:screencap -p")->hang);
    EXPECT_EQ(model_.open("exec:screencap -p")->slow_ms, 20);
    EXPECT_FALSE(model_.open("shell:wm size")->hang);
}

TEST(SimTransport, SmallPacketsAndTwoServersAtOnce) {
    testsupport::AdbServer first;
    testsupport::AdbServer second({.export_env = false, .enter_workdir = false});
    testsupport::SimDevice phone(first, {.extra = {{"max-payload", "1000"}}});
    second.connect(phone.serial());
    for (int port : {first.port(), second.port()}) {
        auto d = device::AdbClient("127.0.0.1", port).device(phone.serial());
        ASSERT_NE(d, nullptr) << port;
        EXPECT_EQ(d->screencap(), phone.screen_png()) << port;
        d->shell("input tap " + std::to_string(port) + " 1");
    }
    EXPECT_EQ(phone.trace_lines(), (std::vector<std::string>{"input tap " + std::to_string(first.port()) + " 1",
                                                             "input tap " + std::to_string(second.port()) + " 1"}));
}

}  // namespace
