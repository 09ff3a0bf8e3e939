// test-leftovers-guard: cleans up after a test process that died without
// running its destructors (a crash, an abort, a time-out's kill).
//
// Its standard input is a socket that the test process alone holds open; it
// reads lines from it for as long as the test lives:
//   +dir PATH   a temporary folder to remove      -dir PATH   removed already
//   +adb PORT   an adb server to stop             -adb PORT   stopped already
// At the end of its input it stops each adb server still listed (by its own
// port) and removes each folder still listed, then exits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

// "host:kill" to the server on 127.0.0.1:port, as "adb -P PORT kill-server" sends it.
void kill_adb_server(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "0009host:kill";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[64];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        }
    }
    ::close(fd);
}

}  // namespace

int main() {
    // Leave the test's process tree and session, so that a time-out that ends
    // the tree, or a Ctrl-C to its process group, does not end the guard too.
    const pid_t child = ::fork();
    if (child != 0) return child < 0 ? 1 : 0;
    ::setsid();

    std::set<std::string> dirs;
    std::set<int> ports;
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.size() < 5) continue;
            const std::string value = line.substr(5);
            const std::string what = line.substr(0, 5);
            if (what == "+dir ") dirs.insert(value);
            if (what == "-dir ") dirs.erase(value);
            if (what == "+adb ") ports.insert(std::stoi(value));
            if (what == "-adb ") ports.erase(std::stoi(value));
        }
    }
    for (int port : ports) kill_adb_server(port);
    for (const auto& dir : dirs) {
        // A server that is still ending may write its log into the folder: try again.
        for (int attempt = 0; attempt < 5 && std::filesystem::exists(dir); ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    return 0;
}
