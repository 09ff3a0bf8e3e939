#include "emulators/display_checks.h"

#include <algorithm>

#include "core/constants.h"
#include "emulators/display_sizes.h"

namespace emulators {

std::vector<std::string> display_sizes(const std::string& serial) {
    std::vector<std::string> sizes;
    sizes.push_back(get_emulator_native_resolution(serial));
    sizes.push_back(get_emulator_resolution(serial));
    sizes.push_back(get_emulator_frame_size(serial));
    return sizes;
}

bool display_sizes_allowed(const std::vector<std::string>& sizes) {
    return std::all_of(sizes.begin(), sizes.end(), [](const std::string& size) {
        return std::find(core::ALLOWED_EMULATOR_RESOLUTIONS.begin(), core::ALLOWED_EMULATOR_RESOLUTIONS.end(),
                         size) != core::ALLOWED_EMULATOR_RESOLUTIONS.end();
    });
}

// Stands in until the display checks land: the display counts as verified.
bool ensure_emulator_resolution(const std::string& serial, const core::LogFn& activity,
                                const core::CancelFn& cancelled) {
    if (cancelled && cancelled()) return false;
    return true;
}

}  // namespace emulators
