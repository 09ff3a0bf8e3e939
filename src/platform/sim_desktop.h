#pragma once
// The simulated desktop: the window services of a system without Windows.
//
// The desktop is one JSON file, named by the environment variable
// VERADIN_SIM_DESKTOP (or given directly). Every query reads it afresh and
// every change is made under a lock (flock on "<file>.lock"), so several
// processes share one desktop: a test writes it, a fake emulator program adds
// its own windows and reads the messages posted to them, the program under test
// enumerates, measures and resizes them. Without a file the desktop is empty.
//
// File form (every member optional):
//   { "next_handle": 65552, "dpi_awareness": true, "dpi_refused": false,
//     "screen": [1920, 1080], "work_area": [0, 0, 1920, 1040],
//     "windows": [ { "handle": 65552, "parent": 0, "pid": 4242, "tid": 0,
//                    "class": "Qt5154QWindowIcon", "title": "Player",
//                    "visible": true, "iconic": false, "zoomed": false,
//                    "x": 0, "y": 0, "width": 1000, "height": 620,
//                    "frame": [8, 31, 8, 8], "follow_parent": true,
//                    "resizable": true, "resize_lag": 0.0, "resize_error": 0,
//                    "restore_lag": 0.0, "restore_at": -1,
//                    "while_pid_runs": false, "messages": [[16, 0, 0]] } ],
//     "registry": [ { "hive": "HKLM", "view": 64, "key": "SOFTWARE\\X",
//                     "name": "UserDefinedDir", "value": "/data" } ] }
//
// Geometry, as Windows measures it: width and height are the outer size of the
// window in its normal state; the client area is the outer size less "frame"
// (left, top, right, bottom). x and y place a top-level window on the screen
// and a child inside its parent's client area. A child with follow_parent
// grows and shrinks by as much as its parent's client area does, as a render
// view docked in a player window would. Windows are listed in file order,
// children depth first.
//
// A minimised (iconic) top-level window measures (-32000,-32000) 160x24 with
// no client area; its children keep their sizes. A maximised (zoomed) one
// covers the work area (by default the screen less a 40-pixel task bar at the
// bottom), its borders beyond the work area, its caption on it. A framed top-level window
// (one with a frame) keeps to the screen's limits: its outer size stays
// between 136x39 and the screen plus its left and right borders.
//
// Resizes (SetWindowPos) are asynchronous as on Windows: a window with
// resize_lag S (seconds of the program clock, core::clock) keeps its old size
// until S seconds after the call; "pending" holds such resizes as
// [{"width": W, "height": H, "at": T}], T on that clock. A minimised window
// with restore_lag S stays minimised for S seconds after a restore
// ("restore_at" is then the time it comes back), as a player busy elsewhere.
// A window that is not resizable ignores size changes; resize_error makes
// SetWindowPos fail with that Windows error code. A window with while_pid_runs
// (and its descendants) disappears once process `pid` has ended, so a fake
// program that is killed leaves no window behind.
//
// Every call of the window services sets the calling thread's saved error
// code: 0 when it succeeds. With dpi_refused the system refuses the
// per-monitor v2 awareness context (no previous context, error 87). Registry
// values under HKCU read alike in both views, as on Windows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/window_system.h"

namespace platform::sim {

inline constexpr const char* DESKTOP_ENV = "VERADIN_SIM_DESKTOP";

struct Frame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Frame&) const = default;
};

struct PostedMessage {
    unsigned message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    bool operator==(const PostedMessage&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// Where a minimised top-level window lies, as Windows puts it.
inline constexpr int MINIMISED_POSITION = -32000;
inline constexpr Size MINIMISED_SIZE{160, 24};
// The smallest outer size of a framed top-level window.
inline constexpr Size MINIMUM_TRACK_SIZE{136, 39};
inline constexpr int TASK_BAR_HEIGHT = 40;

struct PendingResize {
    int width = 0;
    int height = 0;
    double at = 0;  // program clock time at which it shows
};

struct Window {
    WindowHandle handle = 0;  // 0 when adding: the desktop gives the next free one
    WindowHandle parent = 0;  // 0: a top-level window
    std::uint32_t pid = 0;    // 0 when adding: this process, and while_pid_runs is set
    std::uint32_t tid = 0;    // 0: reads as pid + 1
    std::string class_name;
    std::string title;
    bool visible = true;
    bool iconic = false;
    bool zoomed = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Frame frame;
    bool follow_parent = true;
    bool resizable = true;
    double resize_lag = 0;
    std::vector<PendingResize> pending;
    std::uint32_t resize_error = 0;
    double restore_lag = 0;
    double restore_at = -1;  // program clock time of a restore under way; -1: none
    bool while_pid_runs = false;
    std::vector<PostedMessage> messages;

    // The client area in the normal state.
    int client_width() const;
    int client_height() const;
    bool framed() const { return !(frame == Frame{}); }
};

struct RegistryValue {
    Hive hive = Hive::LocalMachine;
    RegistryView view = RegistryView::Bits64;
    std::string key;
    std::string name;
    std::string value;
};

struct DesktopState {
    WindowHandle next_handle = 0x10010;
    bool dpi_awareness = true;
    bool dpi_refused = false;
    Size screen{1920, 1080};
    std::optional<Rect> work_area;
    std::vector<Window> windows;
    std::vector<RegistryValue> registry;

    Window* find(WindowHandle handle);
    const Window* find(WindowHandle handle) const;
    // Sets a window's outer size now (a framed top-level window within the
    // screen's limits); following descendants change by as much.
    void apply_size(WindowHandle handle, int width, int height);
    // Applies the pending resizes and restores due at `now`, oldest first.
    void settle(double now);
    // ShowWindow: hides, shows, minimises, maximises or restores a window.
    void show(WindowHandle handle, int command, double now);

    // Every descendant of `parent`, depth first.
    std::vector<WindowHandle> descendants(WindowHandle parent) const;

    Rect work_rect() const;
    // What GetWindowRect (screen coordinates) and GetClientRect answer.
    Rect window_rect(const Window& w) const;
    Rect client_rect(const Window& w) const;
};

// The desktop file, for tests and fake programs. The state a call sees never
// holds windows of ended processes.
class Desktop {
public:
    explicit Desktop(std::filesystem::path file);
    // The file named by VERADIN_SIM_DESKTOP; std::runtime_error when it is not set.
    static Desktop from_environment();

    const std::filesystem::path& file() const { return file_; }

    DesktopState read() const;
    // Reads, changes and writes the desktop under its lock.
    void modify(const std::function<void(DesktopState&)>& change);
    // Replaces the whole desktop.
    void write(const DesktopState& state);

    // Adds a window (see Window for the defaults) and answers its handle.
    WindowHandle add_window(Window window);
    // Changes one window; false when it does not exist.
    bool update_window(WindowHandle handle, const std::function<void(Window&)>& change);
    // Removes a window and its descendants.
    void remove_window(WindowHandle handle);
    // Removes every window of a process (and their descendants).
    void remove_windows_of(std::uint32_t pid);
    std::optional<Window> window(WindowHandle handle) const;
    // The messages posted to a window since the last call, oldest first.
    std::vector<PostedMessage> take_messages(WindowHandle handle);

private:
    std::filesystem::path file_;
};

// The WindowSystem over a desktop file: the given one, or the one that
// VERADIN_SIM_DESKTOP names at the moment of each call.
class SimulatedWindowSystem : public WindowSystem {
public:
    SimulatedWindowSystem() = default;
    explicit SimulatedWindowSystem(std::filesystem::path file);

    bool EnumWindows(const Visit& visit) override;
    bool EnumChildWindows(WindowHandle parent, const Visit& visit) override;
    std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* pid) override;
    std::string GetClassNameW(WindowHandle window, int buffer_chars) override;
    std::string GetWindowTextW(WindowHandle window, int buffer_chars) override;
    bool GetClientRect(WindowHandle window, Rect* rect) override;
    bool GetWindowRect(WindowHandle window, Rect* rect) override;
    WindowHandle GetAncestor(WindowHandle window, unsigned flags) override;
    bool IsWindowVisible(WindowHandle window) override;
    bool IsIconic(WindowHandle window) override;
    bool IsZoomed(WindowHandle window) override;
    bool ShowWindowAsync(WindowHandle window, int command) override;
    bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int x, int y, int cx, int cy,
                      unsigned flags) override;
    bool PostMessageW(WindowHandle window, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    bool offers_thread_dpi_awareness() override;
    DpiContext SetThreadDpiAwarenessContext(DpiContext context) override;

    // The calling thread's DPI awareness context as the simulation keeps it.
    static DpiContext thread_dpi_context();

private:
    std::optional<std::filesystem::path> file() const;
    DesktopState snapshot() const;
    bool change(WindowHandle window, const std::function<bool(DesktopState&, Window&)>& fn);

    std::optional<std::filesystem::path> file_;
};

// The registry of the desktop file named by VERADIN_SIM_DESKTOP, under any
// values a test set directly (those win).
class DesktopRegistry : public SimulatedRegistry {
public:
    std::optional<std::string> read_string(Hive hive, RegistryView view, const std::string& key,
                                           const std::string& name) override;
};

}  // namespace platform::sim
