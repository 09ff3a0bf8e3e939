#pragma once
// The window services of the desktop, one call for each user32 function the
// program uses, with the same arguments, results and failure rules: a call
// that fails answers false (or 0) and saves the Windows error code for the
// calling thread (platform::last_error). Windows has the user32 implementation
// (src/platform/win32); elsewhere a simulated desktop stands in.
// Standard C++ only: the Win32 build compiles this too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Window handles are pointer-width numbers, never narrowed to 32 bits.
using WindowHandle = std::intptr_t;

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// ShowWindow commands.
inline constexpr int SW_HIDE_CMD = 0;
inline constexpr int SW_MAXIMIZE_CMD = 3;
inline constexpr int SW_SHOW_CMD = 5;
inline constexpr int SW_MINIMIZE_CMD = 6;
inline constexpr int SW_RESTORE_CMD = 9;

// SetWindowPos flags.
inline constexpr unsigned SWP_NOSIZE_FLAG = 0x0001;
inline constexpr unsigned SWP_NOMOVE_FLAG = 0x0002;
inline constexpr unsigned SWP_NOZORDER_FLAG = 0x0004;
inline constexpr unsigned SWP_NOACTIVATE_FLAG = 0x0010;
inline constexpr unsigned SWP_ASYNCWINDOWPOS_FLAG = 0x4000;

// GetAncestor flags.
inline constexpr unsigned GA_PARENT_FLAG = 1;
inline constexpr unsigned GA_ROOT_FLAG = 2;
inline constexpr unsigned GA_ROOTOWNER_FLAG = 3;

inline constexpr unsigned WM_CLOSE_MESSAGE = 0x0010;

// DPI_AWARENESS_CONTEXT values are pseudo handles.
using DpiContext = std::intptr_t;
inline constexpr DpiContext DPI_CONTEXT_UNAWARE = -1;
inline constexpr DpiContext DPI_CONTEXT_PER_MONITOR_AWARE_V2 = -4;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // EnumWindows / EnumChildWindows: `visit` is called for each handle, on the
    // calling thread, until it answers false. Children are listed depth first:
    // each child is followed by its own descendants.
    using Visit = std::function<bool(WindowHandle)>;
    virtual bool EnumWindows(const Visit& visit) = 0;
    virtual bool EnumChildWindows(WindowHandle parent, const Visit& visit) = 0;

    // Answers the owning thread's id (0 for no window) and stores the process id.
    virtual std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* pid) = 0;

    // The class name / title as UTF-8, cut to `buffer_chars - 1` UTF-16 units as a
    // buffer of that size would; empty when the window does not exist.
    virtual std::string GetClassNameW(WindowHandle window, int buffer_chars) = 0;
    virtual std::string GetWindowTextW(WindowHandle window, int buffer_chars) = 0;

    virtual bool GetClientRect(WindowHandle window, Rect* rect) = 0;
    virtual bool GetWindowRect(WindowHandle window, Rect* rect) = 0;
    virtual WindowHandle GetAncestor(WindowHandle window, unsigned flags) = 0;
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual bool IsIconic(WindowHandle window) = 0;
    virtual bool IsZoomed(WindowHandle window) = 0;
    virtual bool ShowWindowAsync(WindowHandle window, int command) = 0;
    virtual bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int x, int y, int cx, int cy,
                              unsigned flags) = 0;
    virtual bool PostMessageW(WindowHandle window, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;

    // SetThreadDpiAwarenessContext, when the system offers it (Windows 10 1607 and later).
    virtual bool offers_thread_dpi_awareness() = 0;
    virtual DpiContext SetThreadDpiAwarenessContext(DpiContext context) = 0;
};

// The process's window system: user32 on Windows, the simulated desktop elsewhere.
std::shared_ptr<WindowSystem> window_system();
// Tests put their own in place; no value puts the default back.
void set_window_system(std::shared_ptr<WindowSystem> system);

}  // namespace platform
