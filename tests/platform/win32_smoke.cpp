// Built with mingw-w64 against the Win32 platform services: it must compile and
// link. Run (under Windows or wine) it exercises each service once and exits 0.
#include <process.h>

#include <cstdio>
#include <string>

#include "platform/drives.h"
#include "platform/process_system.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/window_system.h"

int main() {
    auto windows = platform::window_system();
    int top_level = 0;
    windows->EnumWindows([&](platform::WindowHandle) {
        ++top_level;
        return true;
    });
    platform::Rect r;
    const bool bad_rect = windows->GetClientRect(0, &r);
    const auto bad_rect_error = platform::last_error();

    const platform::DpiContext before =
        windows->offers_thread_dpi_awareness()
            ? windows->SetThreadDpiAwarenessContext(platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2)
            : 0;
    if (before) windows->SetThreadDpiAwarenessContext(before);

    auto processes = platform::process_system();
    std::string own_path;
    const auto self = processes->OpenProcess(platform::PROCESS_QUERY_LIMITED_INFORMATION_RIGHT, false,
                                             static_cast<std::uint32_t>(_getpid()));
    const bool have_path = self && processes->QueryFullProcessImageNameW(self, 0, 32768, &own_path);
    if (self) processes->CloseHandle(self);

    const auto value = platform::registry()->read_string(platform::Hive::LocalMachine, platform::RegistryView::Bits64,
                                                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                         "ProductName");
    std::printf("top-level windows: %d\n", top_level);
    std::printf("client rect of no window: %s, %s\n", bad_rect ? "ok" : "failed",
                platform::winerror_message(bad_rect_error).c_str());
    std::printf("own program: %s\n", have_path ? own_path.c_str() : "(unreadable)");
    std::printf("product: %s\n", value ? value->c_str() : "(none)");
    std::printf("drive C: %s\n", platform::drive_root('C')->string().c_str());
    return have_path && !bad_rect ? 0 : 1;
}
