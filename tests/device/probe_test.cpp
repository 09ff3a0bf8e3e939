// veradin-probe's device subcommands, run as a program against the real
// server and a simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/adb/adb_fixture.h"

namespace {

using ::testing::Contains;

class ProbeDevice : public ::testing::Test {
protected:
    testsupport::Run probe(const std::vector<std::string>& args) {
        return testsupport::run(testsupport::binary("veradin-probe"), args, server_.workdir(), server_.environment());
    }
    testsupport::AdbServer server_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(ProbeDevice, DevicesAndShell) {
    testsupport::SimDevice a(server_);
    testsupport::SimDevice b(server_, {.override_size = "540x960"});
    const auto devices = probe({"devices"});
    ASSERT_EQ(devices.exit_code, 0) << devices.err;
    EXPECT_THAT(lines(devices.out), Contains(a.serial()));
    EXPECT_THAT(lines(devices.out), Contains(b.serial()));

    const auto size = probe({"shell", b.serial(), "wm size"});
    EXPECT_EQ(size.exit_code, 0) << size.err;
    EXPECT_EQ(size.out, "Physical size: 540x960\nOverride size: 540x960\n");

    const auto missing = probe({"shell", "nosuch", "wm size"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
}

TEST_F(ProbeDevice, TapLeavesExactlyItsCommandAndPauses) {
    testsupport::SimDevice phone(server_);
    const auto r = probe({"tap", phone.serial(), "270", "480"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(phone.trace_lines(), std::vector<std::string>{"input tap 270 480"});
    EXPECT_GE(r.seconds, 0.3);
}

TEST_F(ProbeDevice, SwipeMovesOnlyTheStartPoint) {
    testsupport::SimDevice phone(server_);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(probe({"swipe", phone.serial(), "161", "644", "161", "246", "1000"}).exit_code, 0);
    const auto trace = phone.trace_lines();
    ASSERT_EQ(trace.size(), 4u);
    for (const auto& line : trace) {
        std::istringstream in(line);
        std::string input, swipe;
        int x, y, x2, y2, d;
        in >> input >> swipe >> x >> y >> x2 >> y2 >> d;
        EXPECT_EQ(line, "input swipe " + std::to_string(x) + " " + std::to_string(y) + " 161 246 1000");
        EXPECT_TRUE(x >= 159 && x <= 163 && y >= 642 && y <= 646) << line;
    }
}

TEST_F(ProbeDevice, ScreencapIsByteIdenticalAlsoFromACrLfShell) {
    testsupport::SimDevice plain(server_);
    testsupport::SimDevice old_shell(server_, {.extra = {{"crlf", "1"}}});
    for (const auto* d : {&plain, &old_shell}) {
        const auto r = probe({"screencap", d->serial()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.out == d->screen_png()) << "got " << r.out.size() << " bytes for " << d->screen_png().size();
    }
}

}  // namespace
