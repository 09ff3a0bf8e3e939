// The pace of the routines on the test clock: every event of a run with the
// time since the event before it, against the waits the routines are built
// with. A tap or swipe takes its own 0.3 s; wait(n) takes 1.2 x n seconds.
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "bot/bot.h"
#include "bot_support.h"
#include "core/clock.h"
#include "core/run_state.h"
#include "core/store.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;

const std::string kSerial = "127.0.0.1:5701";

// One event of a run and the wait that follows it (0 for a screenshot, and
// for a tap that only takes its own pause). "return" is the routine's end.
struct Step {
    std::string event;
    double wait = 0;
};

const Step kShot{"shot"};

double pause_of(const std::string& event) { return bottest::is_input(event) && event != "return" ? 0.3 : 0.0; }

std::string gap_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// "event +gap" for every step, the gap being what the step before it takes.
std::vector<std::string> expected_timeline(const std::vector<Step>& steps) {
    std::vector<std::string> out;
    for (size_t i = 0; i < steps.size(); ++i) {
        const double gap = i == 0 ? 0.0 : pause_of(steps[i - 1].event) + 1.2 * steps[i - 1].wait;
        out.push_back(steps[i].event + " +" + gap_text(gap));
    }
    return out;
}

// The device's events (screen changes left out, a swipe as "swipe") and the
// end of the run at `end`, in the same form. A gap within 15 ms of the
// expected one prints as expected: the waits poll every 10 ms.
std::vector<std::string> actual_timeline(const SceneDevice& device, double start, double end,
                                         const std::vector<std::string>& expected) {
    std::vector<std::string> events;
    std::vector<double> times;
    const auto all = device.events();
    const auto at = device.times();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind("screen ", 0) == 0) continue;
        events.push_back(all[i].rfind("swipe", 0) == 0 ? "swipe" : all[i]);
        times.push_back(at[i]);
    }
    events.push_back("return");
    times.push_back(end);

    std::vector<std::string> out;
    double before = start;
    for (size_t i = 0; i < events.size(); ++i) {
        const double gap = i == 0 ? 0.0 : times[i] - before;
        std::string text = gap_text(gap);
        if (i < expected.size()) {
            const std::string want = expected[i].substr(expected[i].rfind('+') + 1);
            if (std::abs(gap - std::stod(want)) <= 0.015) text = want;
        }
        out.push_back(events[i] + " +" + text);
        before = times[i];
    }
    return out;
}

struct BotTiming : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });

    // Runs `routine` and compares its timeline with `steps` (ending in "return").
    void expect_timeline(SceneDevice& device, const std::function<void()>& routine, const std::vector<Step>& steps) {
        const double start = core::clock()->now();
        routine();
        const auto expected = expected_timeline(steps);
        const auto actual = actual_timeline(device, start, core::clock()->now(), expected);
        size_t same = 0;
        while (same < actual.size() && same < expected.size() && actual[same] == expected[same]) ++same;
        EXPECT_EQ(actual, expected) << "first difference at step " << same << ": "
                                    << (same < actual.size() ? actual[same] : "(none)") << " instead of "
                                    << (same < expected.size() ? expected[same] : "(none)");
    }

    // The cycle on this thread until the n-th end-of-cycle sleep line.
    void run_cycles(SceneDevice& device, int cycles) {
        auto sleeps = std::make_shared<int>(0);
        log.on_line = [sleeps, cycles](const std::string& line) {
            if (line.find(" - Sleeping ") != std::string::npos && ++*sleeps == cycles) core::stop_key.store(true);
        };
        bot->startbtn2(kSerial, std::shared_ptr<device::Device>(&device, [](device::Device*) {}));
    }
};

// Two screenshots of a screen-state check that finds nothing.
void add_idle_checks(std::vector<Step>& steps) {
    steps.push_back(kShot);
    steps.push_back(kShot);
}

TEST_F(BotTiming, OneWholeCycleWithEverySwitchOn) {
    bottest::store_all_switches_on(kSerial);
    SceneDevice device(bottest::game("news"));
    std::vector<Step> steps{
        // screen-state checks: back, then the close button
        kShot, {"tap @back", 1.5}, kShot, {"tap @xclose", 1.5},
        // alliance help: no wait beyond the tap
        kShot, {"tap @help"},
        // hunting: stamina, the city button, marches, level 3 of "Lumber"
        kShot, kShot, {"tap @insidecity", 3}, kShot, {"tap 40 761", 1.5}, {"tap 113 476", 0.5},
        {"tap 270 584", 0.5}, {"tap 104 693", 0.5}, kShot, {"tap @morebutton", 0.5}, {"tap @morebutton", 0.5},
        kShot, {"tap @searchbutton", 2}, kShot, {"tap @attackbutton", 1.5}, kShot, {"tap @departbutton", 1},
        {"tap 480 906", 2}};
    add_idle_checks(steps);
    // gathering: the city button, marches, the fixed taps, the search loop
    for (const Step& s : std::vector<Step>{kShot, {"tap @insidecity", 2}, kShot, {"tap 40 761", 1.2},
                                           {"tap 270 479", 0.5}, {"tap 90 616", 0.4}, {"tap 342 692", 0.4}, kShot,
                                           {"tap @searchbutton", 2}, kShot, kShot, {"tap @gatherbutton", 1}, kShot,
                                           {"tap @departbutton2", 1}, {"tap 485 901", 1.5}})
        steps.push_back(s);
    add_idle_checks(steps);
    // VIP from the city
    for (const Step& s : std::vector<Step>{kShot, {"tap 40 141", 1.5}, {"tap 470 114", 1.5}, {"tap 470 114", 0.5},
                                           {"tap 470 114", 0.5}, kShot, {"tap @back", 1}})
        steps.push_back(s);
    add_idle_checks(steps);
    // training: both train buttons in the barracks, only the first in the stable
    for (const Step& s : std::vector<Step>{{"tap 6 477", 1}, {"tap 270 288", 1}, kShot, {"tap @trainbutton", 1},
                                           kShot, {"tap @trainbutton2", 1}, {"tap 6 477", 1}, {"tap 270 343", 1},
                                           kShot, {"tap @trainbutton", 1}, kShot, {"tap 496 170", 0.7}})
        steps.push_back(s);
    add_idle_checks(steps);
    // idle rewards
    steps.push_back({"tap 6 477", 0.5});
    steps.push_back({"swipe", 1});
    add_idle_checks(steps);
    // alliance gifts: four presses on the first tab, nothing on the second
    for (const Step& s : std::vector<Step>{kShot, {"tap @alliance", 1.5}, kShot, {"tap @chests", 1},
                                           {"tap 145 291", 0.5}, kShot, {"tap @claimall", 1}, {"tap @claimall", 0.5},
                                           {"tap @claimall", 0.5}, {"tap @claimall", 0.5}, {"tap 400 291", 0.7},
                                           kShot, {"tap 40 21", 0.7}, {"tap 40 21", 0.7}})
        steps.push_back(s);
    add_idle_checks(steps);
    // rewards: two claims on the first tab, one on the second, then back
    for (const Step& s : std::vector<Step>{kShot, {"tap @collectrewards", 1.5}, {"tap 145 89", 0.5}, kShot,
                                           {"tap @claimbutton", 0.5}, kShot, {"tap @claimbutton", 0.5}, kShot,
                                           {"tap 400 89", 0.5}, kShot, {"tap @claimbutton", 0.5}, kShot, kShot,
                                           {"tap @back", 1}})
        steps.push_back(s);
    // the last check; a sleep of 0 minutes, ended by the stop
    add_idle_checks(steps);
    steps.push_back({"return"});
    expect_timeline(device, [&] { run_cycles(device, 1); }, steps);
}

// The end-of-cycle sleep: 72 s for every minute configured.
TEST_F(BotTiming, EndOfCycleSleepIsSeventyTwoSecondsAMinute) {
    for (const auto& [minutes, seconds] : std::vector<std::pair<int, double>>{{1, 72.0}, {2, 144.0}}) {
        SCOPED_TRACE(minutes);
        core::reset_run_state_for_tests();
        std::filesystem::remove(core::STORE_FILE);
        bottest::store_record(kSerial, {{"wait", minutes}});
        SceneDevice device(bottest::game("city"));
        // Two cycles of four screen-state checks each, nothing found.
        std::vector<Step> steps(7, kShot);
        steps.push_back({"shot", seconds / 1.2});
        steps.insert(steps.end(), 8, kShot);
        steps.push_back({"return"});
        expect_timeline(device, [&] { run_cycles(device, 2); }, steps);
        EXPECT_EQ(log.count(" - Sleeping " + std::to_string(minutes) + " minutes before next cycle..."), 2);
    }
}

TEST_F(BotTiming, AllianceChests) {
    SceneDevice device(bottest::game("alliance_chests"));
    expect_timeline(device, [&] { bot->getalliancechests(device); },
                    {{"tap 400 906", 2}, {"tap 430 506", 1}, {"tap 140 301", 0.8}, {"tap 270 906", 2},
                     {"tap 270 906", 1}, {"tap 400 301", 1}, kShot, {"tap @claimbutton2", 0.3}, kShot,
                     {"tap @claimbutton2", 0.3}, kShot, kShot, {"tap @back", 0.5}, kShot, {"tap @back", 1.5},
                     {"return"}});
}

TEST_F(BotTiming, OutsideChecks) {
    auto game = bottest::game("city");
    game.screens.at("city").show.push_back({"outsidecheck", {200, 300}, 1.0, std::nullopt, "city_bare"});
    SceneDevice device(game);
    expect_timeline(device, [&] { bot->outsidechecks(device); }, {kShot, {"tap @outsidecheck", 2}, {"return"}});

    SceneDevice bare(bottest::game("city_bare"));
    expect_timeline(bare, [&] { bot->outsidechecks(bare); }, {kShot, {"return"}});
}

// Waits on the branches that a cycle of the whole game does not take.
TEST_F(BotTiming, BranchesOffTheWholeCycle) {
    {  // hunting with no free march: back to the city
        auto game = bottest::game("city");
        game.screens.at("map").marches = "3/3";
        SceneDevice device(game);
        auto cooldown = std::make_shared<bot::Event>();
        expect_timeline(device,
                        [&] { bot->darklings(device, 1, 1, std::make_shared<bot::Event>(), cooldown, "Grain"); },
                        {kShot, kShot, {"tap @insidecity", 3}, kShot, {"tap 480 906", 2}, {"return"}});
    }
    {  // hunting level 0: its own tap instead of the more button
        SceneDevice device(bottest::game("map"));
        auto cooldown = std::make_shared<bot::Event>();
        expect_timeline(device,
                        [&] { bot->darklings(device, 0, 1, std::make_shared<bot::Event>(), cooldown, "Herb"); },
                        {kShot, kShot, kShot, {"tap 40 761", 1.5}, {"tap 113 476", 0.5}, {"tap 440 584", 0.5},
                         {"tap 343 693", 0.5}, kShot, {"tap @searchbutton", 2}, kShot, {"tap @attackbutton", 1.5},
                         kShot, {"tap @departbutton", 1}, {"tap 480 906", 2}, {"return"}});
    }
    {  // VIP from the map
        SceneDevice device(bottest::game("map"));
        expect_timeline(device, [&] { bot->collectviprewards(device); },
                        {kShot, {"tap 480 901", 1.5}, {"tap 40 141", 1.5}, {"tap 470 114", 1.5},
                         {"tap 470 114", 0.5}, {"tap 470 114", 0.5}, kShot, {"tap @back", 1}, {"return"}});
    }
    {  // gathering that gives up after ten searches that still show the button
        auto game = bottest::game("map");
        bottest::lead(game, "gather", "searchbutton", std::nullopt);
        SceneDevice device(game);
        bot::Event cooldown;
        size_t next = 0;
        std::vector<Step> steps{kShot, kShot, {"tap 40 761", 1.2}, {"tap 270 479", 0.5}, {"tap 90 616", 0.4},
                                {"tap 342 692", 0.4}};
        for (int i = 0; i < 10; ++i) {
            steps.push_back(kShot);
            steps.push_back({"tap @searchbutton", 2});
            steps.push_back(kShot);
            steps.push_back({"tap 72 691", 0.5});
        }
        steps.push_back({"tap 268 298", 1.5});
        steps.push_back({"tap 485 901", 1.5});
        steps.push_back({"return"});
        expect_timeline(device, [&] { bot->gather(device, core::EmulatorOptions{}, cooldown, {90}, next); }, steps);
    }
}

}  // namespace
