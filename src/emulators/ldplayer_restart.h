#pragma once
// Restarting an LDPlayer instance through its console with the display the
// routines need: quit, set 960x540 at 160 dpi while it is down, launch, wait
// for Android to boot anew, verify the display and move the emulator to the
// serial it answers on.
#include <string>

#include "core/constants.h"
#include "core/types.h"
#include "emulators/restart_checks.h"
#include "emulators/window_adapter.h"

namespace emulators {

inline constexpr double LDPLAYER_STOP_WAIT_SECONDS = 30.0;
inline constexpr double LDPLAYER_STOP_PAUSE = 0.5;
inline constexpr double LDPLAYER_BOOT_WAIT_SECONDS = 120.0;
inline constexpr double LDPLAYER_BOOT_PAUSE = 1.0;

// The restart. Answers the restart marker, also when `cancelled` ended it early;
// core::RuntimeError (or the error of a step) otherwise. Once the instance was
// asked to quit, it is launched again before any failure is reported.
// `progress`, when given, learns whether anything was changed.
core::RestartMarker restart_ldplayer_with_required_settings(const std::string& serial, EmulatorWindows& windows,
                                                            WindowHandle top, const core::LogFn& activity,
                                                            const core::CancelFn& cancelled,
                                                            RestartProgress* progress = nullptr);

}  // namespace emulators
