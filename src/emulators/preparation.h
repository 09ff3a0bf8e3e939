#pragma once
// Preparing one emulator before a start: display, settings and window.
#include <string>

#include "core/constants.h"
#include "core/types.h"

namespace emulators {

// Brings the emulator behind `serial` to what the routines need. Answers the
// serial when it is ready, the restart marker when the start attempt must end,
// or nothing when it is not to be started (reasons are logged here).
core::PrepareOutcome prepare_emulator_settings(const std::string& serial, const core::LogFn& activity,
                                               const core::CancelFn& cancelled = nullptr);

}  // namespace emulators
