// enable_adb, the Adb holder and ADBHelper against the real adb server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/clock.h"
#include "core/errors.h"
#include "device/adb.h"
#include "helpers.h"
#include "support/adb/adb_fixture.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::read_file(p));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Puts a script in place of platform-tools/adb that logs its arguments and then runs `then`.
fs::path wrap_adb(const testsupport::AdbServer& server, const std::string& then = "exec /usr/bin/adb \"$@\"") {
    const fs::path log = server.workdir() / "adb-calls.log";
    fs::remove(server.adb_path());
    testsupport::write_script(server.adb_path(), "echo \"$@\" >> '" + log.string() + "'\n" + then + "\n");
    return log;
}

bool listed(const testsupport::AdbServer& server, const std::string& serial) {
    for (const auto& [s, state] : server.devices())
        if (s == serial) return true;
    return false;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "no error";
}

// A BlueStacks configuration naming one port, found through PROGRAMDATA.
struct BlueStacksConf {
    explicit BlueStacksConf(int port) : env("PROGRAMDATA", dir.path().string()) {
        testsupport::write_file(dir / "BlueStacks_nxt" / "bluestacks.conf",
                                "bst.instance.Pie64.status.adb_port=\"" + std::to_string(port) + "\"\n");
    }
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
};

class EnableAdb : public ::testing::Test {
protected:
    std::shared_ptr<devtest::RecordingClock> clock_ = std::make_shared<devtest::RecordingClock>();
    core::ScopedClock scoped_clock_{clock_};
};

TEST_F(EnableAdb, StartsAServerThatIsDownWithoutPausingAndAttachesBlueStacks) {
    testsupport::AdbServer server({.start = false});
    testsupport::SimDevice phone;
    BlueStacksConf conf(phone.port());
    const auto calls = wrap_adb(server);
    auto adb = device::enable_adb();
    EXPECT_EQ(adb.client->port(), server.port());
    EXPECT_TRUE(server.wait_for(phone.serial()));
    EXPECT_TRUE(clock_->sleeps().empty());
    EXPECT_THAT(lines_of(calls), Contains("-P " + std::to_string(server.port()) + " start-server"));
    EXPECT_THAT(lines_of(calls), Contains("connect " + phone.serial()));
}

TEST_F(EnableAdb, RunningServerIsNotStartedAgainAndStillAttaches) {
    testsupport::AdbServer server;
    testsupport::SimDevice phone;
    BlueStacksConf conf(phone.port());
    const auto calls = wrap_adb(server);
    auto adb = device::enable_adb("localhost", server.port());
    EXPECT_TRUE(server.wait_for(phone.serial()));
    EXPECT_THAT(lines_of(calls), Not(Contains(HasSubstr("start-server"))));
}

TEST_F(EnableAdb, NoBlueStacksAttachForIpv6LoopbackOrAnotherPort) {
    testsupport::AdbServer server;
    testsupport::AdbServer other({.export_env = false, .enter_workdir = false});
    testsupport::SimDevice phone;
    BlueStacksConf conf(phone.port());
    const auto calls = wrap_adb(server);

    EXPECT_NO_THROW(device::enable_adb("127.0.0.1", other.port()));
    // The server listens on 127.0.0.1 only, so "::1" is started but never reached.
    EXPECT_THAT(error_of([&] { device::enable_adb("::1", server.port()); }),
                StartsWith("ADB started but the bot cannot connect to ::1:" + std::to_string(server.port()) + ": "));
    EXPECT_FALSE(listed(server, phone.serial()));
    EXPECT_FALSE(listed(other, phone.serial()));
    EXPECT_THAT(lines_of(calls), Not(Contains(HasSubstr("connect"))));
}

TEST_F(EnableAdb, RemoteServerThatDoesNotAnswerStartsNothing) {
    testsupport::AdbServer server({.start = false});
    const auto calls = wrap_adb(server, "exit 0");
    const int port = testsupport::free_tcp_port();
    EXPECT_THAT(error_of([&] { device::enable_adb("127.0.0.2", port); }),
                StartsWith("Cannot reach remote ADB server 127.0.0.2:" + std::to_string(port) + ": "));
    EXPECT_FALSE(fs::exists(calls));
}

TEST_F(EnableAdb, StartedButUnreachableAfterThreeTriesAndTwoPauses) {
    testsupport::AdbServer server({.start = false});
    const auto calls = wrap_adb(server, "exit 0");  // "starts" nothing
    const int port = testsupport::free_tcp_port();
    try {
        device::enable_adb("127.0.0.1", port);
        FAIL() << "no error";
    } catch (const core::RuntimeError& e) {
        EXPECT_THAT(e.what(), StartsWith("ADB started but the bot cannot connect to 127.0.0.1:" +
                                         std::to_string(port) + ": Cannot connect to 127.0.0.1:"));
        EXPECT_THROW(std::rethrow_if_nested(e), core::RuntimeError);
    }
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(lines_of(calls), std::vector<std::string>{"-P " + std::to_string(port) + " start-server"});
}

TEST_F(EnableAdb, StartFailureReachesTheCallerUnchanged) {
    testsupport::AdbServer server({.start = false});
    wrap_adb(server, "echo 'cannot bind' >&2; exit 1");
    EXPECT_EQ(error_of([&] { device::enable_adb(); }),
              "ADB server startup failed on port " + std::to_string(server.port()) + " (exit 1): cannot bind");
}

TEST(AdbHolder, GetDeviceConnectsAnEndpointOnce) {
    testsupport::AdbServer server;
    testsupport::SimDevice phone;
    device::Adb adb;
    auto d = adb.get_device("127.0.0.1", phone.port());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->serial(), phone.serial());
    EXPECT_EQ(adb.get_device("127.0.0.1", phone.port())->shell("echo x"), "x\n");
    // Nothing listens: "adb connect" says so but exits 0; the look-up finds nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(adb.get_device("127.0.0.1", testsupport::free_tcp_port()), nullptr);
    testsupport::captured_stdout();
    server.stop();
    EXPECT_THROW(adb.get_device("127.0.0.1", phone.port()), core::RuntimeError);
}

TEST(AdbHelper, NeverFailsAndPrintsWhatWentWrong) {
    testsupport::AdbServer server({.start = false});
    fs::remove(server.adb_path());
    device::ADBHelper helper;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(helper.list_serials().empty());
    EXPECT_TRUE(helper.list_serials().empty());
    const std::string out = testsupport::captured_stdout();
    EXPECT_FALSE(helper.has_client());
    const std::string line = "[ADB] Connect error: Cannot launch " + fs::path("platform-tools/adb").string() + ": ";
    const auto first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << "the second call tries again: " << out;
}

TEST(AdbHelper, ListsSerialsAndReportsALostServer) {
    testsupport::AdbServer server({.start = false});
    testsupport::TempDir data;
    testsupport::ScopedEnv programdata("PROGRAMDATA", data.path().string());
    device::ADBHelper helper;
    helper.connect();  // starts the server
    ASSERT_TRUE(helper.has_client());
    testsupport::SimDevice phone(server);
    EXPECT_THAT(helper.list_serials(), Contains(phone.serial()));
    server.stop();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(helper.list_serials().empty());
    EXPECT_THAT(testsupport::captured_stdout(), StartsWith("[ADB] devices() error: "));
}

}  // namespace
