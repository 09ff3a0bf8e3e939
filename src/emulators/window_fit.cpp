// The fit itself, over an open window adapter. No Qt here: the Win32 build
// runs it against real windows under wine.
#include "emulators/window_fit.h"

#include <algorithm>

#include "core/clock.h"
#include "core/constants.h"
#include "core/errors.h"

namespace emulators {

TargetSize target_for_frame_size(const std::string& frame_size) {
    const auto& allowed = core::ALLOWED_EMULATOR_RESOLUTIONS;
    if (std::find(allowed.begin(), allowed.end(), frame_size) != allowed.end()) {
        const auto x = frame_size.find('x');
        return {std::stoi(frame_size.substr(0, x)), std::stoi(frame_size.substr(x + 1))};
    }
    return {core::PREFERRED_EMULATOR_SIZE.width, core::PREFERRED_EMULATOR_SIZE.height};
}

std::string emulator_kind_for_class(const std::string& lower_class) {
    const auto& classes = core::BLUESTACKS_RENDER_CLASSES;
    return std::find(classes.begin(), classes.end(), lower_class) != classes.end() ? "bluestacks" : "ldplayer";
}

bool resize_emulator_viewport(EmulatorWindows& windows, WindowHandle top, WindowHandle render,
                              const std::string& serial, const core::LogFn& activity,
                              const core::CancelFn& cancelled, int target_width, int target_height) {
    windows.restore(top);
    // A player busy elsewhere may come back from the task bar late; until then
    // its window measures 160x24 and would be sized from that. It is back once
    // it is no longer iconic and has a client area again (the two do not change
    // in one step: another process can see the one without the other).
    const auto minimised = [&] {
        platform::Rect area;
        return windows.api().IsIconic(top) ||
               (windows.api().GetClientRect(top, &area) && (area.right <= 0 || area.bottom <= 0));
    };
    const double restore_deadline = core::clock()->now() + FIT_RESTORE_WAIT_SECONDS;
    while (minimised() && core::clock()->now() < restore_deadline) {
        if (cancelled()) return false;
        core::clock()->sleep(FIT_RESTORE_POLL_SECONDS);
    }
    const std::string target = std::to_string(target_width) + "x" + std::to_string(target_height);
    bool announced = false;
    int stable = 0;
    for (int attempt = 0; attempt < FIT_ATTEMPTS; ++attempt) {
        if (cancelled()) return false;
        const auto area = windows.size(render);
        if (area.width == target_width && area.height == target_height) {
            if (++stable >= FIT_STABLE_MEASUREMENTS) return true;
        } else {
            stable = 0;
            if (!announced) {
                activity(serial + ": Window game area is " + std::to_string(area.width) + "x" +
                         std::to_string(area.height) + ". Resizing only the playable area to " + target +
                         "; emulator chrome/sidebars are excluded.");
                announced = true;
            }
            const auto outer = windows.size(top, /*client=*/false);
            const long long width = static_cast<long long>(outer.width) + target_width - area.width;
            const long long height = static_cast<long long>(outer.height) + target_height - area.height;
            if (width < FIT_MIN_OUTER || width > FIT_MAX_OUTER || height < FIT_MIN_OUTER || height > FIT_MAX_OUTER)
                throw core::RuntimeError("Unexpected emulator window measurements; resize cancelled");
            windows.resize(top, static_cast<int>(width), static_cast<int>(height));
        }
        core::clock()->sleep(FIT_PAUSE_SECONDS);
    }
    const auto area = windows.size(render);
    throw core::RuntimeError("Emulator playable area remains " + std::to_string(area.width) + "x" +
                             std::to_string(area.height) + "; expected " + target +
                             ". Check that full-screen mode and the emulator's window-size lock are disabled.");
}

}  // namespace emulators
