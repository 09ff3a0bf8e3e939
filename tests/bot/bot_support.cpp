/*
 * Supports bot tests that run against a simulated device: it prepares a game folder, adapts
 * scenarios, records what the bot does and compares the records. A SceneDevice passes shell
 * commands and screenshots to a device model and notes each input command and screenshot as a text
 * event, with the time beside it. The stop helpers hook into that event stream and raise
 * core::stop_key at a chosen event, which lets a test replay a routine and stop it at successive
 * points. Raw simulator traces and recorded events are brought to the same labels, so both can be
 * compared with one expected list.
 */
#include "bot_support.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "core/emulator_record.h"
#include "core/paths.h"
#include "core/store.h"
#include "core/run_state.h"
#include "device_model.h"
#include "imagegen.h"

namespace bottest {

void prepare_game_dir(const fs::path& dir) {
    fs::create_directories(dir / "images");
    for (const auto& name : imagegen::reference_names())
        cv::imwrite((dir / "images" / (name + ".png")).string(), imagegen::draw_reference(name));
    fs::create_directories(dir / "Tesseract-OCR");
    std::error_code ec;
    // With the error code passed, a link that already exists does not throw, so the same folder
    // can be prepared twice.
    fs::create_symlink("/usr/bin/tesseract", dir / "Tesseract-OCR" / "tesseract", ec);
    core::set_ocr_program_from(dir);
}

fs::path scenario_file(const std::string& name) {
    return testsupport::source_dir() / "tests" / "fixtures" / "scenarios" / name;
}

// Each call loads the file anew, so changes made by hide() or lead() do not carry over to another
// test. An unknown start screen is refused here, before a device is built on it.
sim::Scenario game(const std::string& start) {
    auto scenario = sim::Scenario::load(scenario_file("game.json").string());
    if (!scenario.screens.count(start)) throw std::runtime_error("the game has no screen " + start);
    scenario.start = start;
    return scenario;
}

// Removes every target with this image from the screen. An unchanged size means nothing matched,
// and the throw keeps a mistyped name from leaving the test running on an unmodified scenario.
void hide(sim::Scenario& scenario, const std::string& screen, const std::string& image) {
    auto& show = scenario.screens.at(screen).show;
    const auto before = show.size();
    std::erase_if(show, [&](const sim::ScenarioTarget& t) { return t.image == image; });
    if (show.size() == before) throw std::runtime_error(image + " is not shown on " + screen);
}

// Changes only the first target with this image, in the order the screen lists them, while hide()
// acts on all of them.
void lead(sim::Scenario& scenario, const std::string& screen, const std::string& image,
          std::optional<std::string> go) {
    for (auto& t : scenario.screens.at(screen).show)
        if (t.image == image) {
            t.go = std::move(go);
            return;
        }
    throw std::runtime_error(image + " is not shown on " + screen);
}

std::string tap_at(const cv::Point& p) { return "tap " + std::to_string(p.x) + " " + std::to_string(p.y); }

// Anything other than a screenshot, an exit or a screen change counts as input, so a new kind of
// event that is not input must be excluded here.
bool is_input(const std::string& e) { return e != "shot" && e != "exit" && e.rfind("screen ", 0) != 0; }

// The folder's path is used to initialise cwd_, so dir_ must be declared before it in the class.
BotDir::BotDir() : cwd_(dir_.path()) {
    prepare_game_dir(dir_.path());
    core::reset_run_state_for_tests();
}

// Members are destroyed after this body, so the folder still exists while end_run() joins the
// threads that may be using it.
BotDir::~BotDir() {
    // Threads a test left behind see the flag and end.
    end_run();
    core::reset_run_state_for_tests();
}

struct SceneDevice::Impl {
    sim::Scenario scenario;
    // Not owned: it points into the scene handed to the model below, and is valid only as long as
    // the model keeps that scene.
    sim::ScenarioScene* scene = nullptr;
    std::unique_ptr<sim::DeviceModel> model;
};

SceneDevice::SceneDevice(sim::Scenario scenario, std::string serial)
    : impl_(std::make_unique<Impl>()), serial_(std::move(serial)) {
    // This copy must come before the move in the next statement; shell() later looks up the
    // targets in it.
    impl_->scenario = scenario;
    // The callback captures this, so the device must stay at one address while the scene can
    // report lines.
    auto scene = std::make_unique<sim::ScenarioScene>(std::move(scenario),
                                                      [this](const std::string& line) { record(line); });
    impl_->scene = scene.get();
    impl_->model = std::make_unique<sim::DeviceModel>(sim::DeviceState{}, std::move(scene));
}

// Defined here because the unique_ptr to Impl needs the complete type to delete it.
SceneDevice::~SceneDevice() = default;

// The lock ends before on_event runs, so a handler may call events() or count() without deadlock
// and already finds the new event there. Events and times are added under one lock, which keeps
// their indexes matched.
void SceneDevice::record(const std::string& event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        times_.push_back(core::clock()->now());
    }
    if (on_event) on_event(event);
}

// Records an input before the model acts on it, because the label depends on the screen the tap
// lands on. "input tap 40 761" becomes "tap @insidecity" if the point lies in that target's box,
// and stays "tap 40 761" if it lies in none. Where boxes overlap, the last listed target gives the
// name. Commands that do not start with "input " are passed on without an event.
std::string SceneDevice::shell(const std::string& command) {
    if (command.rfind("input ", 0) == 0) {
        std::string event = command.substr(6);
        int x = 0, y = 0;
        if (std::sscanf(event.c_str(), "tap %d %d", &x, &y) == 2) {
            const auto screen = impl_->scene->current();
            for (const auto& t : impl_->scenario.screens.at(screen).show)
                if (impl_->scene->box(screen, t.image)->contains({x, y})) event = "tap @" + t.image;
        }
        record(event);
    }
    return impl_->model->open("shell:" + command)->bytes;
}

std::string SceneDevice::screencap() {
    // Recorded before the picture is made, so a stop armed on "shot" is already in force when the
    // bot receives the image.
    record("shot");
    return impl_->model->open("exec:screencap -p")->bytes;
}

std::vector<std::string> SceneDevice::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> SceneDevice::inputs() const {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (is_input(e)) out.push_back(e);
    return out;
}



std::vector<double> SceneDevice::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

// Counts events equal to the whole text, unlike LogLines::count(), which looks for a part of a
// line.
int SceneDevice::count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events()) n += e == event;
    return n;
}

std::string SceneDevice::screen() const { return impl_->scene->current(); }

cv::Point SceneDevice::centre(const std::string& screen, const std::string& image) {
    const auto box = impl_->scene->box(screen, image);
    if (!box) throw std::runtime_error(image + " is not shown on " + screen);
    // Integer division rounds down: a box at x 10 with width 5 gives 12, which is still inside the
    // box.
    return {box->x + box->width / 2, box->y + box->height / 2};
}

// Replaces any handler set before. The counter is shared because copying a std::function copies
// its captures, and separate copies would count apart. The test for equality fires once: with n =
// 2 the third match does not raise the flag again after someone has cleared it.
void SceneDevice::stop_after(const std::string& prefix, int n) {
    auto seen = std::make_shared<int>(0);
    on_event = [prefix, n, seen](const std::string& event) {
        if (event.rfind(prefix, 0) == 0 && ++*seen == n) core::stop_key.store(true);
    };
}

void SceneDevice::stop_after_input(int n) {
    auto seen = std::make_shared<int>(0);
    on_event = [n, seen](const std::string& event) {
        if (is_input(event) && ++*seen == n) core::stop_key.store(true);
    };
}

namespace {

std::vector<std::string> first(const std::vector<std::string>& items, size_t n) {
    return {items.begin(), items.begin() + static_cast<long>(std::min(n, items.size()))};
}

// Every run gets its own device, starting at the scenario's first screen, so runs can be compared.
// The stop flag is cleared before the run, so an earlier stop does not end it, and again
// afterwards, so the stop armed here does not reach later code. The hook is armed before the bot
// exists and thus sees its first event.
std::vector<std::string> run_routine(const sim::Scenario& scenario, const Routine& routine,
                                     const std::function<void(SceneDevice&)>& arm) {
    core::stop_key.store(false);
    SceneDevice device(scenario);
    if (arm) arm(device);
    auto bot = bot::Bot::create(nullptr);
    routine(*bot, device);
    core::stop_key.store(false);
    return device.events();
}

// Inputs, with a swipe's start point (drawn at random) left out.
std::vector<std::string> inputs_of(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (!is_input(e)) continue;
        int x = 0, y = 0, x2 = 0, y2 = 0, ms = 0;
        // "swipe 100 700 120 300 500" becomes "swipe to 120 300 500"; with the random start kept,
        // two equal runs would compare as different.
        if (std::sscanf(e.c_str(), "swipe %d %d %d %d %d", &x, &y, &x2, &y2, &ms) == 5)
            out.push_back("swipe to " + std::to_string(x2) + " " + std::to_string(y2) + " " + std::to_string(ms));
        else
            out.push_back(e);
    }
    return out;
}

}  // namespace

// Runs the routine once undisturbed as the reference, then once for each stop point, and expects
// the inputs up to the stop and none after it. This works only for a routine that repeats the same
// inputs and screenshots on each run, apart from where swipes start.
void expect_stops_return_at_once(const sim::Scenario& scenario, const Routine& routine) {
    const auto events = run_routine(scenario, routine, nullptr);
    const auto inputs = inputs_of(events);
    ASSERT_FALSE(inputs.empty());

    for (size_t k = 1; k <= inputs.size(); ++k) {
        // Stopping after input k must leave exactly the first k inputs; one more means the routine
        // acted without looking at the flag.
        const auto got = inputs_of(run_routine(scenario, routine, [k](SceneDevice& d) { d.stop_after_input(int(k)); }));
        EXPECT_EQ(got, first(inputs, k)) << "stop right after input " << k << ": " << inputs[k - 1];
    }

    // Searches that found their picture: the undisturbed run tapped it next.
    size_t inputs_before = 0;
    int shot = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (is_input(events[i])) ++inputs_before;
        if (events[i] != "shot") continue;
        ++shot;
        // Only a screenshot directly followed by a tap on a target is tried. For the events shot,
        // tap @a, shot, tap @b, the second screenshot has one input before it, so a stop there
        // must leave just "tap @a": the picture was found but may no longer be tapped.
        if (i + 1 == events.size() || events[i + 1].rfind("tap @", 0) != 0) continue;
        const auto got = inputs_of(run_routine(scenario, routine, [shot](SceneDevice& d) { d.stop_after("shot", shot); }));
        EXPECT_EQ(got, first(inputs, inputs_before)) << "stop during screenshot " << shot << " before " << events[i + 1];
    }
}

// Starts from a new record and overwrites only the given keys; an empty zombietype leaves that
// field as the new record has it.
void store_record(const std::string& serial, const std::vector<std::pair<std::string, int>>& options,
                  const std::string& zombietype) {
    auto record = core::new_emulator_record(serial);
    for (const auto& [key, value] : options) record[key] = value;
    if (!zombietype.empty()) record["zombietype"] = zombietype;
    core::EmulatorStore::open(core::STORE_FILE)->insert(record);
}

// Level 3 and "Lumber" determine the hunting taps listed in one_cycle_with_everything(), so the
// two must be changed together.
void store_all_switches_on(const std::string& serial) {
    store_record(serial,
                 {{"darklings", 1}, {"darklingslevel", 3}, {"alliancehelps", 1}, {"wait", 0}, {"breadoption", 1},
                  {"woodoption", 1}, {"stoneoption", 1}, {"collectvip", 1}, {"cityrss", 1}, {"traintroops", 1},
                  {"alliancegifts", 1}, {"troops", 1}, {"bountymissions", 1}},
                 "Lumber");
}

// Written in the form that label_trace() gives: taps inside a shown target carry its image name,
// others their coordinates, and swipes are reduced to one word. Recorded inputs need
// plain_swipes() first. Repeated entries are separate presses, and their number matters.
std::vector<std::string> one_cycle_with_everything() {
    return {// screen-state checks: the news, then the pop-up over the city
            "tap @back", "tap @xclose",
            // alliance help
            "tap @help",
            // hunting: level 3 of "Lumber"
            "tap @insidecity", "tap 40 761", "tap 113 476", "tap 270 584", "tap 104 693", "tap @morebutton",
            "tap @morebutton", "tap @searchbutton", "tap @attackbutton", "tap @departbutton", "tap 480 906",
            // gathering food first
            "tap @insidecity", "tap 40 761", "tap 270 479", "tap 90 616", "tap 342 692", "tap @searchbutton",
            "tap @gatherbutton", "tap @departbutton2", "tap 485 901",
            // VIP, from the city
            "tap 40 141", "tap 470 114", "tap 470 114", "tap 470 114", "tap @back",
            // training: both train buttons in the barracks, only the first in the stable
            "tap 6 477", "tap 270 288", "tap @trainbutton", "tap @trainbutton2", "tap 6 477", "tap 270 343",
            "tap @trainbutton", "tap 496 170",
            // idle rewards
            "tap 6 477", "swipe",
            // alliance gifts: four presses on the first tab, nothing on the second
            "tap @alliance", "tap @chests", "tap 145 291", "tap @claimall", "tap @claimall", "tap @claimall",
            "tap @claimall", "tap 400 291", "tap 40 21", "tap 40 21",
            // rewards: two claims on the first tab, one on the second
            "tap @collectrewards", "tap 145 89", "tap @claimbutton", "tap @claimbutton", "tap 400 89",
            "tap @claimbutton", "tap @back"};
}

std::vector<std::string> plain_swipes(const std::vector<std::string>& inputs) {
    std::vector<std::string> out;
    for (const auto& e : inputs) out.push_back(e.rfind("swipe", 0) == 0 ? "swipe" : e);
    return out;
}

// Replays a raw trace to give its taps the same labels as SceneDevice::shell(). A tap is looked up
// on the screen named by the last "screen " line before it, or on the start screen if there was
// none, so the trace must be complete and in order. Lines that are neither taps, swipes nor screen
// changes are dropped.
std::vector<std::string> label_trace(const std::vector<std::string>& trace, const sim::Scenario& scenario) {
    sim::ScenarioScene scene(scenario);
    std::string screen = scenario.start;
    std::vector<std::string> out;
    for (const auto& line : trace) {
        int x = 0, y = 0;
        if (line.rfind("screen ", 0) == 0) {
            screen = line.substr(7);
        } else if (line.rfind("input swipe", 0) == 0) {
            out.push_back("swipe");
        } else if (std::sscanf(line.c_str(), "input tap %d %d", &x, &y) == 2) {
            std::string label = "tap " + std::to_string(x) + " " + std::to_string(y);
            for (const auto& t : scenario.screens.at(screen).show)
                if (scene.box(screen, t.image)->contains({x, y})) label = "tap @" + t.image;
            out.push_back(label);
        }
    }
    return out;
}

void LogLines::operator()(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Called after the lock is released, so the handler may read lines() or count().
    if (on_line) on_line(line);
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int LogLines::count(const std::string& text) const {
    int n = 0;
    // A line that contains the text twice still counts once.
    for (const auto& l : lines()) n += l.find(text) != std::string::npos;
    return n;
}

// Asks the condition before looking at the time, so one that already holds succeeds even with a
// limit of zero. The steady clock keeps the limit independent of core::clock().
bool eventually(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The limit applies to each thread in turn, so three slow threads may take up to three times as
// long. A thread that does not end aborts the whole test process, since it would otherwise go on
// using state that is about to be reset.
void end_run(double seconds) {
    core::stopprogram();
    for (const auto& t : core::threads().copy()) {
        if (t->join(seconds)) continue;
        ADD_FAILURE() << t->name() << " still runs " << seconds << " s after Stop";
        std::abort();
    }
}

// Looks for the wanted texts as parts of lines, in order, with other lines allowed between them.
// Moving past each match keeps one line from serving two wanted texts: {"a", "a"} is not found in
// a single line "a". An empty wanted list holds for any input.
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const auto& w : wanted) {
        while (at < all.size() && all[at].find(w) == std::string::npos) ++at;
        if (at == all.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace bottest
