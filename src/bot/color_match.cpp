#include "bot/color_match.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "vision/frame.h"

namespace bot {

cv::Mat load_color_reference(const std::string& path) { return vision::read_reference_image(path, cv::IMREAD_COLOR); }

std::optional<cv::Rect> first_color_match(const cv::Mat& screenshot, const cv::Mat& reference,
                                          double confidence) {
    if (screenshot.rows < reference.rows || screenshot.cols < reference.cols)
        throw core::RuntimeError("The screenshot (" + std::to_string(screenshot.cols) + "x" +
                                 std::to_string(screenshot.rows) + ") is smaller than the reference image (" +
                                 std::to_string(reference.cols) + "x" + std::to_string(reference.rows) + ").");
    cv::Scalar mean, stddev;
    cv::meanStdDev(reference, mean, stddev);
    if (stddev[0] == 0 && stddev[1] == 0 && stddev[2] == 0) return std::nullopt;

    cv::Mat scores;
    cv::matchTemplate(screenshot, reference, scores, cv::TM_CCOEFF_NORMED);
    for (int y = 0; y < scores.rows; ++y) {
        const float* row = scores.ptr<float>(y);
        for (int x = 0; x < scores.cols; ++x)
            if (row[x] > confidence) return cv::Rect(x, y, reference.cols, reference.rows);
    }
    return std::nullopt;
}

}  // namespace bot
