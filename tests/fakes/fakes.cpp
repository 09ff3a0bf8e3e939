#include "fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/program.h"
#include "platform/linux_processes.h"

namespace fakes {

fs::path program(const std::string& name) { return testsupport::binary(name); }

fs::path install(const std::string& name, const fs::path& folder, const std::string& as_name) {
    fs::create_directories(folder);
    const auto target = folder / as_name;
    fs::copy_file(program(name), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return target;
}

OwnerGuard::OwnerGuard() : env_("VERADIN_FAKE_OWNER_PID", std::to_string(::getpid())) {}

std::vector<PlayerLaunch> player_launches(const fs::path& folder) {
    std::vector<PlayerLaunch> launches;
    std::ifstream in(folder / "player-launches.txt");
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        launches.push_back({j.value("pid", 0L), j.value("args", std::vector<std::string>{}), j.value("cwd", std::string())});
    }
    return launches;
}

std::vector<PlayerLaunch> wait_for_launches(const fs::path& folder, size_t count, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto launches = player_launches(folder);
    while (launches.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        launches = player_launches(folder);
    }
    return launches;
}

std::vector<std::pair<long, std::string>> player_exits(const fs::path& folder) {
    std::vector<std::pair<long, std::string>> exits;
    std::ifstream in(folder / "player-exits.txt");
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) exits.emplace_back(j.value("pid", 0L), j.value("reason", std::string()));
    }
    return exits;
}

std::vector<std::string> console_calls(const fs::path& folder) {
    std::vector<std::string> calls;
    std::ifstream in(folder / "ldconsole-calls.txt");
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

bool process_alive(long pid) {
    return pid > 0 && pid <= 0xFFFFFFFFL && platform::linux_process_running(static_cast<std::uint32_t>(pid));
}

bool wait_until_ended(long pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (process_alive(pid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void end_players(const fs::path& folder) {
    for (const auto& launch : player_launches(folder))
        if (process_alive(launch.pid)) {
            ::kill(static_cast<pid_t>(launch.pid), SIGKILL);
            wait_until_ended(launch.pid);
        }
}

bool wait_for_port(int port, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (open) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

long start_detached(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
    return static_cast<long>(core::start_detached(program, args, cwd));
}

}  // namespace fakes
