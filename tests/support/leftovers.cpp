// The test side of test-leftovers-guard: one guard per test process, started
// at the first thing listed, fed through a socket that only this process holds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>

#include "support/testsupport.h"

extern char** environ;

namespace testsupport::leftovers {
namespace {

class Guard {
public:
    void send(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (!started_) start();
        if (fd_ < 0) return;
        const std::string bytes = line + "\n";
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

private:
    void start() {
        started_ = true;
        const fs::path program = binary("test-leftovers-guard");
        int sv[2];
        // Close-on-exec: no program this process starts keeps the guard waiting.
        if (!fs::exists(program) || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            std::cerr << "test-leftovers-guard is not running: leftovers of a crash stay behind\n";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
        // Not the test's output: whoever reads it must not wait for the guard.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sv[1]);
        if (rc != 0) {
            ::close(sv[0]);
            std::cerr << "test-leftovers-guard cannot start: leftovers of a crash stay behind\n";
            return;
        }
        // The guard's first process only moves it out of this process's tree.
        int status = 0;
        ::waitpid(pid, &status, 0);
        fd_ = sv[0];
    }

    std::mutex mutex_;
    bool started_ = false;
    int fd_ = -1;
};

// Never destroyed: the socket must stay open until the process itself ends.
Guard& guard() {
    static auto* g = new Guard;
    return *g;
}

}  // namespace

void add_dir(const fs::path& dir) { guard().send("+dir " + dir.string()); }
void remove_dir(const fs::path& dir) { guard().send("-dir " + dir.string()); }
void add_adb_server(int port) { guard().send("+adb " + std::to_string(port)); }
void remove_adb_server(int port) { guard().send("-adb " + std::to_string(port)); }

}  // namespace testsupport::leftovers
