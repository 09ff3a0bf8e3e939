// The fit for one emulator from its serial: the window search, the
// screenshot's size, then the fit itself (window_fit.cpp).
#include <memory>

#include "core/errors.h"
#include "emulators/display_sizes.h"
#include "emulators/window_fit.h"
#include "emulators/window_search.h"

namespace emulators {

KindAndTarget emulator_kind_and_target(const std::string& serial, EmulatorWindows* windows) {
    // An adapter made here is closed on every way out (its destructor).
    std::unique_ptr<EmulatorWindows> own;
    if (!windows) {
        own = std::make_unique<EmulatorWindows>();
        windows = own.get();
    }
    const auto found = find_emulator_window(serial, *windows);
    const auto render_class = windows->label(found.render).class_name;
    const auto frame = get_emulator_frame_size(serial);
    return {emulator_kind_for_class(render_class), target_for_frame_size(frame), found.top, found.render};
}

std::pair<std::string, std::string> target_resolution_string(const std::string& serial) {
    const auto k = emulator_kind_and_target(serial);
    return {k.kind, std::to_string(k.target.width) + "x" + std::to_string(k.target.height)};
}

bool ensure_emulator_window_size(const std::string& serial, const core::LogFn& activity,
                                 const core::CancelFn& cancelled) {
    const core::CancelFn stop = cancelled ? cancelled : core::never_cancelled();
    if (stop()) return false;
    try {
        EmulatorWindows windows;
        const auto k = emulator_kind_and_target(serial, &windows);
        return resize_emulator_viewport(windows, k.top, k.render, serial, activity, stop, k.target.width,
                                        k.target.height);
    } catch (const core::Error& e) {
        activity(serial + ": Window resize failed: " + e.what() + ". Bot not started for this instance.");
        return false;
    }
}

}  // namespace emulators
