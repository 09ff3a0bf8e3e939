#pragma once
// What the routines do to a device: tap, swipe, screenshot.
#include <string>

#include "device/device.h"

namespace device {

// "input tap X Y", then a 0.3 s pause.
void tap(int x, int y, Device& device);
// "input swipe X Y X2 Y2 D" with the start point jittered, then a 0.3 s pause.
void swipe(int x, int y, int x2, int y2, int duration, Device& device);
// The offset a swipe's start coordinate gets for a draw of 0 to 5.
int swipe_jitter(int draw_value);
// The screenshot as PNG bytes; no pause.
std::string get_curr_device_screen_img_byte_array(Device& device);

}  // namespace device
