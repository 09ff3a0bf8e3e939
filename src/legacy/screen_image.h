#pragma once
#include <opencv2/core.hpp>

#include "device/device.h"

namespace legacy {

// The device's screen, decoded from its PNG screenshot. Device failures pass
// on; bytes that do not decode throw core::RuntimeError.
cv::Mat get_curr_device_screen_img(device::Device& device);

}  // namespace legacy
