// The frame-side TM_CCOEFF_NORMED against cv::matchTemplate, value for value
// and bit for bit, on screens, edge maps and images made to reach the corner
// cases of the arithmetic (flat windows, one-value results, partial tiles).
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "vision/frame.h"
#include "vision/frame_correlation.h"
#include "vision_test_support.h"

namespace {

cv::Mat opencv_map(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat r;
    cv::matchTemplate(image, templ, r, cv::TM_CCOEFF_NORMED);
    return r;
}

// Empty when equal bit for bit; otherwise the first difference.
std::string difference(const cv::Mat& want, const cv::Mat& got) {
    if (want.size() != got.size() || want.type() != got.type()) return "size or type differs";
    for (int y = 0; y < want.rows; ++y)
        if (std::memcmp(want.ptr(y), got.ptr(y), want.cols * want.elemSize()) != 0)
            for (int x = 0; x < want.cols; ++x)
                if (std::memcmp(&want.at<float>(y, x), &got.at<float>(y, x), sizeof(float)) != 0) {
                    std::ostringstream s;
                    s.precision(9);
                    s << "at (" << x << ", " << y << ") OpenCV " << want.at<float>(y, x) << " here "
                      << got.at<float>(y, x);
                    return s.str();
                }
    return {};
}

cv::Mat edges(const cv::Mat& gray) {
    cv::Mat e;
    cv::Canny(gray, e, 50, 150);
    return e;
}

cv::Mat turned(const cv::Mat& img, double angle) {
    const cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(img.cols / 2.0f, img.rows / 2.0f), angle, 1.0);
    cv::Mat out;
    cv::warpAffine(img, out, M, img.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

cv::Mat resized(const cv::Mat& img, double s) {
    cv::Mat out;
    cv::resize(img, out, cv::Size(static_cast<int>(img.cols * s), static_cast<int>(img.rows * s)), 0, 0,
               cv::INTER_LINEAR);
    return out;
}

cv::Mat noise(cv::Size size, int seed, int lo = 0, int hi = 256) {
    cv::Mat m(size, CV_8U);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

struct Case {
    std::string what;
    cv::Mat image;
    std::vector<cv::Mat> templates;  // of one size when `keep` is set
    bool keep = false;
};

std::vector<Case> corpus() {
    std::vector<Case> cases;
    const auto screen = imagegen::compose(
        5, imagegen::layout({{"claimbutton", 1.0}, {"trainbutton", 1.2}, {"back", 0.8}, {"help", 1.0}}, 5));
    const cv::Mat frame = vision::matching_frame(screen.image);
    const cv::Mat frame_edges = edges(frame);

    for (const auto& name : {"claimbutton", "back", "help", "xclose", "insidecity", "chests"}) {
        const cv::Mat ref = visiontest::reference_gray(name);
        Case ncc{std::string("scales of ") + name, frame, {}};
        for (double s : {0.6, 0.8, 1.0, 1.3, 1.5}) ncc.templates.push_back(resized(ref, s));
        cases.push_back(ncc);
        Case rot{std::string("turned edges of ") + name, frame_edges, {}, true};
        for (double a : {-12.0, -4.0, 0.0, 6.0, 12.0}) rot.templates.push_back(turned(edges(ref), a));
        cases.push_back(rot);
    }

    // Landscape, and a region of a larger image (its rows are not contiguous).
    cv::Mat landscape;
    cv::rotate(frame, landscape, cv::ROTATE_90_CLOCKWISE);
    cases.push_back({"landscape", landscape, {frame(cv::Rect(30, 300, 200, 90)).clone(), noise({17, 40}, 3)}});
    cases.push_back({"region of a larger image", frame(cv::Rect(13, 21, 401, 517)),
                     {frame(cv::Rect(100, 300, 64, 48)).clone(), noise({12, 12}, 4)}});

    // Flat areas give windows without variance; a template that fills the
    // image gives a single value; thin templates give many small tiles.
    cv::Mat patchy = noise({540, 960}, 7);
    patchy(cv::Rect(0, 0, 540, 400)).setTo(cv::Scalar(128));
    patchy(cv::Rect(100, 500, 200, 200)).setTo(cv::Scalar(3));
    cases.push_back({"flat areas", patchy,
                     {patchy(cv::Rect(80, 380, 60, 50)).clone(), noise({60, 50}, 8), noise({300, 12}, 9),
                      noise({12, 500}, 10)},
                     false});
    cases.push_back({"template as large as the image", noise({90, 70}, 11), {noise({90, 70}, 12), noise({89, 70}, 13)}});
    cases.push_back({"tiny image", noise({20, 15}, 14), {noise({12, 12}, 15), noise({1, 1}, 16), noise({20, 1}, 17)}});
    // Near-flat grain: sums close to the rounding bounds.
    cases.push_back({"low grain", noise({540, 960}, 18, 100, 102), {noise({40, 30}, 19, 100, 102)}});
    // A template found exactly: values at or near 1.
    cases.push_back({"exact copies", patchy, {patchy(cv::Rect(200, 600, 80, 33)).clone()}});
    // A flat template: OpenCV answers 1 everywhere.
    cases.push_back({"flat template", frame, {cv::Mat(20, 30, CV_8U, cv::Scalar(77))}});
    return cases;
}

// Where OpenCV sends the method through IPP, the search calls cv::matchTemplate
// itself; the values here are compared with OpenCV's own arithmetic.
class WithoutIpp : public ::testing::Test {
protected:
    WithoutIpp() { cv::ipp::setUseIPP(false); }
    ~WithoutIpp() override { cv::ipp::setUseIPP(was_); }

private:
    bool was_ = cv::ipp::useIPP();
};

using FrameCorrelation = WithoutIpp;

TEST_F(FrameCorrelation, MapsEqualOpenCvsBitForBit) {
    int maps = 0;
    for (const auto& c : corpus()) {
        vision::CorrelationFrame frame(c.image);
        if (c.keep) frame.keep_tiles(c.templates.front().size());
        for (const auto& templ : c.templates) {
            const auto t = vision::correlation_template(templ, c.image.size());
            EXPECT_EQ(difference(opencv_map(c.image, templ), frame.match(t)), "")
                << c.what << ", template " << templ.cols << "x" << templ.rows;
            ++maps;
        }
    }
    EXPECT_GT(maps, 70);
}

// The same frame from many threads at once, with kept tiles and without.
TEST_F(FrameCorrelation, ConcurrentMatchesAgreeWithOpenCv) {
    const cv::Mat frame = vision::matching_frame(imagegen::busy_background(23));
    const cv::Mat templ = frame(cv::Rect(50, 400, 70, 40)).clone();
    vision::CorrelationFrame shared(frame);
    vision::CorrelationFrame kept(frame);
    kept.keep_tiles(templ.size());
    const auto t = vision::correlation_template(templ, frame.size());
    const cv::Mat want = opencv_map(frame, templ);
    std::vector<std::string> diffs(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < diffs.size(); ++i)
        threads.emplace_back([&, i] { diffs[i] = difference(want, (i % 2 ? kept : shared).match(t)); });
    for (auto& th : threads) th.join();
    for (const auto& d : diffs) EXPECT_EQ(d, "");
}

}  // namespace
