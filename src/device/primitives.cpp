#include "device/primitives.h"

#include <array>
#include <mutex>
#include <random>

#include "core/clock.h"

namespace device {
namespace {

constexpr double kPauseSeconds = 0.3;

// Six equally likely draws; 0 and 1 both leave the coordinate alone.
constexpr std::array<int, 6> kJitter = {0, 0, 1, 2, -1, -2};

// One generator for every cycle thread, drawn from under a lock.
int draw() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<int>(0, 5)(generator);
}

}  // namespace

int swipe_jitter(int draw_value) { return kJitter.at(static_cast<size_t>(draw_value)); }

void tap(int x, int y, Device& device) {
    device.shell("input tap " + std::to_string(x) + " " + std::to_string(y));
    core::clock()->sleep(kPauseSeconds);
}

void swipe(int x, int y, int x2, int y2, int duration, Device& device) {
    x += swipe_jitter(draw());
    y += swipe_jitter(draw());
    device.shell("input swipe " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x2) + " " +
                 std::to_string(y2) + " " + std::to_string(duration));
    core::clock()->sleep(kPauseSeconds);
}

std::string get_curr_device_screen_img_byte_array(Device& device) { return device.screencap(); }

}  // namespace device
