#include "scene.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace sim {

std::string generated_screen_png(const Size& size, unsigned seed) {
    cv::Mat img(size.height, size.width, CV_8UC3);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x)
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / std::max(1, img.cols)),
                                                static_cast<uchar>(y * 255 / std::max(1, img.rows)), 96);
    cv::RNG rng(seed);
    const int band = std::max(1, img.rows / 3);
    cv::Mat noise = img(cv::Rect(0, img.rows / 3, img.cols, std::min(band, img.rows - img.rows / 3)));
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> out;
    cv::imencode(".png", img, out);
    return {out.begin(), out.end()};
}

std::string StaticScene::screenshot_png(const DeviceState& state) {
    std::string key;
    if (state.screen.empty()) {
        key = "generated:" + state.screen_size().text();
    } else {
        std::error_code ec;
        const auto time = std::filesystem::last_write_time(state.screen, ec);
        const auto bytes = std::filesystem::file_size(state.screen, ec);
        key = "file:" + state.screen + ":" + std::to_string(time.time_since_epoch().count()) + ":" +
              std::to_string(bytes);
    }
    if (key == key_) return png_;
    if (state.screen.empty()) {
        png_ = generated_screen_png(state.screen_size());
    } else {
        std::ifstream in(state.screen, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        png_ = s.str();
    }
    key_ = key;
    return png_;
}

}  // namespace sim
