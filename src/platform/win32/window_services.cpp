// The window services over user32. The thread's error code is cleared before
// each call and saved right after it (platform::last_error), so a call that
// succeeds never leaves the code of an earlier failure behind.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <exception>
#include <vector>

#include "platform/system_error.h"
#include "platform/win32/win32_platform.h"

namespace platform::win32 {
namespace {

HWND hwnd_of(WindowHandle h) { return reinterpret_cast<HWND>(h); }
WindowHandle handle_of(HWND h) { return reinterpret_cast<WindowHandle>(h); }

void clear_error() { ::SetLastError(ERROR_SUCCESS); }
void save_error() { set_last_error(::GetLastError()); }

// The enumeration callback: no exception may cross user32's frames, so one
// thrown by the visitor is carried out and thrown again after the call.
struct VisitContext {
    const WindowSystem::Visit* visit;
    std::exception_ptr error;
};

BOOL CALLBACK visit_window(HWND window, LPARAM context) {
    auto* c = reinterpret_cast<VisitContext*>(context);
    try {
        return (*c->visit)(handle_of(window)) ? TRUE : FALSE;
    } catch (...) {
        c->error = std::current_exception();
        return FALSE;
    }
}

using TextFn = int(WINAPI*)(HWND, LPWSTR, int);

std::string read_text(TextFn fn, HWND window, int buffer_chars) {
    if (buffer_chars <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(buffer_chars), L'\0');
    clear_error();
    fn(window, buffer.data(), buffer_chars);
    save_error();
    buffer.back() = L'\0';
    return narrow(std::wstring(buffer.data()));
}

using SetDpiContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

class Win32WindowSystem : public WindowSystem {
public:
    Win32WindowSystem() {
        // Looked up at run time: Windows before 10 (1607) has no such function.
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll"))
            set_dpi_ = reinterpret_cast<SetDpiContextFn>(
                reinterpret_cast<void*>(::GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    }

    bool EnumWindows(const Visit& visit) override {
        VisitContext c{&visit, nullptr};
        clear_error();
        const BOOL ok = ::EnumWindows(visit_window, reinterpret_cast<LPARAM>(&c));
        save_error();
        if (c.error) std::rethrow_exception(c.error);
        return ok != FALSE;
    }

    bool EnumChildWindows(WindowHandle parent, const Visit& visit) override {
        VisitContext c{&visit, nullptr};
        clear_error();
        const BOOL ok = ::EnumChildWindows(hwnd_of(parent), visit_window, reinterpret_cast<LPARAM>(&c));
        save_error();
        if (c.error) std::rethrow_exception(c.error);
        return ok != FALSE;
    }

    std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* pid) override {
        DWORD process = 0;
        clear_error();
        const DWORD thread = ::GetWindowThreadProcessId(hwnd_of(window), &process);
        save_error();
        if (pid) *pid = process;
        return thread;
    }

    std::string GetClassNameW(WindowHandle window, int buffer_chars) override {
        return read_text(::GetClassNameW, hwnd_of(window), buffer_chars);
    }

    std::string GetWindowTextW(WindowHandle window, int buffer_chars) override {
        return read_text(::GetWindowTextW, hwnd_of(window), buffer_chars);
    }

    bool GetClientRect(WindowHandle window, Rect* rect) override { return read_rect(window, rect, true); }
    bool GetWindowRect(WindowHandle window, Rect* rect) override { return read_rect(window, rect, false); }

    WindowHandle GetAncestor(WindowHandle window, unsigned flags) override {
        clear_error();
        const HWND h = ::GetAncestor(hwnd_of(window), flags);
        save_error();
        return handle_of(h);
    }

    bool IsWindowVisible(WindowHandle window) override {
        return flag([&] { return ::IsWindowVisible(hwnd_of(window)); });
    }
    bool IsIconic(WindowHandle window) override { return flag([&] { return ::IsIconic(hwnd_of(window)); }); }
    bool IsZoomed(WindowHandle window) override { return flag([&] { return ::IsZoomed(hwnd_of(window)); }); }

    bool ShowWindowAsync(WindowHandle window, int command) override {
        return flag([&] { return ::ShowWindowAsync(hwnd_of(window), command); });
    }

    bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int x, int y, int cx, int cy,
                      unsigned flags) override {
        return flag([&] { return ::SetWindowPos(hwnd_of(window), hwnd_of(insert_after), x, y, cx, cy, flags); });
    }

    bool PostMessageW(WindowHandle window, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override {
        return flag([&] {
            return ::PostMessageW(hwnd_of(window), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
        });
    }

    bool offers_thread_dpi_awareness() override { return set_dpi_ != nullptr; }

    DpiContext SetThreadDpiAwarenessContext(DpiContext context) override {
        if (!set_dpi_) {
            set_last_error(ERROR_PROC_NOT_FOUND);
            return 0;
        }
        clear_error();
        const DPI_AWARENESS_CONTEXT previous = set_dpi_(reinterpret_cast<DPI_AWARENESS_CONTEXT>(context));
        save_error();
        return reinterpret_cast<DpiContext>(previous);
    }

private:
    // One call that answers a BOOL, between clearing and saving the error code.
    template <typename Call>
    static bool flag(Call call) {
        clear_error();
        const BOOL value = call();
        save_error();
        return value != FALSE;
    }

    static bool read_rect(WindowHandle window, Rect* rect, bool client) {
        RECT r{};
        clear_error();
        const BOOL ok = client ? ::GetClientRect(hwnd_of(window), &r) : ::GetWindowRect(hwnd_of(window), &r);
        save_error();
        if (!ok) return false;
        *rect = Rect{r.left, r.top, r.right, r.bottom};
        return true;
    }

    SetDpiContextFn set_dpi_ = nullptr;
};

}  // namespace

std::shared_ptr<WindowSystem> make_window_system() { return std::make_shared<Win32WindowSystem>(); }

}  // namespace platform::win32
