// A stand-in for an emulator program in tests: it enters a player window with a
// render child into the simulated desktop, answers WM_CLOSE by removing its
// windows and ending, and ends by itself after 30 s.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/sim_desktop.h"

int main() {
    using namespace platform;
    auto desktop = sim::Desktop::from_environment();
    sim::Window top;
    top.class_name = "PlayerFrame";
    top.title = "Owner";
    top.width = 1000;
    top.height = 620;
    top.frame = {8, 31, 8, 8};
    const auto handle = desktop.add_window(top);
    sim::Window render;
    render.parent = handle;
    render.class_name = "RenderWindow";
    render.width = 940;
    render.height = 500;
    desktop.add_window(render);
    std::printf("%lld\n", static_cast<long long>(handle));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& m : desktop.take_messages(handle))
            if (m.message == WM_CLOSE_MESSAGE) {
                desktop.remove_window(handle);
                return 0;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 3;
}
