// The per-emulator cycle against the scripted game, in this process.
#include <gtest/gtest.h>

#include "bot/bot.h"
#include "bot_support.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;
using Events = std::vector<std::string>;

const std::string kSerial = "127.0.0.1:5701";

struct BotCycle : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });

    // Runs the cycle on this thread until the n-th end-of-cycle sleep.
    void run_cycles(SceneDevice& device, int cycles) {
        auto sleeps = std::make_shared<int>(0);
        log.on_line = [sleeps, cycles](const std::string& line) {
            if (line.find(" - Sleeping ") != std::string::npos && ++*sleeps == cycles) core::stop_key.store(true);
        };
        bot->startbtn2(kSerial, std::shared_ptr<device::Device>(&device, [](device::Device*) {}));
    }
    std::vector<std::string> routine_lines() const {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.find("Stamina: ") == std::string::npos && l.find("Marches currently") == std::string::npos)
                out.push_back(l);
        return out;
    }
};

TEST_F(BotCycle, OneWholeCycleWithEverySwitchOn) {
    bottest::store_all_switches_on(kSerial);
    SceneDevice device(bottest::game("news"));
    run_cycles(device, 1);
    EXPECT_EQ(bottest::plain_swipes(device.inputs()), bottest::one_cycle_with_everything());
    const std::string s = kSerial;
    EXPECT_EQ(routine_lines(), (Events{s + " Started...", s + " - Pressing Help",
                                       s + " - Spending Stamina / Attacking Monsters", s + " - Gathering",
                                       s + " - Collecting VIP Daily Rewards.",
                                       s + " - Checking if ready to train troops.", s + " - Collecting Idle Rewards.",
                                       s + " - Checking if there's any Alliance Gifts to collect.",
                                       s + " - Checking if there's any rewards to be collected.",
                                       s + " - Sleeping 0 minutes before next cycle..."}));
    EXPECT_EQ(device.screen(), "city");
}

// The VIP reward comes in the first cycle only; with two gather switches the
// passes take food and wood in turn; a sleep of 0 minutes starts the next
// cycle at once.
TEST_F(BotCycle, VipOnceAndGatheringInTurn) {
    bottest::store_record(kSerial, {{"breadoption", 1}, {"woodoption", 1}, {"collectvip", 1}});
    SceneDevice device(bottest::game("city"));
    run_cycles(device, 3);
    EXPECT_EQ(log.count(" - Collecting VIP Daily Rewards."), 1);
    EXPECT_EQ(log.count(" - Gathering"), 3);
    std::vector<std::string> tiles;
    for (const auto& e : device.inputs())
        if (e.size() > 4 && e.substr(e.size() - 4) == " 616") tiles.push_back(e);
    EXPECT_EQ(tiles, (Events{"tap 90 616", "tap 264 616", "tap 90 616"}));
    EXPECT_EQ(log.count(" - Sleeping 0 minutes before next cycle..."), 3);
}

TEST_F(BotCycle, NothingSwitchedOnOnlyChecksTheScreen) {
    // No record at all: every option 0.
    SceneDevice device(bottest::game("news"));
    run_cycles(device, 2);
    EXPECT_EQ(routine_lines(), (Events{kSerial + " Started...", kSerial + " - Sleeping 0 minutes before next cycle...",
                                       kSerial + " - Sleeping 0 minutes before next cycle..."}));
    EXPECT_EQ(device.inputs(), (Events{"tap @back", "tap @xclose"}));
    // Four screen-state checks per cycle, two searches each.
    EXPECT_EQ(device.count("shot"), 16);
    EXPECT_EQ(log.count("Marches currently"), 0);
}

TEST_F(BotCycle, StopBeforeTheThreadRunsEndsAfterItsFirstLine) {
    core::stop_key.store(true);
    SceneDevice device(bottest::game("news"));
    bot->startbtn2(kSerial, std::shared_ptr<device::Device>(&device, [](device::Device*) {}));
    EXPECT_EQ(log.lines(), (Events{kSerial + " Started..."}));
    EXPECT_TRUE(device.events().empty());
}

TEST_F(BotCycle, OptionsFromTheStore) {
    EXPECT_EQ(bot->grabcoordinates("nobody").zombietype, "Grain");
    EXPECT_EQ(bot->grabcoordinates("nobody").wait, 0);

    bottest::store_record("fresh", {});
    EXPECT_EQ(bot->grabcoordinates("fresh").zombietype, "Grain");  // "Load Emulators" stores no kind

    auto record = core::new_emulator_record("legacy");
    record["darklingslevel"] = "7";  // the legacy window writes the level as text
    record["zombietype"] = "Herb";
    record["wait"] = 5;
    core::EmulatorStore::open(core::STORE_FILE)->insert(record);
    const auto o = bot->grabcoordinates("legacy");
    EXPECT_EQ(o.darklingslevel, 7);
    EXPECT_EQ(o.zombietype, "Herb");
    EXPECT_EQ(o.wait, 5);

    // The first record of a serial counts.
    bottest::store_record("legacy", {{"wait", 9}});
    EXPECT_EQ(bot->grabcoordinates("legacy").wait, 5);

    record = core::new_emulator_record("broken");
    record["wait"] = "soon";
    core::EmulatorStore::open(core::STORE_FILE)->insert(record);
    EXPECT_THROW(bot->grabcoordinates("broken"), core::RuntimeError);

    EXPECT_EQ(bot::gather_tiles(bot->grabcoordinates("nobody")), std::vector<int>{});
    core::EmulatorOptions all;
    all.breadoption = all.woodoption = all.stoneoption = 1;
    EXPECT_EQ(bot::gather_tiles(all), (std::vector<int>{90, 264, 435}));
}

// One gathering pass at a time, through the pass itself.
struct BotGathering : BotCycle {
    bot::Event cooldown;
    std::vector<int> tiles{90, 264, 435};
    size_t next = 0;

    bool pass(SceneDevice& device, int darklings) {
        core::EmulatorOptions options;
        options.darklings = darklings;
        return bot->gather(device, options, cooldown, tiles, next);
    }
};

// One march stays free for hunting while hunting may run.
TEST_F(BotGathering, ReservesAMarchForHunting) {
    struct Case {
        std::string marches;
        int darklings;
        bool cooldown;
        bool gathers;
    };
    for (const auto& c : std::vector<Case>{{"0/1", 1, false, false},
                                           {"0/1", 1, true, true},
                                           {"0/1", 0, false, true},
                                           {"3/4", 1, false, false},
                                           {"2/4", 1, false, true},
                                           {"4/4", 0, false, false}}) {
        SCOPED_TRACE(c.marches + " hunting " + std::to_string(c.darklings) + (c.cooldown ? " cooling down" : ""));
        auto game = bottest::game("city");
        game.screens.at("map").marches = c.marches;
        SceneDevice device(game);
        c.cooldown ? cooldown.set() : cooldown.clear();
        const size_t before = next;
        const int short_lines = log.count(" - Didn't have enough marches to Gather");
        EXPECT_FALSE(pass(device, c.darklings));
        if (c.gathers) {
            EXPECT_EQ(device.inputs().back(), "tap 485 901");
            EXPECT_EQ(next, (before + 1) % 3);
        } else {
            // No march: the pass ends after the marches reading, the turn not taken.
            EXPECT_EQ(device.inputs(), (Events{"tap @insidecity"}));
            EXPECT_EQ(log.count(" - Didn't have enough marches to Gather"), short_lines + 1);
            EXPECT_EQ(next, before);
        }
    }
}

TEST_F(BotGathering, PassesTakeFoodWoodAndHerbsInTurn) {
    Events tiles;
    for (int pass_no = 0; pass_no < 4; ++pass_no) {
        SceneDevice device(bottest::game("map"));
        EXPECT_FALSE(pass(device, 0));
        tiles.push_back(device.inputs().at(2));
    }
    EXPECT_EQ(tiles, (Events{"tap 90 616", "tap 264 616", "tap 435 616", "tap 90 616"}));
}

TEST_F(BotGathering, GivesUpAfterTenSearchesThatStillShowTheButton) {
    auto game = bottest::game("map");
    bottest::lead(game, "gather", "searchbutton", std::nullopt);
    SceneDevice device(game);
    EXPECT_FALSE(pass(device, 0));
    Events expected{"tap 40 761", "tap 270 479", "tap 90 616", "tap 342 692"};
    for (int i = 0; i < 10; ++i) {
        expected.push_back("tap @searchbutton");
        expected.push_back("tap 72 691");
    }
    expected.push_back("tap 268 298");
    expected.push_back("tap 485 901");
    EXPECT_EQ(device.inputs(), expected);
}

TEST_F(BotGathering, SearchWithoutResultRepeatsUntilStopThenStillLeavesTheSearch) {
    auto game = bottest::game("map");
    bottest::hide(game, "gather", "searchbutton");
    SceneDevice device(game);
    device.stop_after("shot", 8);  // marches, then searches that find nothing
    EXPECT_TRUE(pass(device, 0));
    EXPECT_EQ(device.inputs(), (Events{"tap 40 761", "tap 270 479", "tap 90 616", "tap 342 692", "tap 485 901"}));
    EXPECT_EQ(device.count("shot"), 8);
}

TEST_F(BotGathering, StopDuringASearchLoopWaitLeavesTheLoopThenEnds) {
    SceneDevice device(bottest::game("map"));
    device.stop_after_input(5);  // the search button
    EXPECT_TRUE(pass(device, 0));
    EXPECT_EQ(device.inputs(),
              (Events{"tap 40 761", "tap 270 479", "tap 90 616", "tap 342 692", "tap @searchbutton", "tap 485 901"}));
}

TEST_F(BotGathering, StopsAtTheFixedTapsEndThePass) {
    for (int k = 1; k <= 4; ++k) {
        core::stop_key.store(false);
        SceneDevice device(bottest::game("map"));
        device.stop_after_input(k);
        EXPECT_TRUE(pass(device, 0));
        EXPECT_EQ(device.inputs().size(), static_cast<size_t>(k));
    }
}

}  // namespace
