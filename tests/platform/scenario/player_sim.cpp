// The scenario's player program on the simulated desktop, copied as
// HD-Player.exe or dnplayer.exe: the same window tree as the Win32 player
// (player_layout.h), entered into the desktop named by VERADIN_SIM_DESKTOP. Like
// a real player it lays its children out again whenever its window's client
// area changes (not while minimised), ends on WM_CLOSE, and with --slow-restore
// comes back from the task bar that many milliseconds late. It ends with the
// program that started it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/sim_desktop.h"
#include "scenario/player_layout.h"

int main(int argc, char** argv) {
    using namespace platform;
    scenario::PlayerOptions options;
    if (!scenario::parse_player_options(argc, argv, &options)) return 2;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    auto desktop = sim::Desktop::from_environment();
    const auto classes = scenario::player_classes(options.kind);
    const bool framed = options.kind == scenario::PlayerKind::BlueStacks;
    const auto client = scenario::client_for_render(options.kind, options.render_width, options.render_height);
    sim::Window top;
    top.class_name = classes.top;
    top.title = options.title;
    top.x = 20;
    top.y = 20;
    top.frame = framed ? sim::Frame{8, 31, 8, 8} : sim::Frame{};
    top.width = client.width + top.frame.left + top.frame.right;
    top.height = client.height + top.frame.top + top.frame.bottom;
    top.restore_lag = options.slow_restore_ms / 1000.0;
    // The children first, so the window never shows without them.
    top.visible = false;
    const auto handle = desktop.add_window(top);
    const auto first = scenario::player_layout(options.kind, client.width, client.height);
    const auto child = [&](const char* cls, const char* title, const scenario::Box& box) {
        sim::Window w;
        w.parent = handle;
        w.class_name = cls;
        w.title = title;
        w.x = box.x;
        w.y = box.y;
        w.width = box.width;
        w.height = box.height;
        w.follow_parent = false;  // the player lays its children out itself
        return desktop.add_window(w);
    };
    const auto render = child(classes.render, "Render", first.render);
    const auto bar = child(classes.bar, "Bar", first.bar);
    desktop.update_window(handle, [](sim::Window& w) { w.visible = true; });

    sim::Size laid_out{client.width, client.height};
    for (;;) {
        for (const auto& m : desktop.take_messages(handle))
            if (m.message == WM_CLOSE_MESSAGE) {
                desktop.remove_window(handle);
                return 0;
            }
        const auto state = desktop.read();
        const sim::Window* w = state.find(handle);
        if (!w) return 0;
        const Rect c = state.client_rect(*w);
        if (!w->iconic && !(sim::Size{c.right, c.bottom} == laid_out)) {
            laid_out = {c.right, c.bottom};
            const auto l = scenario::player_layout(options.kind, c.right, c.bottom);
            desktop.modify([&](sim::DesktopState& s) {
                for (const auto& [h, box] : {std::pair{render, l.render}, std::pair{bar, l.bar}})
                    if (sim::Window* cw = s.find(h)) {
                        cw->x = box.x;
                        cw->y = box.y;
                        cw->width = box.width;
                        cw->height = box.height;
                    }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
