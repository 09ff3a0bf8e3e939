#include "emulators/window_adapter.h"

#include "core/clock.h"
#include "core/errors.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace emulators {
namespace {

constexpr int TEXT_BUFFER_CHARS = 512;
constexpr unsigned RESIZE_FLAGS = platform::SWP_NOMOVE_FLAG | platform::SWP_NOZORDER_FLAG |
                                  platform::SWP_NOACTIVATE_FLAG | platform::SWP_ASYNCWINDOWPOS_FLAG;  // 0x4016

core::OsError os_error_from_last_call() {
    const auto code = platform::last_error();
    return core::OsError(platform::winerror_message(code), static_cast<int>(code));
}

}  // namespace

EmulatorWindows::EmulatorWindows() : EmulatorWindows(platform::window_system()) {}

EmulatorWindows::EmulatorWindows(std::shared_ptr<platform::WindowSystem> system) : api_(std::move(system)) {
    if (api_->offers_thread_dpi_awareness()) {
        const auto previous = api_->SetThreadDpiAwarenessContext(platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2);
        if (previous != 0) old_dpi_ = previous;
    }
}

EmulatorWindows::~EmulatorWindows() {
    if (!closed_) close();
}

void EmulatorWindows::close() {
    closed_ = true;
    if (old_dpi_ && *old_dpi_ != 0) api_->SetThreadDpiAwarenessContext(*old_dpi_);
}

std::vector<WindowHandle> EmulatorWindows::windows(std::optional<WindowHandle> parent) {
    std::vector<WindowHandle> found;
    const auto collect = [&found](WindowHandle h) {
        found.push_back(h);
        return true;
    };
    if (parent)
        api_->EnumChildWindows(*parent, collect);
    else
        api_->EnumWindows(collect);
    return found;
}

std::uint32_t EmulatorWindows::pid(WindowHandle hwnd) {
    std::uint32_t process = 0;
    api_->GetWindowThreadProcessId(hwnd, &process);
    return process;
}

WindowLabel EmulatorWindows::label(WindowHandle hwnd) {
    const auto cls = api_->GetClassNameW(hwnd, TEXT_BUFFER_CHARS);
    const auto title = api_->GetWindowTextW(hwnd, TEXT_BUFFER_CHARS);
    return {platform::lower_case(cls), platform::lower_case(title)};
}

WindowSize EmulatorWindows::size(WindowHandle hwnd, bool client) {
    platform::Rect r;
    const bool ok = client ? api_->GetClientRect(hwnd, &r) : api_->GetWindowRect(hwnd, &r);
    if (!ok) throw os_error_from_last_call();
    return {r.right - r.left, r.bottom - r.top};
}

void EmulatorWindows::restore(WindowHandle hwnd) {
    if (api_->IsIconic(hwnd) || api_->IsZoomed(hwnd)) {
        api_->ShowWindowAsync(hwnd, platform::SW_RESTORE_CMD);
        core::clock()->sleep(0.5);
    }
}

void EmulatorWindows::resize(WindowHandle hwnd, int width, int height) {
    if (!api_->SetWindowPos(hwnd, 0, 0, 0, width, height, RESIZE_FLAGS)) throw os_error_from_last_call();
}

}  // namespace emulators
