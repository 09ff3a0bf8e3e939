#pragma once
// Pieces shared by the bot's tests: a working directory as the program
// expects it (reference images, the OCR program), the scripted game, and a
// device that plays it in this process and records what the bot did to it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot/bot.h"
#include "core/clock.h"
#include "device/device.h"
#include "scenario_scene.h"
#include "support/testsupport.h"

namespace bottest {

namespace fs = std::filesystem;

// images/NAME.png for every reference picture and Tesseract-OCR/tesseract
// leading to the system's program, in `dir`; the OCR path is fixed to it.
void prepare_game_dir(const fs::path& dir);

// tests/fixtures/scenarios/NAME.
fs::path scenario_file(const std::string& name);
// The game of tests/fixtures/scenarios/game.json, starting on `start`.
sim::Scenario game(const std::string& start);

using testsupport::VirtualClock;

// Small changes to a game for one test.
void hide(sim::Scenario& scenario, const std::string& screen, const std::string& image);
void lead(sim::Scenario& scenario, const std::string& screen, const std::string& image,
          std::optional<std::string> go);

// A working directory of its own (made current), a clean run state and a
// virtual program clock.
class BotDir {
public:
    BotDir();
    ~BotDir();
    const fs::path& path() const { return dir_.path(); }
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();

private:
    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_;
    core::ScopedClock scoped_clock_{clock};
};

// The scripted game as a device: every screenshot and input goes through the
// simulated device's own command handling. Records "shot", "tap X Y",
// "swipe X Y X2 Y2 D" and "screen NAME" in order; a tap inside a picture shown
// on the screen is recorded as "tap @NAME" (the search's centre may be a pixel
// off the drawn one). `on_event` sees each event right after it happened.
class SceneDevice : public device::Device {
public:
    SceneDevice(sim::Scenario scenario, std::string serial = "127.0.0.1:5701");
    ~SceneDevice() override;

    std::string serial() const override { return serial_; }
    std::string shell(const std::string& command) override;
    std::string screencap() override;

    std::vector<std::string> events() const;
    // The program clock's time of each event.
    std::vector<double> times() const;
    // The events without "shot" and "screen" lines.
    std::vector<std::string> inputs() const;
    int count(const std::string& event) const;
    std::string screen() const;
    // Where a picture lies on a screen of the game.
    cv::Point centre(const std::string& screen, const std::string& image);

    std::function<void(const std::string&)> on_event;
    // Sets the stop flag right after the n-th event that starts with `prefix`,
    // or the n-th tap or swipe.
    void stop_after(const std::string& prefix, int n);
    void stop_after_input(int n);

private:
    void record(const std::string& event);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string serial_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<double> times_;
};

// "tap X Y" at a point.
std::string tap_at(const cv::Point& p);
bool is_input(const std::string& event);

using Routine = std::function<void(bot::Bot&, device::Device&)>;

// Runs `routine` on a fresh game device once without a stop, then once for
// each tap or swipe with the stop flag set right after it, and once for each
// screenshot with the flag set while it is taken. After a wait the routine
// must return at once (no later input); after a search that found its picture
// it must tap nothing.
void expect_stops_return_at_once(const sim::Scenario& scenario, const Routine& routine);

// One routine of a parameterised stop test, named for the test's name.
struct StopCase {
    std::string name;
    std::string start;
    Routine routine;
};
inline std::string stop_case_name(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }
inline void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Stores a record in emulator.json of the working directory.
void store_record(const std::string& serial, const std::vector<std::pair<std::string, int>>& options,
                  const std::string& zombietype = "");
// Every switch on, monster level 3 of "Lumber", no sleep.
void store_all_switches_on(const std::string& serial);

// What one whole cycle with every switch on does to the game that starts on
// "news", in labelled form, a swipe as "swipe".
std::vector<std::string> one_cycle_with_everything();

// Labelled inputs ("tap @NAME" for a tap inside a picture of the screen then
// shown, "swipe" for a swipe) from a device trace ("input tap X Y",
// "screen NAME"), the game starting on `scenario.start`.
std::vector<std::string> label_trace(const std::vector<std::string>& trace, const sim::Scenario& scenario);
// The same form from a SceneDevice's inputs.
std::vector<std::string> plain_swipes(const std::vector<std::string>& inputs);

// Collects log lines from any thread.
class LogLines {
public:
    void operator()(const std::string& line);
    std::vector<std::string> lines() const;
    // Lines that contain `text`.
    int count(const std::string& text) const;
    std::function<void(const std::string&)> on_line;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Waits for `done`; gives up after `seconds` of real time, a bound for a test
// that fails, far above what a slow machine needs.
bool eventually(const std::function<bool()>& done, double seconds = 300);

// Sets the stop flag and waits until every thread of the run has ended. One
// that outlives `seconds` fails the test and ends the process: it may still
// use the test's objects.
void end_run(double seconds = 300);

// True when `all` holds, in this order, lines that contain each item of `wanted`.
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted);

}  // namespace bottest
