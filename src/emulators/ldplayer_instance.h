#pragma once
// The LDPlayer instance behind an emulator window and an ADB serial, proved
// by the Android boot identity that both the device and the console report.
#include <string>
#include <vector>

#include "emulators/ldplayer_console.h"
#include "emulators/window_adapter.h"

namespace emulators {

inline constexpr const char* LDPLAYER_BOOT_ID_COMMAND = "shell cat /proc/sys/kernel/random/boot_id";

// The rows of the console's "list2" output, in order; console failures pass on.
std::vector<LdplayerRow> ldplayer_instance_rows(const std::string& console);

struct LdplayerInstance {
    std::string console;  // the console that lists the instance
    long long index = 0;
    std::string boot_id;  // the device's, trimmed, as it was read
    bool operator==(const LdplayerInstance&) const = default;
};

// The console and index of the running instance whose row names the window
// `top` and its process, and whose console reports the device's boot identity.
// core::RuntimeError "Cannot verify the LDPlayer Android boot identity; no
// instance was stopped" for a malformed identity (no console runs then),
// "Cannot uniquely map this ADB device to a running LDPlayer instance. ..."
// when no row matches; console and ADB failures pass on. Changes nothing.
LdplayerInstance ldplayer_instance_for_window(const std::string& serial, EmulatorWindows& windows, WindowHandle top);

}  // namespace emulators
