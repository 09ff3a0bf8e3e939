#pragma once
// Makes simulated devices look like running emulators to the emulator window
// search and the window fit (library veradin_testsupport_emulators).
//
//   testsupport::AdbServer server;
//   testsupport::SimDevice phone(server);
//   testsupport::EmulatorDesktop desktop;          // for the test's lifetime
//   desktop.add_emulator(phone.port());            // a player window for it
//   emulators::ensure_emulator_window_size(phone.serial(), log);   // finds and fits it
//
// For its lifetime, in this process and the programs it starts:
//  - VERADIN_SIM_DESKTOP names a desktop file of its own (src/platform/sim_desktop.h);
//  - a folder of fake programs comes first on PATH: netstat.exe lists, for every
//    emulator added, its ADB port as listened on by its player's process id, and
//    powershell.exe finds no LDPlayer process;
//  - LDPLAYER_CONSOLE is unset, so no LDPlayer console is found;
//  - PROGRAMDATA names a folder of its own whose BlueStacks_nxt/bluestacks.conf
//    has gameplay ads off and, for every emulator added, an instance "EmuPORT"
//    running on its ADB port with the display 960x540 at 160 dpi, so the
//    preparation before a start finds it ready (no restart marker beside it).
// Each emulator is a visible player window (the BlueStacks kind: its render
// window has the class "BlueStacksApp" and follows the player's size) with a
// frame of 8/31/8/8 around the client area. The fit resizes it as on Windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim_desktop.h"
#include "support/testsupport.h"

namespace testsupport {

class EmulatorDesktop {
public:
    EmulatorDesktop();
    ~EmulatorDesktop();
    EmulatorDesktop(const EmulatorDesktop&) = delete;
    EmulatorDesktop& operator=(const EmulatorDesktop&) = delete;

    struct Player {
        platform::WindowHandle top = 0;
        platform::WindowHandle render = 0;
        std::uint32_t pid = 0;
    };

    // A player listening on `adb_port`, its render area `width` x `height` to
    // begin with. `pid` 0 takes a made-up process id of its own.
    Player add_emulator(int adb_port, int width = 960, int height = 540, std::uint32_t pid = 0);

    platform::sim::Desktop& desktop() { return desktop_; }
    // The BlueStacks configuration that names the emulators' ports.
    fs::path bluestacks_conf() const;
    const fs::path& file() const { return desktop_.file(); }
    // The render window's client area as "WIDTHxHEIGHT".
    std::string render_size(const Player& player) const;
    // The variables a program started without this process's environment needs.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const;

private:
    TempDir dir_;
    platform::sim::Desktop desktop_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::string netstat_lines_;
    std::string conf_text_ = "bst.enable_programmatic_ads=\"0\"\r\n";
    std::uint32_t next_pid_ = 61000;
};

}  // namespace testsupport
