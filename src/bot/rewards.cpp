// Rewards, alliance gifts, the VIP reward and alliance chests: fixed walks
// through the game's screens that return as soon as the run is to stop.
#include "bot/bot.h"
#include "core/run_state.h"

namespace bot {
namespace {

// Tap, then wait; answers true when the routine is to return.
bool tap_wait(int x, int y, double seconds, device::Device& device) {
    Bot::tap(x, y, device);
    return stopped(core::wait(seconds));
}

}  // namespace

void Bot::collectrewards(device::Device& device) {
    activity(device.serial() + " - Checking if there's any rewards to be collected.");
    const auto button = search(device, "collectrewards.png");
    if (!button || core::stop_requested()) return;
    if (tap_wait(button->x, button->y, 1.5, device)) return;
    for (const int tab_x : {145, 400}) {
        if (tap_wait(tab_x, 89, 0.5, device)) return;
        // No count limit: a claim button that stays keeps being pressed.
        while (const auto claim = search(device, "claimbutton.png")) {
            if (core::stop_requested()) return;
            if (tap_wait(claim->x, claim->y, 0.5, device)) return;
        }
    }
    const auto back = search(device, "back.png");
    if (!back || core::stop_requested()) return;
    tap_wait(back->x, back->y, 1, device);
}

void Bot::collectalliancegifts(device::Device& device) {
    activity(device.serial() + " - Checking if there's any Alliance Gifts to collect.");
    const auto alliance = search(device, "alliance.png");
    if (!alliance || core::stop_requested()) return;
    if (tap_wait(alliance->x, alliance->y, 1.5, device)) return;
    const auto chests = search(device, "chests.png");
    if (!chests || core::stop_requested()) return;
    if (tap_wait(chests->x, chests->y, 1, device)) return;
    for (const auto& [tab_x, after_tab] : {std::pair{145, 0.5}, std::pair{400, 0.7}}) {
        if (tap_wait(tab_x, 291, after_tab, device)) return;
        if (const auto claim = search(device, "claimall.png")) {
            if (core::stop_requested()) return;
            // Four presses at the one centre, without looking again.
            for (const double pause : {1.0, 0.5, 0.5, 0.5})
                if (tap_wait(claim->x, claim->y, pause, device)) return;
        }
    }
    if (tap_wait(40, 21, 0.7, device)) return;
    tap_wait(40, 21, 0.7, device);
}

void Bot::collectviprewards(device::Device& device) {
    activity(device.serial() + " - Collecting VIP Daily Rewards.");
    if (!search(device, "insidecity.png"))
        if (tap_wait(480, 901, 1.5, device)) return;
    if (tap_wait(40, 141, 1.5, device)) return;
    if (tap_wait(470, 114, 1.5, device)) return;
    if (tap_wait(470, 114, 0.5, device)) return;
    if (tap_wait(470, 114, 0.5, device)) return;
    const auto back = search(device, "back.png");
    if (!back || core::stop_requested()) return;
    tap_wait(back->x, back->y, 1, device);
}

void Bot::getalliancechests(device::Device& device) {
    activity(device.serial() + " - Checking for Alliance Chests to collect...");
    if (tap_wait(400, 906, 2, device)) return;
    if (tap_wait(430, 506, 1, device)) return;
    if (tap_wait(140, 301, 0.8, device)) return;
    if (tap_wait(270, 906, 2, device)) return;
    if (tap_wait(270, 906, 1, device)) return;
    if (tap_wait(400, 301, 1, device)) return;
    // A stop here only ends the loop; the found checks below tap nothing more.
    while (!core::stop_requested()) {
        const auto claim = search(device, "claimbutton2.png");
        if (!claim) break;
        if (core::stop_requested()) return;
        tap(claim->x, claim->y, device);
        core::wait(0.3);
    }
    if (const auto back = search(device, "back.png")) {
        if (core::stop_requested()) return;
        if (tap_wait(back->x, back->y, 0.5, device)) return;
    }
    const auto back = search(device, "back.png");
    if (!back || core::stop_requested()) return;
    tap_wait(back->x, back->y, 1.5, device);
}

}  // namespace bot
