#pragma once
// A scripted game for the simulated device: screens composed from the
// reference pictures on a busy background, with the march and stamina
// counters drawn where the counter reading looks; a tap inside a shown
// picture or at a fixed point moves to another screen.
//
// Scenario file (JSON):
//   { "start": "city",                      first screen
//     "marches": "1/5", "stamina": "50/100", counters of every screen ("" leaves one out)
//     "screens": {
//       "city": {
//         "like": "base",                    start from another screen's definition
//         "seed": 3,                         background pattern
//         "marches": "3/3", "stamina": "",   this screen's counters
//         "show": [ { "image": "insidecity", "at": [400, 820], "scale": 1.0, "goto": "map" } ],
//         "hide": [ "help" ],                pictures of the "like" screen left out
//         "points": [ { "at": [40, 761], "goto": "search" },          an exact point
//                     { "box": [430, 850, 100, 100], "goto": "city" } ], or any point of a box
//         "swipe": "city"                    where any swipe leads
//       } } }
//
// A tap goes to the first target that holds it: the shown pictures, the one
// shown last first, then the points in order (the screen's own before those
// it is "like"). A target without "goto" keeps the screen; "goto": "exit"
// ends the device, as a crashing emulator would. Every change of screen is
// traced as "screen NAME".
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scene.h"

namespace sim {

struct ScenarioTarget {
    std::string image;             // a shown picture; empty for a point
    cv::Point at;                  // the picture's top-left corner, or the point
    double scale = 1.0;
    std::optional<cv::Rect> box;   // a point given as a box
    std::optional<std::string> go; // no value: the screen stays
};

struct ScenarioScreen {
    std::uint64_t seed = 1;
    std::string marches;
    std::string stamina;
    std::vector<ScenarioTarget> show;
    std::vector<ScenarioTarget> points;
    std::optional<std::string> swipe;
};

struct Scenario {
    std::string start;
    std::map<std::string, ScenarioScreen> screens;

    // Throws std::runtime_error naming the fault (unknown screen, bad member).
    static Scenario parse(const std::string& json_text);
    static Scenario load(const std::string& path);
};

class ScenarioScene : public Scene {
public:
    using TraceFn = std::function<void(const std::string&)>;
    using ExitFn = std::function<void()>;

    // `trace` receives "screen NAME" lines; `on_exit` runs for "goto": "exit".
    explicit ScenarioScene(Scenario scenario, TraceFn trace = {}, ExitFn on_exit = {});

    std::string screenshot_png(const DeviceState& state) override;
    void on_input(const std::vector<std::string>& words) override;

    std::string current() const;
    // Where a picture lies on a screen; no value when it is not shown there.
    std::optional<cv::Rect> box(const std::string& screen, const std::string& image);

private:
    struct Composed {
        std::string png;
        std::vector<std::pair<std::string, cv::Rect>> shown;  // in "show" order
    };
    const Composed& composed_locked(const std::string& screen);
    void go_locked(const std::optional<std::string>& target);

    mutable std::mutex mutex_;
    Scenario scenario_;
    std::string current_;
    std::map<std::string, Composed> cache_;
    TraceFn trace_;
    ExitFn on_exit_;
};

}  // namespace sim
