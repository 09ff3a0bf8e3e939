#pragma once
// What the routines do to a device: tap, swipe, screenshot.
#include <string>

#include "device/device.h"

namespace device {

// "input tap X Y", then a 0.3 s pause.
void tap(int x, int y, Device& device);
// "input swipe X Y X2 Y2 D" with the start point jittered, then a 0.3 s pause.
void swipe(int x, int y, int x2, int y2, int duration, Device& device);
// The screenshot as PNG bytes; no pause.
std::string get_curr_device_screen_img_byte_array(Device& device);

}  // namespace device
