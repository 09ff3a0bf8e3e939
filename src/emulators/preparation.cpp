#include "emulators/preparation.h"

namespace emulators {

// Stands in until the preparation lands: every emulator counts as ready.
core::PrepareOutcome prepare_emulator_settings(const std::string& serial, const core::LogFn& activity,
                                               const core::CancelFn& cancelled) {
    if (cancelled && cancelled()) return std::monostate{};
    return serial;
}

}  // namespace emulators
