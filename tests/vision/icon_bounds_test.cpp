// The numbers the icon search turns on, each tried at its edge: the 0.72
// acceptance of correlation and edges, the 0.8 required confidence, the
// earlier angle on a tie, and the fits that are no match (shrunk below half,
// grown beyond double, turned past 15 degrees).
#include <cmath>
#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/feature_match.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision_test_support.h"

namespace {

using vision::Candidate;

// Pixel edits (x, y, value) that move a score onto the float wanted.
using Edits = std::vector<std::tuple<int, int, int>>;

// Correlation results are 32-bit: the smallest value that reaches 0.72 (or
// 0.8) is the float nearest to it, and the float below it falls short.
const float kAt072 = 0.72f;
const float kBelow072 = std::nextafter(0.72f, 0.0f);
const float kAt08 = 0.8f;
const float kBelow08 = std::nextafter(0.8f, 0.0f);

// A 64 x 64 grain frame, blurred, with `picture` mixed into it at `at` by
// `mix` thousandths.
cv::Mat mixed_frame(const cv::Mat& picture, cv::Point at, std::uint64_t seed, int blur, int mix) {
    cv::Mat f(64, 64, CV_8U);
    cv::RNG rng(seed);
    rng.fill(f, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(f, f, cv::Size(blur, blur), 0);
    cv::Mat window = f(cv::Rect(at, picture.size()));
    cv::Mat mixed;
    cv::addWeighted(picture, mix / 1000.0, window, 1 - mix / 1000.0, 0, mixed);
    mixed.copyTo(window);
    return f;
}

// A 20 x 20 grain picture, mixed in at (22, 22), then edited pixel by pixel.
cv::Mat grain_picture() {
    cv::Mat t(20, 20, CV_8U);
    cv::RNG rng(7);
    rng.fill(t, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(t, t, cv::Size(3, 3), 0);
    return t;
}

cv::Mat grain_frame(int mix, const Edits& edits) {
    cv::Mat f = mixed_frame(grain_picture(), {22, 22}, 8, 3, mix);
    for (const auto& [x, y, v] : edits) f.at<uchar>(y, x) = static_cast<uchar>(v);
    return f;
}

// The highest correlation of the picture over the frame, as OpenCV gives it.
float correlation_peak(const cv::Mat& frame, const cv::Mat& picture) {
    cv::Mat r;
    cv::matchTemplate(frame, picture, r, cv::TM_CCOEFF_NORMED);
    double peak = 0;
    cv::minMaxLoc(r, nullptr, &peak);
    return static_cast<float>(peak);
}

const Candidate* find_candidate(const std::vector<Candidate>& list, const std::string& algo, double scale = 0) {
    for (const auto& c : list)
        if (c.info.text("algo") == algo && (scale == 0 || c.info.number("scale") == scale)) return &c;
    return nullptr;
}

TEST(IconBounds, CorrelationAcceptsFromPointSevenTwo) {
    const struct {
        int mix;
        Edits edits;
        float peak;
        bool accepted;
    } cases[] = {
        {442, {{33, 30, 167}}, kAt072, true},
        {442, {{28, 23, 134}}, kBelow072, false},
    };
    const cv::Mat picture = grain_picture();
    for (const auto& c : cases) {
        const cv::Mat frame = grain_frame(c.mix, c.edits);
        ASSERT_EQ(correlation_peak(frame, picture), c.peak);
        const auto list = vision::icon_candidates(frame, {{picture, "grain"}});
        const Candidate* ncc = find_candidate(list, "NCC", 1.0);
        EXPECT_EQ(ncc != nullptr, c.accepted) << c.peak;
        if (ncc) {
            EXPECT_EQ(ncc->confidence, c.peak);
            EXPECT_EQ(ncc->rect, cv::Rect(22, 22, 20, 20));
        }
    }
}

class RequiredConfidence : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_{dir_.path()};
};

// The routines' searches keep the default: a chosen confidence of 0.8 is
// answered, one just below it is not.
TEST_F(RequiredConfidence, DefaultAnswersFromPointEight) {
    std::filesystem::create_directory("images");
    const std::string path = vision::image_path("grain.png");
    const cv::Mat picture = grain_picture();
    ASSERT_TRUE(cv::imwrite(path, picture));
    const struct {
        int mix;
        Edits edits;
        float peak;
        bool answered;
    } cases[] = {
        {526, {{37, 27, 97}, {36, 22, 142}}, kAt08, true},
        {525, {{25, 30, 110}}, kBelow08, false},
    };
    for (const auto& c : cases) {
        const cv::Mat frame = grain_frame(c.mix, c.edits);
        const auto chosen = vision::choose_candidate(vision::icon_candidates(frame, {{picture, path}}));
        ASSERT_TRUE(chosen);
        ASSERT_EQ(chosen->info.text("algo"), "NCC");
        ASSERT_EQ(chosen->confidence, c.peak);
        const auto at = vision::find_icon(frame, path);
        EXPECT_EQ(at.has_value(), c.answered) << c.peak;
        if (at) {
            EXPECT_EQ(*at, cv::Point(32, 32));
        }
    }
}

// Edge maps of plain shapes: a 24 x 24 picture of two blocks and a dot, mixed
// in at (20, 20).
cv::Mat blocks_picture() {
    cv::Mat t(24, 24, CV_8U, cv::Scalar(60));
    cv::rectangle(t, cv::Rect(4, 4, 10, 14), cv::Scalar(200), -1);
    cv::rectangle(t, cv::Rect(12, 9, 9, 10), cv::Scalar(130), -1);
    cv::circle(t, cv::Point(8, 18), 3, cv::Scalar(250), -1);
    return t;
}

cv::Mat blocks_frame(int seed, int mix) {
    return mixed_frame(blocks_picture(), {20, 20}, static_cast<std::uint64_t>(seed), 5, mix);
}

// Edge scores move in coarse steps; these are the nearest on either side of
// 0.72 among the frames tried.
TEST(IconBounds, EdgesAcceptFromPointSevenTwo) {
    const struct {
        int seed;
        int mix;
        double score;
        bool accepted;
    } cases[] = {
        {93, 981, 0.72041916847229004, true},
        {96, 989, 0.71958708763122559, false},
    };
    const cv::Mat picture = blocks_picture();
    for (const auto& c : cases) {
        const cv::Mat frame = blocks_frame(c.seed, c.mix);
        ASSERT_EQ(vision::_rotated_edge_template(frame, picture, vision::kEdgeAngles, -1.0).confidence, c.score);
        const auto r = vision::_rotated_edge_template(frame, picture);
        EXPECT_EQ(r.rect.has_value(), c.accepted) << c.score;
        const auto list = vision::icon_candidates(frame, {{picture, "blocks"}});
        EXPECT_EQ(find_candidate(list, "ROT-TPL") != nullptr, c.accepted) << c.score;
    }
}

// Between angles with the same best score, the one listed first keeps its
// place. A quarter turn moves pixels exactly; this picture's edges and the
// frame's give the same best score upright and turned.
TEST(IconBounds, EarlierAngleWinsATie) {
    cv::Mat picture(40, 40, CV_8U, cv::Scalar(128));
    cv::Mat inner(30, 30, CV_8U);
    cv::RNG rng(2);
    rng.fill(inner, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(inner, inner, cv::Size(5, 5), 0);
    cv::rectangle(inner, cv::Rect(3, 3, 24, 24), cv::Scalar(250), 2);
    inner.copyTo(picture(cv::Rect(5, 5, 30, 30)));
    const cv::Mat quarter = cv::getRotationMatrix2D(cv::Point2f(20, 20), 90, 1.0);
    cv::Mat turned;
    cv::warpAffine(picture, turned, quarter, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat frame(300, 300, CV_8U, cv::Scalar(128));
    picture.copyTo(frame(cv::Rect(30, 40, 40, 40)));
    turned.copyTo(frame(cv::Rect(180, 200, 40, 40)));

    const auto upright = vision::_rotated_edge_template(frame, picture, {0.0}, 0.0);
    const auto across = vision::_rotated_edge_template(frame, picture, {90.0}, 0.0);
    ASSERT_EQ(upright.confidence, across.confidence);
    ASSERT_EQ(upright.rect, cv::Rect(30, 40, 40, 40));
    ASSERT_EQ(across.rect, cv::Rect(180, 200, 40, 40));
    EXPECT_EQ(vision::_rotated_edge_template(frame, picture, {0.0, 90.0}, 0.0).rect, upright.rect);
    EXPECT_EQ(vision::_rotated_edge_template(frame, picture, {90.0, 0.0}, 0.0).rect, across.rect);
}

// The picture shown shrunk, grown or turned against a reference tried at its
// own size only: the fit follows the picture, and from half to double size and
// up to 15 degrees either way it is a match. The fitted scale and angle are
// never exact, so each bound is tried a little inside and a little outside.
TEST(IconBounds, FitsShrunkGrownOrTurnedTooFarAreNoMatch) {
    const cv::Mat reference = visiontest::reference_gray("alliance");  // 100 x 100
    cv::Mat twice;
    cv::resize(reference, twice, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
    const auto shown_at = [](double scale, cv::Point at) {
        return vision::matching_frame(imagegen::compose(105, {{"alliance", scale, at}}).image);
    };
    const auto turned_by = [](double angle) {
        const auto screen = imagegen::compose(107, {{"alliance", 1.0, {150, 400}}});
        cv::Mat turned;
        cv::warpAffine(screen.image, turned, cv::getRotationMatrix2D(cv::Point2f(screen.shown[0].centre()), angle, 1.0),
                       screen.image.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        return vision::matching_frame(turned);
    };
    const struct {
        std::string what;
        cv::Mat frame;
        cv::Mat reference;
        bool match;
        cv::Point centre;
    } cases[] = {
        {"shrunk to 0.48", shown_at(0.96, {100, 300}), twice, false, {}},
        {"shrunk to 0.52", shown_at(1.04, {100, 300}), twice, true, {152, 352}},
        {"grown to 1.95", shown_at(1.95, {20, 300}), reference, true, {117, 397}},
        {"grown to 2.05", shown_at(2.05, {20, 300}), reference, false, {}},
        {"turned by 14", turned_by(14), reference, true, {200, 450}},
        {"turned by -14", turned_by(-14), reference, true, {200, 450}},
        {"turned by 16", turned_by(16), reference, false, {}},
        {"turned by -16", turned_by(-16), reference, false, {}},
    };
    for (const auto& c : cases)
        for (const char* algo : {"ORB", "AKAZE"}) {
            const double ratio = std::string(algo) == "AKAZE" ? 0.85 : 0.9;
            const auto r = vision::_feature_match(c.frame, c.reference, algo, {1.0}, ratio);
            ASSERT_EQ(r.rect.has_value(), c.match) << c.what << " " << algo << ": " << vision::info_text(r.info);
            if (!r.rect) {
                EXPECT_EQ(r.info, (vision::MatchInfo{{"algo", std::string(algo)}})) << c.what << " " << algo;
                continue;
            }
            const cv::Point centre(r.rect->x + r.rect->width / 2, r.rect->y + r.rect->height / 2);
            EXPECT_LE(cv::norm(centre - c.centre), 4.0) << c.what << " " << algo << " at " << centre;
        }
}

}  // namespace
