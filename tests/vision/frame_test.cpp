// Screenshots into matching frames.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "imagegen.h"
#include "vision/frame.h"
#include "vision_test_support.h"

namespace {

cv::Mat by_hand(const cv::Mat& bgr) {
    cv::Mat g, b, e;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(g, b, cv::Size(3, 3), 0);
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(b, e);
    return e;
}

TEST(GrabFrame, AlphaScreenshotGivesColourAndTheFrameIsGreyBlurEqualise) {
    const cv::Mat screen = imagegen::busy_background(1);
    cv::Mat bgra;
    cv::cvtColor(screen, bgra, cv::COLOR_BGR2BGRA);
    bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int* pos) { p[3] = static_cast<uchar>(pos[1] % 256); });
    visiontest::ScreenDevice device(imagegen::encode_png(bgra));

    const auto f = vision::_grab_frame(device);
    EXPECT_EQ(device.screenshots, 1);
    EXPECT_EQ(f.color.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(f.color, screen, cv::NORM_INF), 0);
    EXPECT_EQ(f.gray.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(f.gray, by_hand(screen), cv::NORM_INF), 0);
}

TEST(GrabFrame, LandscapeStaysLandscapeAndEveryCallTakesANewScreenshot) {
    const cv::Mat screen = imagegen::busy_background(2, 960, 540);
    visiontest::ScreenDevice device(imagegen::encode_png(screen));
    EXPECT_EQ(vision::_grab_frame(device).gray.size(), cv::Size(960, 540));
    vision::_grab_frame(device);
    EXPECT_EQ(device.screenshots, 2);
}

TEST(GrabFrame, BytesThatAreNoImageFail) {
    for (const std::string& bytes : {std::string(), std::string("\x89PNG\r\n\x1a\n truncated")}) {
        visiontest::ScreenDevice device(bytes);
        EXPECT_THROW(vision::_grab_frame(device), core::RuntimeError);
    }
}

}  // namespace
