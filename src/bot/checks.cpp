// Alliance help and the screen-state checks: one or two buttons looked for on
// the current screen and pressed when they show.
#include "bot/bot.h"
#include "core/run_state.h"

namespace bot {

void Bot::alliancehelp(device::Device& device) {
    activity(device.serial() + " - Pressing Help");
    const auto help = search(device, "help.png");
    if (!help || core::stop_requested()) return;
    tap(help->x, help->y, device);
}

void Bot::starterchecks(device::Device& device) {
    if (const auto back = search(device, "back.png")) {
        if (core::stop_requested()) return;
        tap(back->x, back->y, device);
        if (stopped(core::wait(1.5))) return;
    }
    if (const auto close = search(device, "xclose.png")) {
        if (core::stop_requested()) return;
        tap(close->x, close->y, device);
        core::wait(1.5);
    }
}

void Bot::outsidechecks(device::Device& device) {
    if (const auto outside = search(device, "outsidecheck.png")) {
        if (core::stop_requested()) return;
        tap(outside->x, outside->y, device);
        core::wait(2);
    }
}

}  // namespace bot
