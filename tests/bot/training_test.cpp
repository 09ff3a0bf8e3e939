// Troop training and idle rewards against the scripted game.
#include <gtest/gtest.h>

#include <cstdio>

#include "bot/bot.h"
#include "bot_support.h"
#include "core/errors.h"
#include "core/run_state.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;
using Events = std::vector<std::string>;

struct BotTraining : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });
};

TEST_F(BotTraining, TrainsOnBothScreens) {
    // The barracks show both train buttons; the stable only the first, so the
    // routine closes it at (496, 170).
    struct Case {
        std::string name;
        std::function<void(sim::Scenario&)> change;
        Events inputs;
        int shots;
    };
    const std::vector<Case> cases{
        {"both screens", nullptr,
         {"tap 6 477", "tap 270 288", "tap @trainbutton", "tap @trainbutton2", "tap 6 477", "tap 270 343",
          "tap @trainbutton", "tap 496 170"},
         4},
        {"no train button on the first",
         [](sim::Scenario& g) { bottest::hide(g, "barracks", "trainbutton"); },
         {"tap 6 477", "tap 270 288", "tap 6 477", "tap 270 343", "tap @trainbutton", "tap 496 170"},
         3},
        {"no train button on the second",
         [](sim::Scenario& g) { bottest::hide(g, "stable", "trainbutton"); },
         {"tap 6 477", "tap 270 288", "tap @trainbutton", "tap @trainbutton2", "tap 6 477", "tap 270 343"},
         3},
    };
    for (const auto& c : cases) {
        auto game = bottest::game("city");
        if (c.change) c.change(game);
        SceneDevice device(game);
        bot->traintroops(device);
        EXPECT_EQ(device.inputs(), c.inputs) << c.name;
        EXPECT_EQ(device.count("shot"), c.shots) << c.name;
    }
    EXPECT_EQ(log.count("127.0.0.1:5701 - Checking if ready to train troops."), 3);
}

TEST_F(BotTraining, IdleRewardsTapTheEdgeAndSwipeUp) {
    SceneDevice device(bottest::game("city"));
    bot->collectidlerewards(device);
    const auto inputs = device.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], "tap 6 477");
    int x = 0, y = 0, x2 = 0, y2 = 0, ms = 0;
    ASSERT_EQ(std::sscanf(inputs[1].c_str(), "swipe %d %d %d %d %d", &x, &y, &x2, &y2, &ms), 5) << inputs[1];
    EXPECT_LE(std::abs(x - 161), 2);
    EXPECT_LE(std::abs(y - 644), 2);
    EXPECT_EQ((std::vector<int>{x2, y2, ms}), (std::vector<int>{161, 246, 1000}));
    EXPECT_EQ(device.screen(), "city");
    EXPECT_EQ(device.count("shot"), 0);
    EXPECT_EQ(log.lines(), (Events{"127.0.0.1:5701 - Collecting Idle Rewards."}));
}

TEST_F(BotTraining, MissingReferenceImageEndsTraining) {
    std::filesystem::remove("images/trainbutton.png");
    SceneDevice device(bottest::game("city"));
    EXPECT_THROW(bot->traintroops(device), core::OsError);
    EXPECT_EQ(device.inputs(), (Events{"tap 6 477", "tap 270 288"}));
}

struct BotTrainingStops : ::testing::TestWithParam<bottest::StopCase> {
    BotDir dir;
};

TEST_P(BotTrainingStops, ReturnAtOnce) {
    bottest::expect_stops_return_at_once(bottest::game(GetParam().start), GetParam().routine);
}

INSTANTIATE_TEST_SUITE_P(
    Routines, BotTrainingStops,
    ::testing::Values(
        bottest::StopCase{"traintroops", "city", [](bot::Bot& b, device::Device& d) { b.traintroops(d); }},
        bottest::StopCase{"collectidlerewards", "city",
                          [](bot::Bot& b, device::Device& d) { b.collectidlerewards(d); }}),
    bottest::stop_case_name);

}  // namespace
