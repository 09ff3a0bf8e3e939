// The per-emulator cycle: the options read once per thread start, then the
// switched-on routines in a fixed order, a gathering pass and the
// end-of-cycle sleep, repeated until the stop flag is set.
#include "bot/bot.h"
#include "core/console.h"
#include "core/json_text.h"
#include "core/run_state.h"
#include "core/store.h"

namespace bot {

using core::say;

std::vector<int> gather_tiles(const core::EmulatorOptions& options) {
    std::vector<int> tiles;
    if (options.breadoption == 1) tiles.push_back(kFoodTileX);
    if (options.woodoption == 1) tiles.push_back(kWoodTileX);
    if (options.stoneoption == 1) tiles.push_back(kHerbTileX);
    return tiles;
}

core::EmulatorOptions Bot::grabcoordinates(const std::string& serial) const {
    auto db = core::EmulatorStore::open(core::STORE_FILE);
    const auto found = db->search(core::where("name", serial));
    std::string listing = "[";
    for (size_t i = 0; i < found.size(); ++i) listing += (i ? ", " : "") + core::dump_json_text(found[i].record);
    say(listing + "]");
    if (found.empty()) return {};
    return core::read_options(found.front().record);
}

void Bot::startbtn2(const std::string& serial, const device::DevicePtr& device_ptr) {
    device::Device& device = *device_ptr;
    // Shared with the cool-down thread, which may outlive this one.
    const auto attackingbarbs = std::make_shared<Event>();
    const auto finisheddarklings = std::make_shared<Event>();
    int vipdone = 0;
    say("inside btn2");

    const auto options = grabcoordinates(serial);
    const auto gatherlist = gather_tiles(options);
    size_t gathering = 0;
    const std::string name = device.serial();
    activity(name + " Started...");

    const auto stop = [] { return core::stop_requested(); };
    while (!stop()) {
        if (stop()) return;
        starterchecks(device);
        if (stop()) return;

        if (options.alliancehelps == 1) alliancehelp(device);
        if (stop()) return;

        say("before beasts");
        if (options.darklings == 1 && !finisheddarklings->is_set() && !attackingbarbs->is_set()) {
            activity(name + " - Spending Stamina / Attacking Monsters");
            darklings(device, options.darklingslevel, options.darklings, attackingbarbs, finisheddarklings,
                      options.zombietype);
        }
        if (stop()) return;
        starterchecks(device);
        if (stop()) return;

        say("printing before gathering");
        if (!gatherlist.empty() && gather(device, options, *finisheddarklings, gatherlist, gathering)) return;

        if (stop()) return;
        starterchecks(device);

        if (options.collectvip == 1 && vipdone == 0) {
            collectviprewards(device);
            vipdone += 1;
            starterchecks(device);
        }

        if (stop()) return;
        if (options.traintroops == 1) {
            say("before training troops");
            traintroops(device);
            starterchecks(device);
        }

        if (stop()) return;
        if (options.cityrss == 1) {
            say("before collect idle rss");
            collectidlerewards(device);
            starterchecks(device);
        }

        if (stop()) return;
        if (options.alliancegifts == 1) {
            say("before alliancegifts");
            collectalliancegifts(device);
            starterchecks(device);
        }

        if (stop()) return;
        if (options.bountymissions == 1) collectrewards(device);

        if (stop()) return;
        starterchecks(device);

        activity(name + " - Sleeping " + std::to_string(options.wait) + " minutes before next cycle...");
        if (stopped(core::wait(options.wait * 60.0))) return;
    }
}

bool Bot::gather(device::Device& device, const core::EmulatorOptions& options, const Event& finisheddarklings,
                 const std::vector<int>& gatherlist, size_t& gathering) {
    const auto stop = [] { return core::stop_requested(); };
    const auto tap_wait = [&](int x, int y, double seconds) {
        tap(x, y, device);
        return stopped(core::wait(seconds));
    };
    const std::string name = device.serial();

    activity(name + " - Gathering");
    if (stop()) return true;
    if (const auto city = search(device, "insidecity.png")) {
        if (stop()) return true;
        if (tap_wait(city->x, city->y, 2)) return true;
    }

    say("before marches check");
    const auto marches = getmarches(device);
    if (stop()) return true;
    int total = marches.totalmarches;
    // One march stays free for hunting while hunting may run.
    if (options.darklings == 1 && !finisheddarklings.is_set()) total -= 1;
    if (!(marches.marches < total)) {
        activity(name + " - Didn't have enough marches to Gather");
        return false;
    }

    if (stop()) return true;
    if (tap_wait(40, 761, 1.2)) return true;
    if (tap_wait(270, 479, 0.5)) return true;
    const int tile_x = gatherlist[gathering];
    gathering = (gathering + 1) % gatherlist.size();
    if (tap_wait(tile_x, 616, 0.4)) return true;
    if (tap_wait(342, 692, 0.4)) return true;

    int counter = 0;
    while (!stop()) {
        if (counter == 10) {
            tap_wait(268, 298, 1.5);
            break;
        }
        say("before search");
        const auto search_button = search(device, "searchbutton.png");
        say("search button 1 check");
        if (!search_button) continue;
        if (stop()) return true;
        if (tap_wait(search_button->x, search_button->y, 2)) break;
        say("clicked search button");

        const auto again = search(device, "searchbutton.png");
        say("search button 2 check");
        if (again) {
            if (stop()) return true;
            if (tap_wait(72, 691, 0.5)) break;
            ++counter;
            continue;
        }

        say("before gather button");
        const auto gather_button = search(device, "gatherbutton.png");
        if (!gather_button) continue;
        if (stop()) return true;
        say("inside gather button");
        if (tap_wait(gather_button->x, gather_button->y, 1)) break;

        const auto depart = search(device, "departbutton2.png");
        if (!depart) continue;
        if (stop()) return true;
        tap_wait(depart->x, depart->y, 1);
        break;
    }

    if (tap_wait(485, 901, 1.5)) return true;
    return false;
}

}  // namespace bot
