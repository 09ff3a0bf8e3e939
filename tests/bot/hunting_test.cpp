// Monster hunting, its colour search and the one-hour cool-down.
#include <gtest/gtest.h>


#include <opencv2/imgproc.hpp>

#include <QRegularExpression>
#include <QString>

#include "bot/bot.h"
#include "bot/color_match.h"
#include "bot_support.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "imagegen.h"

namespace {

using bottest::BotDir;
using bottest::SceneDevice;
using Events = std::vector<std::string>;

struct BotHunting : ::testing::Test {
    BotDir dir;
    bottest::LogLines log;
    std::shared_ptr<bot::Bot> bot = bot::Bot::create([this](const std::string& l) { log(l); });
    std::shared_ptr<bot::Event> attacking = std::make_shared<bot::Event>();
    std::shared_ptr<bot::Event> cooldown = std::make_shared<bot::Event>();

    void hunt(SceneDevice& device, int level, const std::string& kind = "Grain") {
        bot->darklings(device, level, 1, attacking, cooldown, kind);
    }
};

Events hunt_inputs(const std::string& tile, const Events& level) {
    Events e{"tap @insidecity", "tap 40 761", "tap 113 476", tile};
    e.insert(e.end(), level.begin(), level.end());
    for (const auto& t : {"tap @searchbutton", "tap @attackbutton", "tap @departbutton", "tap 480 906"}) e.push_back(t);
    return e;
}

TEST_F(BotHunting, SelectsKindAndLevelThenSearchesAttacksAndDeparts) {
    struct Case {
        int level;
        std::string kind;
        Events inputs;
    };
    const std::vector<Case> cases{
        {0, "Grain", hunt_inputs("tap 90 584", {"tap 343 693"})},
        {1, "Lumber", hunt_inputs("tap 270 584", {"tap 104 693"})},
        {4, "Herb", hunt_inputs("tap 440 584", {"tap 104 693", "tap @morebutton", "tap @morebutton", "tap @morebutton"})},
        {2, "Sand", hunt_inputs("tap 90 584", {"tap 104 693", "tap @morebutton"})},
    };
    for (const auto& c : cases) {
        SceneDevice device(bottest::game("city"));
        hunt(device, c.level, c.kind);
        EXPECT_EQ(device.inputs(), c.inputs) << c.level << " " << c.kind;
        EXPECT_EQ(device.screen(), "city");
        EXPECT_FALSE(cooldown->is_set());
        if (c.level == 0) {
            EXPECT_EQ(device.count("shot"), 6);  // stamina, city, marches, search, attack, depart
        }
        if (c.level == 4) {
            // Each press of the more button is followed by wait(0.5).
            const auto events = device.events();
            const auto times = device.times();
            for (size_t i = 0; i + 1 < events.size(); ++i)
                if (events[i] == "tap @morebutton") {
                    EXPECT_NEAR(times[i + 1] - times[i], 0.9, 0.02);
                }
        }
    }
    EXPECT_EQ(log.count(" - Stamina: 50"), 4);
    EXPECT_EQ(log.count(" - Marches currently in use: 1"), 4);
}

TEST_F(BotHunting, StaminaBelowTenStartsTheCooldown) {
    struct Case {
        std::string stamina;
        bool hunts;
        int shots;  // screenshots when it does not hunt
    };
    // An unreadable counter reads 0 after five attempts.
    for (const auto& c : std::vector<Case>{{"9/100", false, 1}, {"10/100", true, 0}, {"", false, 5}}) {
        core::reset_run_state_for_tests();
        cooldown->clear();
        auto game = bottest::game("city");
        game.screens.at("city").stamina = c.stamina;
        SceneDevice device(game);
        const size_t lines = log.lines().size();
        hunt(device, 1);
        if (c.hunts) {
            EXPECT_EQ(device.inputs().size(), 9u) << c.stamina;
            EXPECT_TRUE(core::threads().copy().empty());
            continue;
        }
        EXPECT_TRUE(device.inputs().empty()) << c.stamina;
        EXPECT_EQ(device.count("shot"), c.shots) << c.stamina;
        ASSERT_EQ(core::threads().copy().size(), 1u) << c.stamina;
        const auto line = QString::fromStdString(log.lines().back());
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d 127\\.0\\.0\\.1:5701 - Not enough Stamina to hunt "
                                       "Monsters\\. \\(10 Needed\\)$")
                        .match(line)
                        .hasMatch())
            << line.toStdString();
        EXPECT_GE(log.lines().size(), lines + 1);
        // The cool-down thread runs an hour of the program clock (360,000 short
        // sleeps), then clears the event.
        EXPECT_TRUE(core::threads().copy().front()->join(300));
        EXPECT_FALSE(cooldown->is_set());
    }
}

// A stop between two attempts of the reading makes it 0.
TEST_F(BotHunting, StopDuringTheStaminaReadingStartsACooldownThatEndsAtOnce) {
    auto game = bottest::game("city");
    game.screens.at("city").stamina = "";
    SceneDevice device(game);
    device.stop_after("shot", 1);
    hunt(device, 1);
    EXPECT_EQ(device.count("shot"), 1);
    EXPECT_EQ(log.count("Not enough Stamina"), 1);
    ASSERT_EQ(core::threads().copy().size(), 1u);
    EXPECT_TRUE(core::threads().copy().front()->join(5));
    EXPECT_FALSE(cooldown->is_set());
}

TEST_F(BotHunting, MarchesAndMissingPictures) {
    struct Case {
        std::string name;
        std::string start;
        std::function<void(sim::Scenario&)> change;
        Events inputs;
    };
    const std::vector<Case> cases{
        {"no free march", "city", [](sim::Scenario& g) { g.screens.at("map").marches = "3/3"; },
         {"tap @insidecity", "tap 480 906"}},
        // An unreadable marches counter reads (0, 1): the routine hunts.
        {"marches unreadable", "city", [](sim::Scenario& g) { g.screens.at("map").marches = ""; },
         hunt_inputs("tap 90 584", {"tap 104 693", "tap @morebutton"})},
        // Already on the map: no tap and no wait before the marches.
        {"not in the city", "map", nullptr, {"tap 40 761", "tap 113 476", "tap 90 584", "tap 104 693",
                                             "tap @morebutton", "tap @searchbutton", "tap @attackbutton",
                                             "tap @departbutton", "tap 480 906"}},
        {"no more button", "city", [](sim::Scenario& g) { bottest::hide(g, "hunt", "morebutton"); },
         hunt_inputs("tap 90 584", {"tap 104 693"})},
        {"no search button", "city", [](sim::Scenario& g) { bottest::hide(g, "hunt", "searchbutton"); },
         {"tap @insidecity", "tap 40 761", "tap 113 476", "tap 90 584", "tap 104 693", "tap @morebutton"}},
        {"no attack button", "city", [](sim::Scenario& g) { bottest::hide(g, "hunt_target", "attackbutton"); },
         {"tap @insidecity", "tap 40 761", "tap 113 476", "tap 90 584", "tap 104 693", "tap @morebutton",
          "tap @searchbutton"}},
    };
    for (const auto& c : cases) {
        auto game = bottest::game(c.start);
        if (c.change) c.change(game);
        SceneDevice device(game);
        hunt(device, 2);
        EXPECT_EQ(device.inputs(), c.inputs) << c.name;
        if (c.name == "not in the city") {
            const auto events = device.events();
            EXPECT_EQ(Events(events.begin(), events.begin() + 4), (Events{"shot", "shot", "shot", "tap 40 761"}));
        }
    }
    EXPECT_EQ(log.count("127.0.0.1:5701 - Not enough available marches to hunt..."), 1);
}

TEST_F(BotHunting, StopsReturnAtOnce) {
    bottest::expect_stops_return_at_once(bottest::game("city"), [this](bot::Bot& b, device::Device& d) {
        b.darklings(d, 3, 1, attacking, cooldown, "Lumber");
    });
}

TEST_F(BotHunting, CooldownLastsAnHourOrUntilStop) {
    cooldown->set();
    const double start = core::clock()->now();
    bot::Bot::darklingsleep(cooldown);
    EXPECT_FALSE(cooldown->is_set());
    EXPECT_GE(core::clock()->now() - start, 3600);
    EXPECT_LT(core::clock()->now() - start, 3600.1);

    cooldown->set();
    core::stop_key.store(true);
    const double stopped_at = core::clock()->now();
    bot::Bot::darklingsleep(cooldown);
    EXPECT_FALSE(cooldown->is_set());
    EXPECT_EQ(core::clock()->now(), stopped_at);
}

// The colour search takes the first position above 0.95 in row-major order,
// not the best one; exactly 0.95 is no match.
TEST(BotColorMatch, FirstPositionAboveTheConfidenceWins) {
    const cv::Mat ref = imagegen::draw_reference("morebutton");
    cv::Mat screen = imagegen::busy_background(3);
    imagegen::paste(screen, ref, {300, 400});
    cv::Mat faint;
    ref.convertTo(faint, -1, 0.9, 20);  // a linear change: still a perfect correlation
    imagegen::paste(screen, faint, {40, 200});
    const auto box = bot::first_color_match(screen, ref);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, cv::Rect(40, 200, ref.cols, ref.rows));
    EXPECT_EQ(bot::box_centre(*box), cv::Point(40 + ref.cols / 2, 200 + ref.rows / 2));

    EXPECT_FALSE(bot::first_color_match(imagegen::busy_background(3), ref));
    EXPECT_FALSE(bot::first_color_match(screen, cv::Mat(20, 20, CV_8UC3, cv::Scalar(10, 20, 30))));
    EXPECT_THROW(bot::first_color_match(ref, screen), core::RuntimeError);
    EXPECT_THROW(bot::load_color_reference("images/none.png"), core::OsError);
}

// The colour references get the checks of every reference file.
TEST(BotColorMatch, ADamagedReferenceIsNamedInASentence) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "junk.png", "not a picture");
    const std::string path = (dir / "junk.png").string();
    try {
        bot::load_color_reference(path);
        FAIL() << "no error";
    } catch (const core::OsError& e) {
        EXPECT_EQ(std::string(e.what()), "The reference image " + path + " is damaged or not an image file.");
    }
}

TEST(BotColorMatch, ScoreMustBeStrictlyAboveTheConfidence) {
    const cv::Mat ref = imagegen::draw_reference("attackbutton");
    cv::Mat screen = imagegen::busy_background(4);
    imagegen::paste(screen, ref, {100, 300});
    cv::Mat scores;
    cv::matchTemplate(screen, ref, scores, cv::TM_CCOEFF_NORMED);
    const double at = scores.at<float>(300, 100);
    EXPECT_TRUE(bot::first_color_match(screen, ref, at - 1e-4));
    EXPECT_FALSE(bot::first_color_match(screen, ref, at));
}

}  // namespace
