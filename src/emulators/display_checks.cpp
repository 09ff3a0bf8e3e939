#include "emulators/display_checks.h"

#include <algorithm>

#include "core/constants.h"
#include "core/errors.h"
#include "emulators/display_sizes.h"
#include "emulators/restart_checks.h"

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

bool ensure_emulator_resolution(const std::string& serial, const core::LogFn& activity,
                                const core::CancelFn& cancelled) {
    if (cancelled && cancelled()) return false;
    std::vector<std::string> sizes;
    try {
        sizes = display_sizes(serial);
    } catch (const core::Error& e) {
        activity(serial + ": Resolution verification failed: " + e.what() + ". Bot not started for this instance.");
        return false;
    }
    if (display_sizes_allowed(sizes)) {
        activity(serial + ": Resolution verified: " + sizes[2] + " (native: " + sizes[0] + ").");
        return true;
    }
    activity(serial + ": Unsupported resolution (native/effective/screenshot: " + size_triple_text(sizes) +
             "); only 960x540 or 540x960 is allowed. Press Start again to apply native settings.");
    return false;
}

}  // namespace emulators
