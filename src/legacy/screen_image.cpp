#include "legacy/screen_image.h"

#include "device/device.h"
#include "vision/frame.h"

namespace legacy {

// The same checks as every other screenshot: header size first, then decoding.
cv::Mat get_curr_device_screen_img(device::Device& device) { return vision::decode_screenshot(device.screencap()); }

}  // namespace legacy
