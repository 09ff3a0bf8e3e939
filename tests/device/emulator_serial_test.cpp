// The emulator-N serial form: a device that listens on an odd port from 5555
// to 5585 before the server starts. Runs alone (RESOURCE_LOCK and the
// fixture's lock), so no other test's server lists these devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "device/adb.h"
#include "device/bluestacks_ports.h"
#include "support/adb/adb_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kPort = 5581;

TEST(EmulatorSerial, ServerListsTheDeviceAsEmulatorN) {
    testsupport::SimDevice phone({.port = kPort});
    testsupport::AdbServer server({.emulator_scan = true});
    ASSERT_EQ(phone.emulator_serial(), "emulator-5580");
    ASSERT_TRUE(server.wait_for("emulator-5580"));
    EXPECT_EQ(device::local_adb_port("emulator-5580"), kPort);

    auto d = device::AdbClient().device("emulator-5580");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shell("wm size"), "Physical size: 540x960\n");
    EXPECT_EQ(d->screencap(), phone.screen_png());

    const auto probe = testsupport::run(testsupport::binary("veradin-probe"), {"screencap", "emulator-5580"},
                                        server.workdir(), server.environment());
    EXPECT_TRUE(probe.out == phone.screen_png());
}

TEST(EmulatorSerial, BlueStacksPortListedAsEmulatorIsNotConnectedAgain) {
    testsupport::SimDevice phone({.port = kPort});
    testsupport::AdbServer server({.emulator_scan = true});
    ASSERT_TRUE(server.wait_for("emulator-5580"));
    testsupport::TempDir data;
    testsupport::ScopedEnv programdata("PROGRAMDATA", data.path().string());
    testsupport::write_file(data / "BlueStacks_nxt" / "bluestacks.conf", "bst.instance.Pie64.adb_port=\"5581\"\n");
    const auto log = server.workdir() / "calls.log";
    std::filesystem::remove(server.adb_path());
    testsupport::write_script(server.adb_path(), "echo \"$@\" >> '" + log.string() + "'\nexec /usr/bin/adb \"$@\"\n");

    device::enable_adb();
    EXPECT_THAT(testsupport::read_file(log), Not(HasSubstr("connect 127.0.0.1:5581")));
    std::vector<std::string> serials;
    for (const auto& [s, state] : server.devices()) serials.push_back(s);
    EXPECT_THAT(serials, Not(Contains("127.0.0.1:5581")));
}

}  // namespace
