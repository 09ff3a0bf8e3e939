#pragma once
// Preparing one emulator before a start: display, settings and window.
#include <string>

#include "core/constants.h"
#include "core/types.h"

namespace emulators {

// Brings the emulator behind `serial` to what the routines need: a display of
// 960x540 in either orientation and, for BlueStacks, gameplay ads off, with no
// restart marker beside its configuration; otherwise it restarts the emulator
// with those settings. Answers the serial when it is ready, the restart marker
// when a restart began and the start attempt must end, or nothing when it is
// not to be started (the reason is logged). Never fails. `cancelled` is read
// before anything and by the restarts; none means never.
core::PrepareOutcome prepare_emulator_settings(const std::string& serial, const core::LogFn& activity,
                                               const core::CancelFn& cancelled = nullptr);

}  // namespace emulators
