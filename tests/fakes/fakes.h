#pragma once
// Puts the fake programs of tests/fakes where the program looks for them and
// cleans up after the players they start (library veradin_fakes).
//
//   fakes::OwnerGuard owner;                          // players end with this test process
//   auto player = fakes::install("fake_player", dir / "BlueStacks", "HD-Player.exe");
//   fakes::install("fake_netstat", bin_on_path, "netstat.exe");
//   ...
//   fakes::end_players(dir / "BlueStacks");           // SIGKILL, then wait
//
// See fake_player.cpp, fake_ldconsole.cpp and fake_netstat.cpp for what each does.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace fakes {

namespace fs = std::filesystem;

// A fake program of the build (build/bin/NAME).
fs::path program(const std::string& name);

// Copies the fake `name` to folder/as_name, executable, and answers the copy's path.
// A copy, not a link: the program reads a process's name from /proc/PID/exe.
fs::path install(const std::string& name, const fs::path& folder, const std::string& as_name);

// Sets VERADIN_FAKE_OWNER_PID to this process for its lifetime, so that players
// started meanwhile end when this process ends, even if a test crashes.
class OwnerGuard {
public:
    OwnerGuard();

private:
    testsupport::ScopedEnv env_;
};

struct PlayerLaunch {
    long pid = 0;
    std::vector<std::string> args;
    std::string cwd;
};

// Every start of a fake player in `folder` (player-launches.txt), oldest first.
std::vector<PlayerLaunch> player_launches(const fs::path& folder);

// Waits up to `seconds` until `count` players in `folder` have recorded their
// start (a player started just now may not have yet), and answers the launches.
std::vector<PlayerLaunch> wait_for_launches(const fs::path& folder, size_t count, double seconds = 5);

// How fake players in `folder` ended: (pid, "WM_CLOSE" | "SIGTERM" | "owner ended"); a
// SIGKILL leaves no line.
std::vector<std::pair<long, std::string>> player_exits(const fs::path& folder);

// The calls the fake console in `folder` received, arguments joined by blanks.
std::vector<std::string> console_calls(const fs::path& folder);

// Whether the process runs (a zombie has ended).
bool process_alive(long pid);

// Waits up to `seconds` (real time) until the process has ended.
bool wait_until_ended(long pid, double seconds = 5);

// Ends every player ever started in `folder` that still runs (SIGKILL) and waits for them.
void end_players(const fs::path& folder);

// Waits up to `seconds` until something listens on 127.0.0.1:port.
bool wait_for_port(int port, double seconds = 10);

// Starts a program detached in `cwd`; answers its pid.
long start_detached(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd);

}  // namespace fakes
