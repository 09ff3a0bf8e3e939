#pragma once
// Where the simulated device's screen comes from. The device asks its scene
// for every screenshot and tells it every input command, so a scripted game
// can put itself in place of the fixed picture.
#include <string>
#include <vector>

#include "device_state.h"

namespace sim {

class Scene {
public:
    virtual ~Scene() = default;
    // The PNG a screenshot answers, for the device as it is now.
    virtual std::string screenshot_png(const DeviceState& state) = 0;
    // An input command ("tap", "270", "480"; the words after "input"), already traced.
    virtual void on_input(const std::vector<std::string>& words) {}
};

// The PNG named by the state's `screen` (read again when the file changes), or
// a picture generated for the screen size when none is named.
class StaticScene : public Scene {
public:
    std::string screenshot_png(const DeviceState& state) override;

private:
    std::string key_;
    std::string png_;
};

// A deterministic picture of the given size: a gradient with a noisy band, so
// the PNG has the bulk and the CR and LF bytes of a real screenshot.
std::string generated_screen_png(const Size& size, unsigned seed = 1);

}  // namespace sim
