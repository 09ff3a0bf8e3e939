// The scripted game itself: its file, its screens and where taps lead.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "bot_support.h"
#include "device_model.h"
#include "scenario_scene.h"
#include "support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

TEST(BotScenario, FaultsInTheFileAreNamed) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"start": "a"})", "needs an object \"screens\""},
        {R"({"start": "b", "screens": {"a": {}}})", "start: names no screen: \"b\""},
        {R"({"start": "a", "screens": {"a": {"points": [{"at": [1, 2], "goto": "nowhere"}]}}})",
         "screen a: goes to an unknown screen \"nowhere\""},
        {R"({"start": "a", "screens": {"a": {"like": "b"}, "b": {"like": "a"}}})", "is \"like\" itself"},
        {R"({"start": "a", "screens": {"a": {"like": "c"}}})", "screen c: is not defined"},
        {R"({"start": "a", "screens": {"a": {"show": [{"image": "back", "at": [1]}]}}})", "expected [x, y]"},
        {R"({"start": "a", "screens": {"a": {"show": [{"at": [1, 2]}]}}})", "needs \"image\""},
        {R"({"start": "a", "screens": )", "scenario: file: "},
    };
    for (const auto& [text, fault] : cases) {
        try {
            sim::Scenario::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
        }
    }
}

// A screen "like" another starts from its pictures and points: its own
// pictures replace those of the same name, its own points come first.
TEST(BotScenario, LikeHideShowAndWhereTapsLead) {
    const auto scenario = sim::Scenario::parse(R"({
      "start": "base", "marches": "2/5",
      "screens": {
        "base": {"seed": 4,
                 "show": [{"image": "back", "at": [20, 200], "goto": "one"},
                          {"image": "help", "at": [200, 400], "goto": "two"}],
                 "points": [{"at": [5, 5], "goto": "one"}, {"box": [300, 600, 50, 50], "goto": "two"}],
                 "swipe": "two"},
        "one": {"like": "base", "hide": ["help"], "marches": "",
                "show": [{"image": "back", "at": [40, 200], "goto": "base"},
                         {"image": "xclose", "at": [60, 220], "goto": "two"}],
                "points": [{"at": [5, 5], "goto": "base"}]},
        "two": {"points": [{"at": [1, 1], "goto": "exit"}]}
      }})");
    const auto& one = scenario.screens.at("one");
    EXPECT_EQ(one.seed, 4u);
    EXPECT_EQ(one.marches, "");
    EXPECT_EQ(one.stamina, "50/100");
    ASSERT_EQ(one.show.size(), 2u);
    EXPECT_EQ(one.show[0].at, cv::Point(40, 200));
    EXPECT_EQ(one.points.size(), 3u);
    EXPECT_EQ(scenario.screens.at("base").marches, "2/5");

    Lines trace;
    int exits = 0;
    sim::ScenarioScene scene(scenario, [&](const std::string& l) { trace.push_back(l); }, [&] { ++exits; });
    const auto tap = [&](int x, int y) { scene.on_input({"tap", std::to_string(x), std::to_string(y)}); };
    tap(5, 5);            // a point
    tap(5, 5);            // the screen's own point before the inherited one
    tap(320, 620);        // a box
    scene.on_input({"swipe", "1", "2", "3", "4", "100"});  // "two" has no swipe: stays
    tap(2, 2);            // nothing there
    tap(1, 1);            // the device ends
    EXPECT_EQ(trace, (Lines{"screen one", "screen base", "screen two", "exit"}));
    EXPECT_EQ(exits, 1);

    sim::ScenarioScene again(scenario);
    const auto back = *again.box("one", "back");
    const auto close = *again.box("one", "xclose");
    ASSERT_TRUE((back & close).area() > 0);
    again.on_input({"tap", "5", "5"});
    // Where pictures overlap, the one shown last takes the tap.
    const cv::Point both = ((back & close).tl() + (back & close).br()) / 2;
    again.on_input({"tap", std::to_string(both.x), std::to_string(both.y)});
    EXPECT_EQ(again.current(), "two");
    EXPECT_FALSE(again.box("one", "help"));
}

// Each screen is drawn once and served as it was drawn: the pictures where
// the file puts them, the counters where the counter reading looks.
TEST(BotScenario, ScreensAreComposedFromTheReferencePictures) {
    sim::ScenarioScene scene(bottest::game("city"));
    const std::string png = scene.screenshot_png({});
    EXPECT_EQ(png, scene.screenshot_png({}));
    const cv::Mat image = cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_COLOR);
    EXPECT_EQ(image.size(), cv::Size(540, 960));
    EXPECT_EQ(*scene.box("city", "insidecity"), cv::Rect(400, 820, 96, 96));
}

// The device program takes a scenario and refuses a broken one.
TEST(BotScenario, SimdeviceRefusesABrokenScenario) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "bad.json", R"({"start": "x", "screens": {}})");
    const auto r = testsupport::run(testsupport::binary("simdevice"),
                                    {"--port", "0", "--scenario", (dir / "bad.json").string()}, std::nullopt, {}, 20);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("scenario: start: names no screen"), std::string::npos) << r.err;
}

}  // namespace
