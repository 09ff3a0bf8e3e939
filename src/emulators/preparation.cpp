#include "emulators/preparation.h"

#include "emulators/settings_preparation.h"

namespace emulators {

core::PrepareOutcome prepare_emulator_settings(const std::string& serial, const core::LogFn& activity,
                                               const core::CancelFn& cancelled) {
    return prepare_emulator(serial, activity, cancelled);
}

}  // namespace emulators
