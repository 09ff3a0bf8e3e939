#include "bot_support.h"

#include <chrono>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "core/paths.h"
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
    fs::create_symlink("/usr/bin/tesseract", dir / "Tesseract-OCR" / "tesseract", ec);
    core::set_ocr_program_from(dir);
}

fs::path scenario_file(const std::string& name) {
    return testsupport::source_dir() / "tests" / "fixtures" / "scenarios" / name;
}

sim::Scenario game(const std::string& start) {
    auto scenario = sim::Scenario::load(scenario_file("game.json").string());
    if (!scenario.screens.count(start)) throw std::runtime_error("the game has no screen " + start);
    scenario.start = start;
    return scenario;
}

double VirtualClock::now() {
    std::lock_guard lock(mutex_);
    return t_;
}

void VirtualClock::sleep(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (seconds > 0) t_ += seconds;
    }
    std::this_thread::yield();
}

BotDir::BotDir() : cwd_(dir_.path()) {
    prepare_game_dir(dir_.path());
    core::reset_run_state_for_tests();
}

BotDir::~BotDir() {
    // Threads a test left behind see the flag and end.
    core::stop_key.store(true);
    for (const auto& t : core::threads().copy()) t->join(5);
    core::reset_run_state_for_tests();
}

struct SceneDevice::Impl {
    sim::ScenarioScene* scene = nullptr;
    std::unique_ptr<sim::DeviceModel> model;
};

SceneDevice::SceneDevice(sim::Scenario scenario, std::string serial)
    : impl_(std::make_unique<Impl>()), serial_(std::move(serial)) {
    auto scene = std::make_unique<sim::ScenarioScene>(std::move(scenario),
                                                      [this](const std::string& line) { record(line); });
    impl_->scene = scene.get();
    impl_->model = std::make_unique<sim::DeviceModel>(sim::DeviceState{}, std::move(scene));
}

SceneDevice::~SceneDevice() = default;

void SceneDevice::record(const std::string& event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        times_.push_back(core::clock()->now());
    }
    if (on_event) on_event(event);
}

std::string SceneDevice::shell(const std::string& command) {
    if (command.rfind("input ", 0) == 0) record(command.substr(6));
    return impl_->model->open("shell:" + command)->bytes;
}

std::string SceneDevice::screencap() {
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
        if (e != "shot" && e.rfind("screen ", 0) != 0) out.push_back(e);
    return out;
}

std::vector<double> SceneDevice::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

int SceneDevice::count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events()) n += e == event;
    return n;
}

std::string SceneDevice::screen() const { return impl_->scene->current(); }

cv::Point SceneDevice::centre(const std::string& screen, const std::string& image) {
    const auto box = impl_->scene->box(screen, image);
    if (!box) throw std::runtime_error(image + " is not shown on " + screen);
    return {box->x + box->width / 2, box->y + box->height / 2};
}

void SceneDevice::stop_after(const std::string& prefix, int n) {
    auto seen = std::make_shared<int>(0);
    on_event = [prefix, n, seen](const std::string& event) {
        if (event.rfind(prefix, 0) == 0 && ++*seen == n) core::stop_key.store(true);
    };
}

void LogLines::operator()(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    if (on_line) on_line(line);
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int LogLines::count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines()) n += l.find(text) != std::string::npos;
    return n;
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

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
