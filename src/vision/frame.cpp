#include "vision/frame.h"

#include <cerrno>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "device/primitives.h"

namespace vision {

cv::Mat decode_screenshot(const std::string& bytes) {
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
    cv::Mat color = bytes.empty() ? cv::Mat() : cv::imdecode(buf, cv::IMREAD_COLOR);
    if (color.empty()) throw core::RuntimeError("The screenshot could not be decoded as an image.");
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

cv::Mat _load_gray_any(const std::string& path) {
    cv::Mat img;
    try {
        img = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        img.release();
    }
    if (img.empty()) throw core::OsError(path, ENOENT);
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
    return (std::filesystem::path("images") / file_name).string();
}

}  // namespace vision
