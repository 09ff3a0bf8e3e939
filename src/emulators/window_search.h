#pragma once
// Finding an emulator's windows from its ADB serial: the Windows process that
// listens on the serial's local ADB port (netstat), or for LDPlayer the console's
// instance rows tied by process or by Android boot id, lead to its top-level
// window; a ranking by window class picks the render window inside it. Never by
// window titles.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulators/window_adapter.h"

namespace emulators {

struct EmulatorWindowPair {
    WindowHandle top = 0;
    WindowHandle render = 0;
    bool operator==(const EmulatorWindowPair&) const = default;
};

// The pids of `netstat -ano -p tcp` lines that listen on `port`: "TCP", a
// local address ending ":PORT", a foreign address ending ":0", a state in any
// wording and of any number of words, and last a pid above 0.
std::set<std::uint32_t> parse_netstat_listeners(const std::string& output, int port);

// The first UUID in the text, lower-cased; no value without one.
std::optional<std::string> extract_boot_id(const std::string& text);

// Rank of a descendant window as a render candidate: 3 for "bluestacksapp" and
// "renderwindow", 2 for "plrnativeinputwindowclass", 1 for the render window
// the console bound to this top-level window, else 0 (no candidate).
int render_window_rank(const std::string& lower_class, WindowHandle window,
                       std::optional<WindowHandle> bound_render);

// The non-empty set of pids listening on the serial's local ADB port.
// core::RuntimeError "Cannot map ADB serial ... to a local emulator window" or
// "No Windows process owns the ADB listener on port N"; netstat's own failures
// (core::OsError, core::ExternalProgramError) pass through.
std::set<std::uint32_t> emulator_listener_pids(const std::string& serial);

// The emulator's (top-level, render) windows. core::RuntimeError "Could not
// uniquely identify the emulator render window for ..." unless exactly one
// top-level window yields a render window; core::OsError from measuring a window.
EmulatorWindowPair find_emulator_window(const std::string& serial, EmulatorWindows& windows);

}  // namespace emulators
