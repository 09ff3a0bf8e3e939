#pragma once
// The emulator's kind and target display size, and fitting its window so the
// render window's client area (the game area, without the emulator's own
// chrome and side bars) measures exactly the screenshot's size.
#include <string>
#include <utility>

#include "core/types.h"
#include "emulators/window_adapter.h"

namespace emulators {

struct TargetSize {
    int width = 0;
    int height = 0;
    bool operator==(const TargetSize&) const = default;
};

struct KindAndTarget {
    std::string kind;  // "bluestacks" or "ldplayer"
    TargetSize target;
    WindowHandle top = 0;
    WindowHandle render = 0;
};

inline constexpr int FIT_ATTEMPTS = 10;
inline constexpr double FIT_PAUSE_SECONDS = 0.4;
inline constexpr int FIT_STABLE_MEASUREMENTS = 2;
inline constexpr int FIT_MIN_OUTER = 100;
inline constexpr int FIT_MAX_OUTER = 8192;
// How long the fit waits for a minimised window to come back, and how often it looks.
inline constexpr double FIT_RESTORE_WAIT_SECONDS = 5.0;
inline constexpr double FIT_RESTORE_POLL_SECONDS = 0.1;

// The target for a screenshot size text: that size when it is an allowed one
// (keeping its orientation), else PREFERRED_EMULATOR_SIZE.
TargetSize target_for_frame_size(const std::string& frame_size);
// "bluestacks" for a BlueStacks render class, else "ldplayer".
std::string emulator_kind_for_class(const std::string& lower_class);

// Finds the windows (find_emulator_window), reads the render window's class and
// the screenshot size. Uses `windows` when given (the caller keeps it open), else
// an adapter of its own that it closes. Errors pass through.
KindAndTarget emulator_kind_and_target(const std::string& serial, EmulatorWindows* windows = nullptr);

// (kind, "WIDTHxHEIGHT").
std::pair<std::string, std::string> target_resolution_string(const std::string& serial);

// Restores the top-level window and waits (up to 5 s) until it is no longer
// minimised (not iconic, a client area again), then measures the render window's client area
// up to 10 times, 0.4 s apart, resizing the top-level window by the difference
// until two successive measurements equal the target. true then; false when
// `cancelled` answers true. core::RuntimeError for an outer size outside
// 100..8192 or when the area remains wrong; core::OsError from the window system.
bool resize_emulator_viewport(EmulatorWindows& windows, WindowHandle top, WindowHandle render,
                              const std::string& serial, const core::LogFn& activity,
                              const core::CancelFn& cancelled, int target_width, int target_height);

// The whole fit for one emulator: true when the game area holds the target size.
// Logs "<serial>: Window resize failed: <error>. Bot not started for this
// instance." and answers false for runtime, OS and external-program errors.
bool ensure_emulator_window_size(const std::string& serial, const core::LogFn& activity,
                                 const core::CancelFn& cancelled = nullptr);

}  // namespace emulators
