#include "platform/linux_processes.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "core/clock.h"
#include "platform/system_error.h"
#include "support/testsupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr std::uint32_t ALL = SYNCHRONIZE_RIGHT | PROCESS_QUERY_LIMITED_INFORMATION_RIGHT | PROCESS_TERMINATE_RIGHT;

// A copy of sleep under a player's name: /proc/PID/exe names the copy.
struct Sleeper {
    testsupport::TempDir dir;
    QProcess process;
    explicit Sleeper(const std::string& name = "HD-Player.exe") {
        fs::copy_file("/bin/sleep", dir / name);
        process.start(QString::fromStdString((dir / name).string()), {"30"});
        process.waitForStarted();
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(process.processId()); }
};

TEST(LinuxProcesses, ImagePathIsTheProgramFileItself) {
    Sleeper s;
    LinuxProcessSystem ps;
    const auto h = ps.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION_RIGHT, false, s.pid());
    ASSERT_NE(h, 0);
    std::string path;
    ASSERT_TRUE(ps.QueryFullProcessImageNameW(h, 0, 32768, &path));
    EXPECT_EQ(fs::path(path), fs::canonical(s.dir / "HD-Player.exe"));
    EXPECT_TRUE(ps.CloseHandle(h));
    EXPECT_FALSE(ps.CloseHandle(h));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE_CODE);
}

TEST(LinuxProcesses, OpeningNoProcessFailsWithInvalidParameter) {
    LinuxProcessSystem ps;
    EXPECT_EQ(ps.OpenProcess(ALL, false, 0), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER_CODE);
    EXPECT_EQ(ps.OpenProcess(ALL, false, 0x7ffffff0u), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER_CODE);
}

TEST(LinuxProcesses, WaitTimesOutThenSeesTheEndAfterTerminate) {
    core::ScopedClock fast(std::make_shared<core::ScaledClock>(100));
    Sleeper s;
    LinuxProcessSystem ps;
    const auto h = ps.OpenProcess(ALL, false, s.pid());
    ASSERT_NE(h, 0);
    EXPECT_EQ(ps.WaitForSingleObject(h, 5000), WAIT_TIMEOUT_RESULT);  // 50 ms of real time
    ASSERT_TRUE(ps.TerminateProcess(h, 0));
    EXPECT_EQ(ps.WaitForSingleObject(h, 300000), WAIT_OBJECT_0_RESULT);  // reaped or a zombie, both ended
    EXPECT_FALSE(linux_process_running(s.pid()));
    ps.CloseHandle(h);
}

TEST(LinuxProcesses, EachCallNeedsItsAccessRight) {
    Sleeper s;
    LinuxProcessSystem ps;
    const auto h = ps.OpenProcess(SYNCHRONIZE_RIGHT, false, s.pid());
    ASSERT_NE(h, 0);
    std::string path;
    EXPECT_FALSE(ps.QueryFullProcessImageNameW(h, 0, 32768, &path));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED_CODE);
    EXPECT_FALSE(ps.TerminateProcess(h, 0));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED_CODE);
    EXPECT_TRUE(linux_process_running(s.pid()));
    ps.CloseHandle(h);
}

}  // namespace
