// The scenario's player program on Windows, copied as HD-Player.exe or
// dnplayer.exe: it opens a BlueStacks-like or LDPlayer-like window tree (see
// scenario/player_layout.h), lays the children out again whenever its window
// changes size, ends on WM_CLOSE, and with --slow-restore comes back from the
// task bar only that many milliseconds after being asked (it refuses
// WM_QUERYOPEN meanwhile, as a player busy elsewhere answers late). It ends
// with the program named by --owner, so none outlives a scenario that failed.
// A program without a console, as the players are: it holds none of the
// scenario's output.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "scenario/player_layout.h"

namespace {

using scenario::PlayerKind;

scenario::PlayerOptions options;
HWND render = nullptr;
HWND bar = nullptr;
bool restore_allowed = false;
constexpr UINT_PTR RESTORE_TIMER = 1;

std::wstring widen(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void place(HWND child, const scenario::Box& b) { ::MoveWindow(child, b.x, b.y, b.width, b.height, TRUE); }

LRESULT CALLBACK top_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            // A minimised player keeps its layout.
            if (wparam != SIZE_MINIMIZED && render && bar) {
                const auto l = scenario::player_layout(options.kind, LOWORD(lparam), HIWORD(lparam));
                place(render, l.render);
                place(bar, l.bar);
            }
            return 0;
        case WM_QUERYOPEN:
            if (options.slow_restore_ms <= 0 || restore_allowed) return TRUE;
            ::SetTimer(window, RESTORE_TIMER, static_cast<UINT>(options.slow_restore_ms), nullptr);
            return FALSE;
        case WM_TIMER:
            if (wparam == RESTORE_TIMER) {
                ::KillTimer(window, RESTORE_TIMER);
                restore_allowed = true;
                ::ShowWindow(window, SW_RESTORE);
                restore_allowed = false;
            }
            return 0;
        case WM_CLOSE:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class(const char* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    static std::vector<std::wstring> names;  // the class keeps the pointer
    names.push_back(widen(name));
    wc.lpszClassName = names.back().c_str();
    ::RegisterClassW(&wc);
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(wargv[i]));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    if (!scenario::parse_player_options(argc, argv.data(), &options)) return 2;

    const auto classes = scenario::player_classes(options.kind);
    register_class(classes.top, top_proc);
    register_class(classes.render, ::DefWindowProcW);
    register_class(classes.bar, ::DefWindowProcW);

    const bool framed = options.kind == PlayerKind::BlueStacks;
    const DWORD style = framed ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
    const auto client = scenario::client_for_render(options.kind, options.render_width, options.render_height);
    RECT outer{0, 0, client.width, client.height};
    ::AdjustWindowRectEx(&outer, style, FALSE, 0);
    const HWND top = ::CreateWindowExW(0, widen(classes.top).c_str(), widen(options.title).c_str(), style, 20, 20,
                                       outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
    if (!top) return 3;
    const auto l = scenario::player_layout(options.kind, client.width, client.height);
    render = ::CreateWindowExW(0, widen(classes.render).c_str(), L"Render", WS_CHILD | WS_VISIBLE, l.render.x,
                               l.render.y, l.render.width, l.render.height, top, nullptr, ::GetModuleHandleW(nullptr),
                               nullptr);
    bar = ::CreateWindowExW(0, widen(classes.bar).c_str(), L"Bar", WS_CHILD | WS_VISIBLE, l.bar.x, l.bar.y,
                            l.bar.width, l.bar.height, top, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::ShowWindow(top, SW_SHOWNORMAL);

    const HANDLE owner = options.owner ? ::OpenProcess(SYNCHRONIZE, FALSE, options.owner) : nullptr;
    for (;;) {
        if (::MsgWaitForMultipleObjects(owner ? 1 : 0, &owner, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 && owner)
            return 4;  // the owner has ended
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}
