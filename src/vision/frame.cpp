#include "vision/frame.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "device/adb_protocol.h"
#include "device/png_header.h"
#include "device/primitives.h"

namespace vision {

namespace {

// What is wrong with a decoded image's size, as a sentence about `what`.
void check_size(const std::string& what, int width, int height) {
    const device::PixelSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    if (auto problem = device::image_size_problem(what, size)) throw core::RuntimeError(*problem);
}

cv::Mat decode(const std::string& bytes, int flags) {
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
    try {
        return cv::imdecode(buf, flags);
    } catch (const cv::Exception&) {
        return {};
    }
}

}  // namespace

cv::Mat decode_screenshot(const std::string& bytes) {
    const std::string what = "The screenshot";
    if (!device::starts_like_png(bytes))
        throw core::RuntimeError(what + " could not be decoded: it is not a PNG image.");
    // The header's size is checked before anything is decoded, so a small file
    // that claims a huge image is refused instead of allocated.
    const auto size = device::png_size(bytes);
    if (!size) throw core::RuntimeError(what + " could not be decoded: its PNG header is cut short or damaged.");
    if (auto problem = device::image_size_problem(what, *size)) throw core::RuntimeError(*problem);
    cv::Mat color = decode(bytes, cv::IMREAD_COLOR);
    if (color.empty())
        throw core::RuntimeError(what + " could not be decoded: its PNG data is cut short or damaged.");
    check_size(what, color.cols, color.rows);
    return color;
}

cv::Mat matching_frame(const cv::Mat& color) {
    cv::Mat gray, blurred, equalised;
    cv::cvtColor(color, gray, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0);
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(blurred, equalised);
    return equalised;
}

Frame _grab_frame(device::Device& device) {
    Frame f;
    f.color = decode_screenshot(device::get_curr_device_screen_img_byte_array(device));
    f.gray = matching_frame(f.color);
    return f;
}

cv::Mat read_reference_image(const std::string& path, int flags) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) throw core::OsError(path, ENOENT);
    const std::string what = "The reference image " + path;
    std::string bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        if (bytes.size() > device::kMaxScreenshotBytes)
            throw core::RuntimeError(what + " is larger than " + device::byte_text(device::kMaxScreenshotBytes) +
                                     ".");
    }
    // A damaged header is left to the decoder, which refuses it below.
    if (const auto size = device::png_size(bytes))
        if (auto problem = device::image_size_problem(what, *size)) throw core::RuntimeError(*problem);
    cv::Mat img = bytes.empty() ? cv::Mat() : decode(bytes, flags);
    if (img.empty()) throw core::OsError(what + " is damaged or not an image file.", ENOENT);
    check_size(what, img.cols, img.rows);
    return img;
}

cv::Mat _load_gray_any(const std::string& path) {
    cv::Mat img = read_reference_image(path, cv::IMREAD_UNCHANGED);
    if (img.depth() == CV_16U) {
        cv::Mat eight;
        img.convertTo(eight, CV_8U, 1.0 / 257.0);
        img = eight;
    } else if (img.depth() != CV_8U) {
        cv::Mat eight;
        cv::normalize(img, eight, 0, 255, cv::NORM_MINMAX, CV_8U);
        img = eight;
    }
    cv::Mat gray;
    switch (img.channels()) {
    case 1:
        gray = img;
        break;
    case 2: {
        cv::extractChannel(img, gray, 0);
        break;
    }
    case 4: {
        cv::Mat bgr;
        cv::cvtColor(img, bgr, cv::COLOR_BGRA2BGR);
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        break;
    }
    default:
        cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    }
    return gray;
}

std::string image_path(const std::string& file_name) {
    return path_to_utf8(std::filesystem::path("images") / path_from_utf8(file_name));
}

}  // namespace vision
