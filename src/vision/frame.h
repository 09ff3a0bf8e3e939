#pragma once
// Screenshots turned into matching frames, and reference images read from disk.
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "core/paths.h"

namespace device {
class Device;
}

namespace vision {

// What every search runs on: the grey, blurred, equalised frame and the colour
// image of the same screenshot, pixel for pixel.
struct Frame {
    cv::Mat gray;   // 8-bit, one channel, the screenshot's size
    cv::Mat color;  // 8-bit, three channels, BGR
};

// Decodes PNG bytes as three-channel colour; an alpha channel is dropped. The
// size in the PNG's header is checked first. Throws core::RuntimeError with a
// sentence when the bytes are no PNG, are damaged, or give an image too large
// or too small to search.
cv::Mat decode_screenshot(const std::string& bytes);

// Grey conversion, 3 x 3 Gaussian blur, then CLAHE (clip 2.0, 8 x 8 tiles).
cv::Mat matching_frame(const cv::Mat& color);

// A fresh screenshot of the device as a matching frame and its colour image.
Frame _grab_frame(device::Device& device);

// Image paths are UTF-8 text, made into paths only through these.
using core::path_from_utf8;
using core::path_to_utf8;

// An image file (the path is UTF-8 text) as OpenCV decodes it with `flags`
// (cv::IMREAD_*), after the checks every reference image gets. Throws as
// _load_gray_any does.
cv::Mat read_reference_image(const std::string& path, int flags);

// The grey 8-bit image of an image file (the path is UTF-8 text; a relative
// path is taken from the working directory), neither blurred nor equalised.
// Alpha is dropped without blending; grey files are taken as they are and
// 16-bit files scaled to 8 bits.
// Throws core::OsError (file not found) whose text is the path as given for a
// file that cannot be opened, core::OsError with a sentence naming the path for
// one that is not a readable image, and core::RuntimeError with a sentence for
// an image too large or too small to search.
cv::Mat _load_gray_any(const std::string& path);

// The path of a reference image: "images" and the file name, joined with the
// system's separator ("back.png" -> "images/back.png").
std::string image_path(const std::string& file_name);

}  // namespace vision
