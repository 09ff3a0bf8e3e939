// Monster hunting, and the one-hour cool-down when stamina runs short.
#include <ctime>

#include "bot/bot.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/run_state.h"

namespace bot {
namespace {

bool tap_wait(int x, int y, double seconds, device::Device& device) {
    Bot::tap(x, y, device);
    return stopped(core::wait(seconds));
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

int monster_tile_x(const std::string& zombietype) {
    if (zombietype == "Lumber") return 270;
    if (zombietype == "Herb") return 440;
    return 90;
}

void Bot::darklings(device::Device& device, int darklingslvl, int barbs,
                    const std::shared_ptr<Event>& attackingbarbs, const std::shared_ptr<Event>& finisheddarklings,
                    const std::string& zombietype) {
    const int stamina = getap(device);
    const int tile_x = monster_tile_x(zombietype);
    core::say(std::to_string(kRequiredStamina) + "\n" + std::to_string(stamina) + "\n" + std::to_string(barbs));

    if (stamina < kRequiredStamina) {
        activity(local_time_text() + " " + device.serial() + " - Not enough Stamina to hunt Monsters. (10 Needed)");
        finisheddarklings->set();
        auto cooldown = core::spawn_thread("cool-down " + device.serial(),
                                           [finisheddarklings] { darklingsleep(finisheddarklings); });
        core::threads().append(cooldown);
        return;
    }

    if (const auto city = locate(device, "insidecity.png")) {
        if (core::stop_requested()) return;
        if (tap_wait(city->x, city->y, 3, device)) return;
    }

    const auto marches = getmarches(device);
    if (marches.marches >= marches.totalmarches) {
        activity(device.serial() + " - Not enough available marches to hunt...");
        tap(480, 906, device);
        core::wait(2);
        return;
    }

    if (tap_wait(40, 761, 1.5, device)) return;
    if (tap_wait(113, 476, 0.5, device)) return;
    if (tap_wait(tile_x, 584, 0.5, device)) return;
    if (darklingslvl == 0) {
        if (tap_wait(343, 693, 0.5, device)) return;
    } else {
        if (tap_wait(104, 693, 0.5, device)) return;
        if (const auto more = locate(device, "morebutton.png")) {
            if (core::stop_requested()) return;
            // The level starts at 1: level n takes n - 1 presses.
            for (int counter = 1; counter < darklingslvl; ++counter) {
                tap(more->x, more->y, device);
                if (stopped(core::wait(0.5))) break;
            }
        }
    }

    const auto search_button = locate(device, "searchbutton.png");
    if (!search_button || core::stop_requested()) return;
    if (tap_wait(search_button->x, search_button->y, 2, device)) return;
    const auto attack = locate(device, "attackbutton.png");
    if (!attack || core::stop_requested()) return;
    if (tap_wait(attack->x, attack->y, 1.5, device)) return;
    const auto depart = locate(device, "departbutton.png");
    if (!depart || core::stop_requested()) return;
    if (tap_wait(depart->x, depart->y, 1, device)) return;
    tap(480, 906, device);
    core::wait(2);
}

void Bot::darklingsleep(const std::shared_ptr<Event>& finisheddarklings) {
    auto clock = core::clock();
    const double start = clock->now();
    while (!core::stop_requested()) {
        if (clock->now() - start >= kCooldownSeconds) break;
        clock->sleep(0.01);
    }
    finisheddarklings->clear();
}

}  // namespace bot
