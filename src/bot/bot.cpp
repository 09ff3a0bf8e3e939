#include "bot/bot.h"

#include <iostream>

#include "bot/color_match.h"
#include "core/run_state.h"
#include "device/primitives.h"
#include "vision/counters.h"
#include "vision/icon_search.h"

namespace bot {

std::shared_ptr<Bot> Bot::create(core::LogFn activity) {
    return std::shared_ptr<Bot>(new Bot(std::move(activity)));
}

Bot::Bot(core::LogFn activity) : activity_(std::move(activity)), services_(default_start_services()) {}

void Bot::activity(const std::string& line) const {
    if (!activity_) return;
    try {
        activity_(line);
    } catch (...) {
    }
}

core::LogFn Bot::log_function() const {
    // Holds the bot, so a line logged late still finds its sink.
    return [self = shared_from_this()](const std::string& line) { self->activity(line); };
}

bool stopped(const std::string& wait_answer) { return wait_answer == "stop" || core::stop_requested(); }

vision::Frame Bot::_grab_frame(device::Device& device) const { return vision::_grab_frame(device); }

std::optional<cv::Point> Bot::find_icon(const cv::Mat& frame_gray, const std::string& path) const {
    return vision::find_icon(frame_gray, path, "", vision::kMinConfidence, true);
}

std::optional<cv::Point> Bot::search(device::Device& device, const std::string& file) const {
    const auto frame = _grab_frame(device);
    return find_icon(frame.gray, vision::image_path(file));
}

std::optional<cv::Point> Bot::locate(device::Device& device, const std::string& file) const {
    const cv::Mat screenshot = vision::decode_screenshot(get_curr_device_screen_img_byte_array(device));
    const cv::Mat reference = load_color_reference(vision::image_path(file));
    const auto box = first_color_match(screenshot, reference);
    if (!box) return std::nullopt;
    return box_centre(*box);
}

vision::Marches Bot::getmarches(device::Device& device) const {
    return vision::getmarches(device, [this](const std::string& line) { activity(line); });
}

int Bot::getap(device::Device& device) const {
    return vision::getap(device, [this](const std::string& line) { activity(line); });
}

void Bot::tap(int x, int y, device::Device& device) { device::tap(x, y, device); }

void Bot::swipe(int x, int y, int x2, int y2, int duration, device::Device& device) {
    device::swipe(x, y, x2, y2, duration, device);
}

std::string Bot::get_curr_device_screen_img_byte_array(device::Device& device) {
    return device::get_curr_device_screen_img_byte_array(device);
}

}  // namespace bot
