// Alliance help and the screen-state checks against the scripted game.
#include <gtest/gtest.h>

#include "bot/bot.h"
#include "bot_support.h"
#include "core/errors.h"
#include "core/run_state.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;
using Events = std::vector<std::string>;



struct BotChecks : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });
};

TEST_F(BotChecks, StarterchecksWithNothingToCloseLooksTwiceAndTapsNothing) {
    SceneDevice device(bottest::game("city"));
    const double start = core::clock()->now();
    bot->starterchecks(device);
    EXPECT_EQ(device.events(), (Events{"shot", "shot"}));
    EXPECT_EQ(core::clock()->now(), start);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BotChecks, StarterchecksClosesBackThenLooksAgainForTheCloseButton) {
    SceneDevice device(bottest::game("news"));
    bot->starterchecks(device);
    EXPECT_EQ(device.events(), (Events{"shot", "tap @back", "screen popup", "shot", "tap @xclose", "screen city"}));
    // The tap's own 0.3 s, then 1.5 x 1.2 s before the second screenshot.
    const auto t = device.times();
    EXPECT_NEAR(t[3] - t[1], 2.1, 0.02);
}

TEST_F(BotChecks, StarterchecksStoppedAfterBackDoesNotLookAgain) {
    SceneDevice device(bottest::game("news"));
    device.stop_after("tap", 1);
    bot->starterchecks(device);
    EXPECT_EQ(device.count("shot"), 1);
    EXPECT_EQ(device.inputs().size(), 1u);
}

TEST_F(BotChecks, FoundChecksTapNothingOnceTheFlagIsSet) {
    for (const auto& [start, routine] :
         std::vector<std::pair<std::string, std::function<void(SceneDevice&)>>>{
             {"news", [&](SceneDevice& d) { bot->starterchecks(d); }},
             {"popup", [&](SceneDevice& d) { bot->starterchecks(d); }},
             {"city", [&](SceneDevice& d) { bot->alliancehelp(d); }}}) {
        core::stop_key.store(false);
        SceneDevice device(bottest::game(start));
        device.stop_after("shot", device.count("shot") + 1);
        routine(device);
        EXPECT_TRUE(device.inputs().empty()) << start;
    }
}

TEST_F(BotChecks, AlliancehelpLogsThenTapsTheHelpButtonWithoutWaiting) {
    SceneDevice device(bottest::game("city"));
    bot->alliancehelp(device);
    EXPECT_EQ(device.events(), (Events{"shot", "tap @help"}));
    EXPECT_EQ(log.lines(), (Events{"127.0.0.1:5701 - Pressing Help"}));

    SceneDevice bare(bottest::game("city_bare"));
    bot->alliancehelp(bare);
    EXPECT_EQ(bare.events(), (Events{"shot"}));
    EXPECT_EQ(log.count("Pressing Help"), 2);
}

TEST_F(BotChecks, MissingReferenceImageIsAnErrorOfTheRoutine) {
    std::filesystem::remove("images/xclose.png");
    SceneDevice device(bottest::game("city"));
    EXPECT_THROW(bot->starterchecks(device), core::OsError);
}

}  // namespace
