#pragma once
// Checks of an emulator's display: its three sizes and whether the routines
// can work with them.
#include <string>
#include <vector>

#include "core/types.h"

namespace emulators {

// The native, effective and screenshot sizes ("960x540"), read in this order;
// the first read that fails ends the call with its error.
std::vector<std::string> display_sizes(const std::string& serial);

// True when every size is one of ALLOWED_EMULATOR_RESOLUTIONS (true for none).
bool display_sizes_allowed(const std::vector<std::string>& sizes);

// A read-only check that the display sizes are allowed, made just before an
// emulator is used; logs one line with its finding (none when `cancelled`
// answers true). A failed read (core::Error) is logged and answers false;
// other errors pass on.
bool ensure_emulator_resolution(const std::string& serial, const core::LogFn& activity,
                                const core::CancelFn& cancelled = nullptr);

}  // namespace emulators
