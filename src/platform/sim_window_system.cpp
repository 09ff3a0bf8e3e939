// The window services and the registry over the simulated desktop's file.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "core/clock.h"
#include "core/console.h"
#include "platform/sim_desktop.h"
#include "platform/system_error.h"

namespace platform::sim {
namespace fs = std::filesystem;

namespace {

// The text a buffer of `buffer_chars` UTF-16 units would receive: at most
// buffer_chars - 1 units, never half a surrogate pair.
std::string cut_utf16(const std::string& text, int buffer_chars) {
    if (buffer_chars <= 0) return {};
    const size_t limit = static_cast<size_t>(buffer_chars - 1);
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = text.size() - i;
        const size_t need = len == 4 ? 2 : 1;
        if (units + need > limit) break;
        units += need;
        i += len;
    }
    return text.substr(0, i);
}

thread_local DpiContext dpi_context = DPI_CONTEXT_UNAWARE;

// Queries never fail: a desktop file that cannot be read is an empty desktop,
// said once on standard error so a test author sees why.
DesktopState read_quietly(const fs::path& file) {
    try {
        return Desktop(file).read();
    } catch (const std::exception& e) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) core::say_error("simulated desktop " + file.string() + " unreadable: " + e.what());
        return {};
    }
}

// A failed call: its error code, and the answer the caller gets.
template <typename T>
T fail(std::uint32_t code, T answer) {
    set_last_error(code);
    return answer;
}

}  // namespace

SimulatedWindowSystem::SimulatedWindowSystem(fs::path file) : file_(std::move(file)) {}

std::optional<fs::path> SimulatedWindowSystem::file() const {
    if (file_) return file_;
    const char* name = std::getenv(DESKTOP_ENV);
    if (!name || !*name) return std::nullopt;
    return fs::path(name);
}

// Every call starts with a clear error code, as the Win32 services do.
DesktopState SimulatedWindowSystem::snapshot() const {
    set_last_error(ERROR_SUCCESS_CODE);
    const auto f = file();
    if (!f) return {};
    return read_quietly(*f);
}

bool SimulatedWindowSystem::change(WindowHandle window, const std::function<bool(DesktopState&, Window&)>& fn) {
    set_last_error(ERROR_SUCCESS_CODE);
    const auto f = file();
    if (!f) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    bool result = false;
    std::uint32_t error = ERROR_INVALID_WINDOW_HANDLE_CODE;
    try {
        Desktop(*f).modify([&](DesktopState& state) {
            if (Window* w = state.find(window)) {
                error = ERROR_SUCCESS_CODE;
                result = fn(state, *w);
                if (!result) error = last_error();
            }
        });
    } catch (const std::exception&) {
        result = false;
    }
    set_last_error(error);
    return result;
}

bool SimulatedWindowSystem::EnumWindows(const Visit& visit) {
    const auto state = snapshot();
    for (const auto& w : state.windows)
        if (w.parent == 0 && !visit(w.handle)) break;
    return true;
}

bool SimulatedWindowSystem::EnumChildWindows(WindowHandle parent, const Visit& visit) {
    const auto state = snapshot();
    if (!state.find(parent)) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    for (const auto h : state.descendants(parent))
        if (!visit(h)) break;
    return true;
}

std::uint32_t SimulatedWindowSystem::GetWindowThreadProcessId(WindowHandle window, std::uint32_t* pid) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, 0u);
    if (pid) *pid = w->pid;
    return w->tid ? w->tid : w->pid + 1;
}

std::string SimulatedWindowSystem::GetClassNameW(WindowHandle window, int buffer_chars) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, std::string());
    return cut_utf16(w->class_name, buffer_chars);
}

std::string SimulatedWindowSystem::GetWindowTextW(WindowHandle window, int buffer_chars) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, std::string());
    return cut_utf16(w->title, buffer_chars);
}

bool SimulatedWindowSystem::GetClientRect(WindowHandle window, Rect* rect) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    *rect = state.client_rect(*w);
    return true;
}

bool SimulatedWindowSystem::GetWindowRect(WindowHandle window, Rect* rect) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    *rect = state.window_rect(*w);
    return true;
}

WindowHandle SimulatedWindowSystem::GetAncestor(WindowHandle window, unsigned flags) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, WindowHandle{0});
    if (flags == GA_PARENT_FLAG) return w->parent;
    int depth = 0;
    while (w->parent != 0 && depth++ < 64) {
        const Window* p = state.find(w->parent);
        if (!p) break;
        w = p;
    }
    return w->handle;
}

bool SimulatedWindowSystem::IsWindowVisible(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    for (int depth = 0; w && depth < 64; ++depth) {
        if (!w->visible) return false;
        if (w->parent == 0) return true;
        w = state.find(w->parent);
    }
    return false;
}

bool SimulatedWindowSystem::IsIconic(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    return w->iconic;
}

bool SimulatedWindowSystem::IsZoomed(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return fail(ERROR_INVALID_WINDOW_HANDLE_CODE, false);
    return w->zoomed;
}

bool SimulatedWindowSystem::ShowWindowAsync(WindowHandle window, int command) {
    return change(window, [command](DesktopState& state, Window& w) {
        state.show(w.handle, command, core::clock()->now());
        return true;
    });
}

bool SimulatedWindowSystem::SetWindowPos(WindowHandle window, WindowHandle, int x, int y, int cx, int cy,
                                         unsigned flags) {
    return change(window, [=](DesktopState& state, Window& w) {
        if (w.resize_error) {
            set_last_error(w.resize_error);
            return false;
        }
        if (!(flags & SWP_NOMOVE_FLAG)) {
            w.x = x;
            w.y = y;
        }
        if (!(flags & SWP_NOSIZE_FLAG) && w.resizable) {
            if (w.resize_lag > 0)
                w.pending.push_back({cx, cy, core::clock()->now() + w.resize_lag});
            else
                state.apply_size(w.handle, cx, cy);
        }
        return true;
    });
}

bool SimulatedWindowSystem::PostMessageW(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    return change(window, [=](DesktopState&, Window& w) {
        w.messages.push_back({message, wparam, lparam});
        return true;
    });
}

bool SimulatedWindowSystem::offers_thread_dpi_awareness() { return snapshot().dpi_awareness; }

DpiContext SimulatedWindowSystem::SetThreadDpiAwarenessContext(DpiContext context) {
    if (context == DPI_CONTEXT_PER_MONITOR_AWARE_V2 && snapshot().dpi_refused)
        return fail(ERROR_INVALID_PARAMETER_CODE, DpiContext{0});
    set_last_error(ERROR_SUCCESS_CODE);
    return std::exchange(dpi_context, context);
}

DpiContext SimulatedWindowSystem::thread_dpi_context() { return dpi_context; }

// ---- DesktopRegistry ----

std::optional<std::string> DesktopRegistry::read_string(Hive hive, RegistryView view, const std::string& key,
                                                        const std::string& name) {
    if (auto v = SimulatedRegistry::read_string(hive, view, key, name)) return v;
    const char* file = std::getenv(DESKTOP_ENV);
    if (!file || !*file) return std::nullopt;
    const auto fold = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // HKEY_CURRENT_USER has one view for 32- and 64-bit readers.
    const auto same_view = [hive](RegistryView a, RegistryView b) { return hive == Hive::CurrentUser || a == b; };
    for (const auto& r : read_quietly(file).registry)
        if (r.hive == hive && same_view(r.view, view) && fold(r.key) == fold(key) && fold(r.name) == fold(name))
            return r.value;
    return std::nullopt;
}

}  // namespace platform::sim
