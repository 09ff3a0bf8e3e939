// What the OCR program is handed for each counter, pixel for pixel, against
// the same steps worked out here from the screen coordinates of the regions;
// and the marches total as it is printed.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/run_state.h"
#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/counters.h"
#include "vision_test_support.h"

namespace {

namespace fs = std::filesystem;

// Both ends of each range included.
struct Region {
    int x1, x2, y1, y2;
};
const Region kMarches{155, 191, 136, 150};
const Region kStamina{25, 59, 77, 89};

// A dark screenshot whose region holds a two-tone colour pattern, with bright
// markers on the region's first and last rows and columns and other colours
// just outside them, so that a cut one pixel off shows.
cv::Mat marked_screenshot(const Region& r, std::uint64_t seed) {
    cv::Mat shot(imagegen::kScreenHeight, imagegen::kScreenWidth, CV_8UC3, cv::Scalar(40, 30, 20));
    cv::RNG rng(seed);
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            const bool light = rng.uniform(0, 2) == 1;
            shot.at<cv::Vec3b>(y, x) = light ? cv::Vec3b(uchar(rng.uniform(230, 256)), uchar(rng.uniform(200, 256)),
                                                         uchar(rng.uniform(240, 256)))
                                             : cv::Vec3b(uchar(rng.uniform(0, 90)), uchar(rng.uniform(40, 120)),
                                                         uchar(rng.uniform(0, 60)));
        }
    const cv::Vec3b marker(255, 255, 255), outside(0, 160, 255);
    for (int x = r.x1; x <= r.x2; x += 3) {
        shot.at<cv::Vec3b>(r.y1, x) = shot.at<cv::Vec3b>(r.y2, x) = marker;
        shot.at<cv::Vec3b>(r.y1 - 1, x) = shot.at<cv::Vec3b>(r.y2 + 1, x) = outside;
    }
    for (int y = r.y1; y <= r.y2; y += 2) {
        shot.at<cv::Vec3b>(y, r.x1) = shot.at<cv::Vec3b>(y, r.x2) = marker;
        shot.at<cv::Vec3b>(y, r.x1 - 1) = shot.at<cv::Vec3b>(y, r.x2 + 1) = outside;
    }
    return shot;
}

cv::Mat cut(const cv::Mat& shot, const Region& r, int dx = 0, int dy = 0) {
    return shot(cv::Range(r.y1 + dy, r.y2 + 1 + dy), cv::Range(r.x1 + dx, r.x2 + 1 + dx)).clone();
}

// Grey, four times larger (bicubic), 3 x 3 blur, Otsu to 0 and 255, dark
// digits on light, a white border of 20 pixels.
cv::Mat marches_steps(const cv::Mat& region) {
    cv::Mat grey, big, blurred, binary, out;
    cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, big, cv::Size(grey.cols * 4, grey.rows * 4), 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(big, blurred, cv::Size(3, 3), 0);
    cv::threshold(blurred, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (cv::mean(binary)[0] < 127) binary = 255 - binary;
    cv::copyMakeBorder(binary, out, 20, 20, 20, 20, cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}

// Colour, three times larger (bicubic), inverted, each channel 30 where it is
// above 30 and 0 elsewhere.
cv::Mat stamina_steps(const cv::Mat& region) {
    cv::Mat big;
    cv::resize(region, big, cv::Size(region.cols * 3, region.rows * 3), 0, 0, cv::INTER_CUBIC);
    cv::Mat out = cv::Mat::zeros(big.size(), CV_8UC3);
    for (int y = 0; y < big.rows; ++y)
        for (int x = 0; x < big.cols; ++x)
            for (int c = 0; c < 3; ++c)
                if (255 - big.at<cv::Vec3b>(y, x)[c] > 30) out.at<cv::Vec3b>(y, x)[c] = 30;
    return out;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class CounterImages : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_ / "images");
        core::reset_run_state_for_tests();
    }
    void TearDown() override { core::reset_run_state_for_tests(); }

    // The OCR program copies its input beside the working folder and answers `text`.
    void fake_ocr(const std::string& text) {
        visiontest::use_fake_ocr(dir_.path(),
                                 "cat > \"$(dirname \"$0\")/../input.png\"\nprintf '" + text + "'\n");
    }
    // Reads a counter with `read` off a screenshot of marked region `r`;
    // answers the image the steps make of `r`, and the one the program got.
    std::pair<cv::Mat, cv::Mat> handed_over(const Region& r, std::uint64_t seed, cv::Mat (*steps)(const cv::Mat&),
                                            const std::string& text,
                                            const std::function<void(device::Device&)>& read) {
        const cv::Mat shot = marked_screenshot(r, seed);
        const cv::Mat expected = steps(cut(shot, r));
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            EXPECT_FALSE(same(steps(cut(shot, r, dx, dy)), expected)) << "a cut moved by " << dx << ", " << dy;
        fake_ocr(text);
        visiontest::ScreenDevice device(imagegen::encode_png(shot));
        read(device);
        return {expected, cv::imread((dir_ / "input.png").string(), cv::IMREAD_UNCHANGED)};
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_{dir_.path()};
};

TEST_F(CounterImages, MarchesRegionAsHandedToTheProgram) {
    const auto [expected, sent] = handed_over(kMarches, 11, marches_steps, "2/5", [](device::Device& d) {
        EXPECT_EQ(vision::getmarches(d, nullptr), (vision::Marches{2, 5}));
    });
    EXPECT_EQ(expected.size(), cv::Size(188, 100));
    EXPECT_TRUE(same(sent, expected));
}

TEST_F(CounterImages, StaminaRegionAsHandedToTheProgram) {
    const auto [expected, received] = handed_over(kStamina, 12, stamina_steps, "85/100", [](device::Device& d) {
        EXPECT_EQ(vision::getap(d, nullptr), 85);
    });
    EXPECT_EQ(expected.size(), cv::Size(105, 39));
    // Written as the stored channels taken for red, green and blue.
    cv::Mat sent;
    cv::cvtColor(received, sent, cv::COLOR_RGB2BGR);
    EXPECT_TRUE(same(sent, expected));
    // The program binarises again itself: the image only holds 0 and 30.
    double lo = 0, hi = 0;
    cv::minMaxLoc(sent.reshape(1), &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 30);
    EXPECT_EQ(cv::countNonZero(sent.reshape(1) == 0) + cv::countNonZero(sent.reshape(1) == 30),
              static_cast<int>(sent.total() * 3));
}

// Standard output shows the total as read; only the answer makes a 0 a 1.
TEST_F(CounterImages, PrintedMarchesTotalIsTheOneRead) {
    const struct {
        const char* text;
        vision::Marches answer;
        const char* printed;
    } cases[] = {
        {"5/0", {5, 1}, "0"},
        {"2/5", {2, 5}, "5"},
        {"3/10", {3, 1}, "1"},
        {"4/", {0, 1}, "Error in detecting marches number."},
    };
    visiontest::ScreenDevice device(imagegen::encode_png(marked_screenshot(kMarches, 13)));
    for (const auto& c : cases) {
        fake_ocr(c.text);
        testing::internal::CaptureStdout();
        const auto m = vision::getmarches(device, nullptr);
        const std::string out = testsupport::captured_stdout();
        EXPECT_EQ(m, c.answer) << c.text;
        // The parts, then the total.
        const auto second = out.find('\n') + 1;
        EXPECT_EQ(out.substr(second), std::string(c.printed) + "\n") << c.text;
    }
}

}  // namespace
