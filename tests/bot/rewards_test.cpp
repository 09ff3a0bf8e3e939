// Rewards, alliance gifts, the VIP reward and alliance chests against the
// scripted game.
#include <gtest/gtest.h>

#include "bot/bot.h"
#include "bot_support.h"
#include "core/errors.h"
#include "core/run_state.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;
using Events = std::vector<std::string>;

struct BotRewards : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });
};

// Both claim loops press until the button is gone; the tabs and the back
// button come in their places.
TEST_F(BotRewards, CollectrewardsClaimsOnBothTabsAndLeaves) {
    SceneDevice device(bottest::game("city"));
    bot->collectrewards(device);
    EXPECT_EQ(device.inputs(), (Events{"tap @collectrewards", "tap 145 89", "tap @claimbutton", "tap @claimbutton",
                                       "tap 400 89", "tap @claimbutton", "tap @back"}));
    EXPECT_EQ(device.screen(), "city");
    EXPECT_EQ(log.lines(), (Events{"127.0.0.1:5701 - Checking if there's any rewards to be collected."}));
}

TEST_F(BotRewards, CollectrewardsWithoutItsButtonTapsNothing) {
    SceneDevice device(bottest::game("city_bare"));
    bot->collectrewards(device);
    EXPECT_EQ(device.events(), (Events{"shot"}));
    EXPECT_EQ(log.lines().size(), 1u);
}

// No count limit: a claim button that never goes keeps being pressed until Stop.
TEST_F(BotRewards, ClaimLoopRunsUntilTheButtonGoesOrStop) {
    auto game = bottest::game("city");
    bottest::lead(game, "rewards", "claimbutton", std::nullopt);
    SceneDevice device(game);
    device.stop_after_input(12);
    bot->collectrewards(device);
    const auto inputs = device.inputs();
    ASSERT_EQ(inputs.size(), 12u);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "tap @claimbutton"), 10);
}

TEST_F(BotRewards, AllianceGiftsPressClaimAllFourTimesAtOneCentre) {
    SceneDevice device(bottest::game("city"));
    bot->collectalliancegifts(device);
    // Four presses at one centre, without a new search in between.
    EXPECT_EQ(device.inputs(), (Events{"tap @alliance", "tap @chests", "tap 145 291", "tap @claimall",
                                       "tap @claimall", "tap @claimall", "tap @claimall", "tap 400 291", "tap 40 21",
                                       "tap 40 21"}));
    EXPECT_EQ(device.count("shot"), 4);
    EXPECT_EQ(device.screen(), "city");
    // Waits after the four presses: 1, 0.5, 0.5, 0.5 (each x 1.2, after the tap's 0.3 s).
    const auto events = device.events();
    const auto times = device.times();
    std::vector<double> after;
    for (size_t i = 0; i + 1 < events.size(); ++i)
        if (events[i] == "tap @claimall") after.push_back(times[i + 1] - times[i]);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_NEAR(after[0], 1.5, 0.02);
    EXPECT_NEAR(after[3], 0.9, 0.02);
}

TEST_F(BotRewards, AllianceGiftsEdgeCases) {
    {  // the alliance screen without chests: back after the first tap and its wait
        auto game = bottest::game("city");
        bottest::hide(game, "alliance", "chests");
        SceneDevice device(game);
        bot->collectalliancegifts(device);
        EXPECT_EQ(device.inputs(), (Events{"tap @alliance"}));
        EXPECT_EQ(device.count("shot"), 2);
    }
    {  // nothing to claim on either tab: the fixed taps still come
        auto game = bottest::game("city");
        bottest::hide(game, "gifts", "claimall");
        SceneDevice device(game);
        bot->collectalliancegifts(device);
        EXPECT_EQ(device.inputs(),
                  (Events{"tap @alliance", "tap @chests", "tap 145 291", "tap 400 291", "tap 40 21", "tap 40 21"}));
    }
    {  // no alliance button
        SceneDevice device(bottest::game("city_bare"));
        bot->collectalliancegifts(device);
        EXPECT_EQ(device.events(), (Events{"shot"}));
    }
}

TEST_F(BotRewards, VipFromTheCityAndFromTheMap) {
    for (const auto& [start, first] : std::vector<std::pair<std::string, Events>>{
             {"city", {}}, {"map", {"tap 480 901"}}}) {
        SceneDevice device(bottest::game(start));
        bot->collectviprewards(device);
        Events expected = first;
        for (const auto& tap : {"tap 40 141", "tap 470 114", "tap 470 114", "tap 470 114"}) expected.push_back(tap);
        expected.push_back("tap @back");
        EXPECT_EQ(device.inputs(), expected) << start;
        EXPECT_EQ(device.screen(), "city") << start;
    }
    EXPECT_EQ(log.count(" - Collecting VIP Daily Rewards."), 2);
}

TEST_F(BotRewards, AllianceChestsClaimThenGoBackTwice) {
    auto game = bottest::game("alliance_chests");
    SceneDevice device(game);
    bot->getalliancechests(device);
    EXPECT_EQ(device.inputs(), (Events{"tap 400 906", "tap 430 506", "tap 140 301", "tap 270 906", "tap 270 906",
                                       "tap 400 301", "tap @claimbutton2", "tap @claimbutton2", "tap @back",
                                       "tap @back"}));
    EXPECT_EQ(device.screen(), "city");
    EXPECT_EQ(device.events().front(), "tap 400 906");  // no screenshot before the first tap
    EXPECT_EQ(log.lines(), (Events{"127.0.0.1:5701 - Checking for Alliance Chests to collect..."}));
}

TEST_F(BotRewards, AllianceChestsStoppedInTheClaimLoopTapNothingMore) {
    auto game = bottest::game("alliance_chests");
    bottest::lead(game, "alliance_chests", "claimbutton2", std::nullopt);
    SceneDevice device(game);
    device.stop_after_input(9);  // the third claim
    bot->getalliancechests(device);
    EXPECT_EQ(device.inputs().size(), 9u);
    const auto events = device.events();
    const auto last_input = std::find_if(events.rbegin(), events.rend(), bottest::is_input);
    EXPECT_LE(std::count(events.rbegin(), last_input, "shot"), 2);
}

struct BotRewardStops : ::testing::TestWithParam<bottest::StopCase> {
    BotDir dir;
};

TEST_P(BotRewardStops, ReturnAtOnce) {
    bottest::expect_stops_return_at_once(bottest::game(GetParam().start), GetParam().routine);
}

INSTANTIATE_TEST_SUITE_P(
    Routines, BotRewardStops,
    ::testing::Values(
        bottest::StopCase{"collectrewards", "city", [](bot::Bot& b, device::Device& d) { b.collectrewards(d); }},
        bottest::StopCase{"collectalliancegifts", "city",
                          [](bot::Bot& b, device::Device& d) { b.collectalliancegifts(d); }},
        bottest::StopCase{"collectviprewards", "map", [](bot::Bot& b, device::Device& d) { b.collectviprewards(d); }},
        bottest::StopCase{"getalliancechests", "alliance_chests",
                          [](bot::Bot& b, device::Device& d) { b.getalliancechests(d); }}),
    bottest::stop_case_name);

TEST_F(BotRewards, MissingReferenceImageEndsTheRoutineWithAnError) {
    std::filesystem::remove("images/claimbutton.png");
    SceneDevice device(bottest::game("city"));
    try {
        bot->collectrewards(device);
        FAIL() << "no error";
    } catch (const core::OsError& e) {
        EXPECT_NE(std::string(e.what()).find("claimbutton.png"), std::string::npos);
    }
    EXPECT_EQ(device.inputs().size(), 2u);
}

}  // namespace
