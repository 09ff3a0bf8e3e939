#pragma once
// What the preparation and the two restarts share: the portrait warning, the
// text form of the three display sizes, the display verification after a
// restart, and moving an emulator's record and run-list entry to the serial it
// answers on after a restart.
#include <string>
#include <vector>

#include "core/text.h"
#include "core/types.h"

namespace emulators {

// What a restart has done so far: `changed` is set right before its first
// change (a marker file written, a process asked to stop). A failure before
// that left the emulator as it was.
struct RestartProgress {
    bool changed = false;
};

using core::trimmed;

// 36 characters, each a hexadecimal digit (either case) or a hyphen.
bool plausible_boot_id(const std::string& text);

inline constexpr const char* BOOT_ID_FILE = "/proc/sys/kernel/random/boot_id";

// "('960x540', '960x540', '540x960')"
std::string size_triple_text(const std::vector<std::string>& sizes);

// Logs one warning when any size is "540x960"; nothing otherwise.
void warn_portrait_resolution(const std::string& serial, const std::vector<std::string>& sizes,
                              const core::LogFn& activity);

inline constexpr double VERIFY_DISPLAY_SECONDS = 15.0;
inline constexpr double VERIFY_DISPLAY_PAUSE = 0.5;

// Waits up to 15 s (program clock) until the three display sizes are allowed,
// reading them every 0.5 s. core::RuntimeError "Startup cancelled after emulator
// restart" when `cancelled` answers true before an attempt, "Native resolution
// verification failed after restart (...)..." when the time runs out. Failures
// of the reads (core::Error) are remembered and waited through.
void verify_restarted_display(const std::string& serial, const core::LogFn& activity,
                              const core::CancelFn& cancelled);

// Re-keys the emulator `old_serial` to `new_serial`: the store's records first,
// then the second store handle's cache and the run list. Equal serials change
// nothing. A failing store write passes on and leaves the list unchanged.
void remember_emulator_serial(const std::string& old_serial, const std::string& new_serial);

}  // namespace emulators
