// fake_netstat: "netstat.exe -ano -p tcp" for tests, from the machine's real
// TCP listeners (/proc/net/tcp and tcp6) and the processes that own them (the
// socket inodes under /proc/PID/fd), in the Windows output form:
//
//   Active Connections
//
//     Proto  Local Address          Foreign Address        State           PID
//     TCP    127.0.0.1:5555         0.0.0.0:0              LISTENING       4242
//
// Only listeners whose owner this user may inspect are listed.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// inode -> pid of every socket this user's processes hold.
std::map<std::string, long> socket_owners() {
    std::map<std::string, long> owners;
    DIR* proc = opendir("/proc");
    if (!proc) return owners;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0) continue;
        const std::string fd_dir = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            char target[256];
            const std::string link = fd_dir + "/" + f->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            const std::string t = target;
            if (t.rfind("socket:[", 0) == 0) owners.emplace(t.substr(8, t.size() - 9), pid);
        }
        closedir(fds);
    }
    closedir(proc);
    return owners;
}

std::string ipv4_text(const std::string& hex) {
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    return std::to_string(v & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string((v >> 16) & 0xFF) +
           "." + std::to_string((v >> 24) & 0xFF);
}

void list(const char* table, bool v6, const std::map<std::string, long>& owners) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, skip, inode;
        fields >> slot >> local >> remote >> state;
        for (int i = 0; i < 5; ++i) fields >> skip;  // tx:rx tr:when retrnsmt uid timeout
        fields >> inode;
        if (state != "0A") continue;  // LISTEN
        const auto owner = owners.find(inode);
        if (owner == owners.end()) continue;
        const auto colon = local.find(':');
        const unsigned port = static_cast<unsigned>(std::strtoul(local.substr(colon + 1).c_str(), nullptr, 16));
        const std::string address = v6 ? "[::]:" + std::to_string(port) : ipv4_text(local.substr(0, colon)) + ":" +
                                                                                std::to_string(port);
        std::printf("  TCP    %-22s %-22s LISTENING       %ld\n", address.c_str(), v6 ? "[::]:0" : "0.0.0.0:0",
                    owner->second);
    }
}

}  // namespace

int main() {
    const auto owners = socket_owners();
    std::printf("\nActive Connections\n\n  Proto  Local Address          Foreign Address        State           PID\n");
    list("/proc/net/tcp", false, owners);
    list("/proc/net/tcp6", true, owners);
    return 0;
}
