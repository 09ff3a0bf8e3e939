#include "legacy/screen_image.h"

#include <opencv2/imgcodecs.hpp>

#include <vector>

#include "core/errors.h"

namespace legacy {

cv::Mat get_curr_device_screen_img(device::Device& device) {
    const std::string png = device.screencap();
    const std::vector<uchar> bytes(png.begin(), png.end());
    cv::Mat image = bytes.empty() ? cv::Mat() : cv::imdecode(bytes, cv::IMREAD_COLOR);
    if (image.empty()) throw core::RuntimeError("The screenshot of " + device.serial() + " could not be decoded.");
    return image;
}

}  // namespace legacy
