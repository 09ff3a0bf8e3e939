// Troop training and idle rewards.

#include "bot/bot.h"
#include "core/console.h"
#include "core/run_state.h"

namespace bot {
namespace {

bool tap_wait(int x, int y, double seconds, device::Device& device) {
    Bot::tap(x, y, device);
    return stopped(core::wait(seconds));
}

void print_result(const std::optional<cv::Point>& found) {
    if (found)
        core::say("(" + std::to_string(found->x) + ", " + std::to_string(found->y) + ")");
    else
        core::say("None");
}

}  // namespace

void Bot::traintroops(device::Device& device) {
    activity(device.serial() + " - Checking if ready to train troops.");
    const auto train_search = [&](const char* file) {
        const auto found = search(device, file);
        print_result(found);
        return found;
    };
    // Two training screens, each opened from the side panel.
    const int entries[] = {288, 343};
    for (size_t i = 0; i < 2; ++i) {
        if (tap_wait(6, 477, 1, device)) return;
        if (tap_wait(270, entries[i], 1, device)) return;
        const auto train = train_search("trainbutton.png");
        if (!train) {
            if (i == 0) continue;
            return;
        }
        if (core::stop_requested()) return;
        if (tap_wait(train->x, train->y, 1, device)) return;
        if (const auto second = train_search("trainbutton2.png")) {
            if (core::stop_requested()) return;
            if (tap_wait(second->x, second->y, 1, device)) return;
        } else {
            if (tap_wait(496, 170, 0.7, device)) return;
        }
    }
}

void Bot::collectidlerewards(device::Device& device) {
    activity(device.serial() + " - Collecting Idle Rewards.");
    if (tap_wait(6, 477, 0.5, device)) return;
    swipe(161, 644, 161, 246, 1000, device);
    core::wait(1);
}

}  // namespace bot
