// A test process that dies without running its destructors leaves no adb
// server and no temporary folder behind: the leftovers guard removes them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string g_self;

bool port_answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

// The child: a running adb server and a folder of its own, then a death that
// runs no destructor, as a time-out's kill gives.
[[noreturn]] void die_leaving(const fs::path& report) {
    testsupport::AdbServer server;
    testsupport::TempDir dir;
    testsupport::write_file(dir / "inside" / "file.txt", "x");
    std::ofstream(report) << server.port() << "\n"
                          << server.workdir().parent_path().string() << "\n"
                          << dir.path().string() << "\n";
    ::raise(SIGKILL);
    std::abort();
}

TEST(Leftovers, ATestThatDiesLeavesNoServerOrFolderBehind) {
    testsupport::TempDir here;
    const auto report = here / "left.txt";
    const auto r = testsupport::run(g_self, {"--die-leaving", report.string()}, std::nullopt, {}, 60);
    EXPECT_NE(r.exit_code, 0);
    std::ifstream in(report);
    int port = 0;
    std::string root, dir;
    ASSERT_TRUE(in >> port >> root >> dir) << r.err;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto clean = [&] { return !port_answers(port) && !fs::exists(root) && !fs::exists(dir); };
    while (!clean() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(port_answers(port)) << "the adb server still runs";
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(dir));

    // Whatever the outcome, leave nothing behind here either.
    if (port_answers(port)) testsupport::run("adb", {"-P", std::to_string(port), "kill-server"}, std::nullopt, {}, 15);
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--die-leaving") die_leaving(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
