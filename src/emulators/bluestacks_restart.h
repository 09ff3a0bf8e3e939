#pragma once
// Restarting a BlueStacks instance with the settings the routines need: stop
// its player, patch bluestacks.conf while it is down, start the player again,
// wait for Android to boot anew, check what BlueStacks kept, verify the
// display and move the emulator to the serial it answers on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/types.h"
#include "emulators/restart_checks.h"
#include "emulators/window_adapter.h"

namespace emulators {

inline constexpr double BLUESTACKS_BOOT_WAIT_SECONDS = 120.0;
inline constexpr double BLUESTACKS_BOOT_PAUSE = 1.0;
inline constexpr double ADB_CONNECT_TIMEOUT = 3.0;
inline constexpr std::uint32_t PLAYER_CLOSE_WAIT_MS = 5000;
inline constexpr std::uint32_t PLAYER_KILL_WAIT_MS = 10000;

// "127.0.0.1:PORT" for each port line of the instance (its name matched
// literally), in file order, repeats kept; ports outside 1..65535 and 5037 give none.
std::vector<std::string> instance_adb_endpoints_in(const std::string& data, const std::string& instance);
// The same for the file at `path`; core::OsError when it cannot be read.
std::vector<std::string> instance_adb_endpoints(const std::filesystem::path& path, const std::string& instance);

// Ends process `pid`, whose top-level window is `top`, when and only when its
// program is HD-Player.exe: WM_CLOSE, up to 5 s, then a forced end and up to
// 10 s more; a player that ends just as the first wait runs out counts as
// stopped. core::RuntimeError "Process identity changed; ..." for another
// program, "BlueStacks did not exit; ..." when it outlives both; core::OsError
// with the Windows error of a call that fails.
void stop_bluestacks_player(std::uint32_t pid, WindowHandle top);

// The restart. Answers the restart marker after a completed restart, no value
// when `cancelled` ended it early; core::RuntimeError (or the error of a step)
// otherwise. The patch is applied in memory first, and a file it would change
// is checked to be writable: a file it cannot change or may not write fails the
// restart before anything is stopped, with a sentence that says so. The line
// "Restarting BlueStacks ..." is logged once the player was stopped.
// `progress`, when given, learns whether anything was changed: once the
// settings marker exists.
std::optional<core::RestartMarker> restart_bluestacks_with_required_settings(
    const std::string& serial, EmulatorWindows& windows, WindowHandle top, const std::filesystem::path& path,
    const core::LogFn& activity, const core::CancelFn& cancelled, bool change_resolution,
    RestartProgress* progress = nullptr);

}  // namespace emulators
