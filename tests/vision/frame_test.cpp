// Screenshots into matching frames.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/frame.h"
#include "vision_test_support.h"

namespace {

// Recomputes the expected grey frame with direct OpenCV calls. Sigma 0 makes OpenCV derive the
// blur strength from the 3 x 3 kernel. The result is compared with zero tolerance, so a new step,
// order or parameter in the frame code has to be repeated here.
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
    // pos[1] is the column, so alpha runs from 0 to 255 across the picture and starts again at
    // column 256. Blending by alpha instead of dropping it would change the colours and fail the
    // comparison below.
    bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int* pos) { p[3] = static_cast<uchar>(pos[1] % 256); });
    visiontest::ScreenDevice device(imagegen::encode_png(bgra));

    const auto f = vision::_grab_frame(device);
    EXPECT_EQ(device.screenshots, 1);
    EXPECT_EQ(f.color.type(), CV_8UC3);
    // NORM_INF is the largest difference of any pixel and channel, so 0 means the images are
    // identical.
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

// What a device may send instead of a screenshot: each is refused with a
// sentence before anything large is allocated or OpenCV asserts.
TEST(GrabFrame, OddScreenshotsFailWithASentence) {
    const std::string real = imagegen::encode_png(imagegen::busy_background(1, 40, 30));
    // The cuts follow the PNG layout: 8 signature bytes, then a 25-byte header chunk. 20 bytes end
    // after the width, before the height; 60 bytes hold the whole header and break off later. 6400
    // x 6400 keeps both sides under 8192 but makes 40.96 million pixels, so only the area limit
    // can refuse it.
    const struct {
        std::string name, bytes, sentence;
    } cases[] = {
        {"empty", "", "The screenshot could not be decoded: it is not a PNG image."},
        {"another format", "GIF89a\x01\x00\x01\x00", "The screenshot could not be decoded: it is not a PNG image."},
        {"header cut short", real.substr(0, 20),
         "The screenshot could not be decoded: its PNG header is cut short or damaged."},
        {"data cut short", real.substr(0, 60),
         "The screenshot could not be decoded: its PNG data is cut short or damaged."},
        {"huge side", testsupport::png_claiming(real, 20000, 20000),
         "The screenshot is 20000x20000 pixels, larger than the 8192 pixels a side and 40 megapixels an image may "
         "have."},
        {"too many pixels", testsupport::png_claiming(real, 6400, 6400),
         "The screenshot is 6400x6400 pixels, larger than"},
        {"one pixel", imagegen::encode_png(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3))),
         "The screenshot is 1x1 pixels, too small to search: it needs at least 2 pixels a side."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        visiontest::ScreenDevice device(c.bytes);
        try {
            vision::_grab_frame(device);
            ADD_FAILURE() << "no error";
        } catch (const core::RuntimeError& e) {
            // Only the start of the message is compared, which lets a case give just the first
            // part of its sentence, as "too many pixels" does.
            EXPECT_EQ(std::string(e.what()).substr(0, c.sentence.size()), c.sentence);
        }
    }
}

TEST(GrabFrame, TheLargestAllowedSideDecodes) {
    // 8192 is the side limit itself and 2 the smallest height accepted; at 16384 pixels the area
    // limit plays no part.
    const cv::Mat wide = imagegen::busy_background(3, 8192, 2);
    visiontest::ScreenDevice device(imagegen::encode_png(wide));
    EXPECT_EQ(vision::_grab_frame(device).color.size(), cv::Size(8192, 2));
}

}  // namespace
