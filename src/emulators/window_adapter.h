#pragma once
// EmulatorWindows: the program's one adapter over the desktop's window
// services. While an instance lives, the thread that made it runs under the
// per-monitor DPI awareness context v2, so sizes are physical pixels whatever
// the display scaling; close() (or the destructor, if close was never called)
// puts the thread's previous context back. Make, use and close an instance on
// one thread; with several on a thread, close them in reverse order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace emulators {

using platform::WindowHandle;

struct WindowLabel {
    std::string class_name;  // lower-cased
    std::string title;       // lower-cased
    bool operator==(const WindowLabel&) const = default;
};

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

class EmulatorWindows {
public:
    // Over the process's window system (platform::window_system()).
    EmulatorWindows();
    explicit EmulatorWindows(std::shared_ptr<platform::WindowSystem> system);
    ~EmulatorWindows();
    EmulatorWindows(const EmulatorWindows&) = delete;
    EmulatorWindows& operator=(const EmulatorWindows&) = delete;

    // The bound window functions, for callers that need one directly (IsWindowVisible).
    platform::WindowSystem& api() { return *api_; }

    // Puts back the thread's previous DPI context, if the constructor changed it.
    // A second call sets the same context again.
    void close();

    // Every top-level window, or every descendant of `parent`, in the system's order.
    std::vector<WindowHandle> windows(std::optional<WindowHandle> parent = std::nullopt);
    // The owning process's id; 0 when the handle names no window.
    std::uint32_t pid(WindowHandle hwnd);
    // (class name, title), lower-cased, each cut to 511 characters; empty for no window.
    WindowLabel label(WindowHandle hwnd);
    // The client area, or with client false the outer frame. core::OsError when
    // the window does not exist.
    WindowSize size(WindowHandle hwnd, bool client = true);
    // Brings a minimised or maximised window back to its normal state (then 0.5 s pause).
    void restore(WindowHandle hwnd);
    // Sets the outer size, keeping position, Z order and activation. Returns before
    // the window has taken the size. core::OsError when the system refuses.
    void resize(WindowHandle hwnd, int width, int height);

    std::optional<platform::DpiContext> old_dpi() const { return old_dpi_; }

private:
    std::shared_ptr<platform::WindowSystem> api_;
    std::optional<platform::DpiContext> old_dpi_;
    bool closed_ = false;
};

}  // namespace emulators
