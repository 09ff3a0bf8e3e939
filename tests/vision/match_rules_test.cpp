// The rules of the matchers and the icon search, on small fixtures.
#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "imagegen.h"
#include "support/testsupport.h"
#include "vision/feature_match.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision_test_support.h"

namespace {

namespace fs = std::filesystem;
using vision::Candidate;
using vision::MatchInfo;

// A frame of grain with a textured square (edges, corners) at `at`.
cv::Mat textured_patch(int w, int h, int seed) {
    cv::Mat patch(h, w, CV_8U);
    cv::RNG rng(seed);
    rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(patch, patch, cv::Size(5, 5), 0);
    cv::rectangle(patch, cv::Rect(w / 4, h / 4, w / 2, h / 2), cv::Scalar(255), 2);
    cv::line(patch, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(0), 2);
    return patch;
}

cv::Mat plain_frame(int w = 540, int h = 960, int value = 90) { return cv::Mat(h, w, CV_8U, cv::Scalar(value)); }

TEST(MatchInfoText, RealsReadBackWithAPointAndIntsAndTextsAsTheyAre) {
    const struct {
        double value;
        const char* text;
    } reals[] = {{1.0, "1.0"},       {0.6, "0.6"},   {0.7, "0.7"},     {0.7834567427635193, "0.7834567427635193"},
                 {1e-05, "1e-05"},   {0.0001, "0.0001"}, {15.0, "15.0"}, {-2.5, "-2.5"},
                 {1e16, "1e+16"},    {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& r : reals) EXPECT_EQ(vision::real_text(r.value), r.text) << r.text;

    const MatchInfo info{{"algo", std::string("ORB")}, {"scale", 1.0}, {"inliers", 12LL}, {"good", 14LL}};
    EXPECT_EQ(vision::info_text(info), "{'algo': 'ORB', 'scale': 1.0, 'inliers': 12, 'good': 14}");
    EXPECT_EQ(vision::info_text(MatchInfo{}), "{}");
}

TEST(IconFindLine, ShowsSourceInfoAndConfidenceWithThreeDecimals) {
    const Candidate c{cv::Rect(1, 2, 3, 4), 0.75, MatchInfo{{"algo", std::string("ROT-TPL")}, {"score", 0.75}},
                      "images/back.png"};
    EXPECT_EQ(vision::icon_find_line(c), "[icon-find] images/back.png -> {'algo': 'ROT-TPL', 'score': 0.75} conf=0.750");
}

TEST(ChooseCandidate, HighestConfidenceWinsAndTheFirstAmongEquals) {
    const auto cand = [](const char* algo, double conf, const char* src) {
        return Candidate{cv::Rect(0, 0, 10, 10), conf, MatchInfo{{"algo", std::string(algo)}}, src};
    };
    EXPECT_FALSE(vision::choose_candidate({}));
    // ORB and NCC with the same confidence: the one that came first (ORB) is chosen.
    auto c = vision::choose_candidate({cand("ORB", 0.9, "a"), cand("AKAZE", 0.5, "a"), cand("NCC", 0.9, "a")});
    EXPECT_EQ(c->info.text("algo"), "ORB");
    // The reference before its alternative within a pass.
    c = vision::choose_candidate({cand("NCC", 0.8, "ref"), cand("NCC", 0.8, "alt")});
    EXPECT_EQ(c->source, "ref");
    c = vision::choose_candidate({cand("ORB", 0.7, "a"), cand("NCC", 0.95, "a")});
    EXPECT_EQ(c->info.text("algo"), "NCC");
}

TEST(AffineBox, MapsTheOuterCornersAndTruncates) {
    const cv::Mat t(20, 40, CV_8U);
    const auto M = [](double a, double b, double tx, double c, double d, double ty) {
        return cv::Mat((cv::Mat_<double>(2, 3) << a, b, tx, c, d, ty));
    };
    struct Case {
        const char* what;
        cv::Mat m;
        cv::Rect box;
    } cases[] = {
        {"identity", M(1, 0, 0, 0, 1, 0), cv::Rect(0, 0, 41, 21)},
        {"translation", M(1, 0, 100, 0, 1, 200), cv::Rect(100, 200, 41, 21)},
        {"half scale", M(0.5, 0, 10, 0, 0.5, 10), cv::Rect(10, 10, 21, 11)},
        {"truncated toward zero", M(1, 0, 0.9, 0, 1, -0.9), cv::Rect(0, 0, 41, 20)},
        {"left of and above the frame", M(1, 0, -30, 0, 1, -5), cv::Rect(-30, -5, 41, 21)},
        {"quarter turn", M(0, -1, 50, 1, 0, 0), cv::Rect(30, 0, 21, 41)},
    };
    for (const auto& c : cases) EXPECT_EQ(vision::_affine_box(t, c.m), c.box) << c.what;
}

TEST(FeatureMatch, UniformFrameHasNoFeatures) {
    const cv::Mat templ = textured_patch(60, 40, 1);
    for (const char* algo : {"ORB", "AKAZE"}) {
        const auto r = vision::_feature_match(plain_frame(540, 960, 0), templ, algo);
        EXPECT_FALSE(r.rect) << algo;
        EXPECT_EQ(r.confidence, 0.0);
        EXPECT_EQ(r.info, (MatchInfo{{"algo", std::string(algo)}, {"kf", 0LL}, {"inliers", 0LL}})) << algo;
    }
}

TEST(FeatureMatch, AkazeOnlyByItsExactName) {
    const cv::Mat img = textured_patch(200, 200, 2);
    EXPECT_EQ(vision::detail::detect_features("AKAZE", img).descriptors.cols, 61);
    EXPECT_EQ(vision::detail::detect_features("akaze", img).descriptors.cols, 32);  // ORB's
    EXPECT_EQ(vision::detail::detect_features("ORB", img).descriptors.cols, 32);
}

TEST(FeatureMatch, FindsAShiftedPictureWithTheOuterCornerBox) {
    // A 100 x 60 picture pasted at (100, 200): every good match fits a translation.
    const cv::Mat templ = visiontest::reference_gray("gatherbutton");
    cv::Mat frame = plain_frame(540, 960, 40);
    templ.copyTo(frame(cv::Rect(100, 200, templ.cols, templ.rows)));
    const auto r = vision::_feature_match(frame, templ, "ORB", {1.0});
    ASSERT_TRUE(r.rect);
    EXPECT_NEAR(r.rect->x, 100, 1);
    EXPECT_NEAR(r.rect->y, 200, 1);
    EXPECT_NEAR(r.rect->width, templ.cols + 1, 2);
    EXPECT_GT(r.confidence, 0.9);
    EXPECT_EQ(r.info.text("algo"), "ORB");
    EXPECT_EQ(r.info.number("scale"), 1.0);
    EXPECT_LE(*r.info.number("inliers"), *r.info.number("good"));
    EXPECT_DOUBLE_EQ(r.confidence, *r.info.number("inliers") / *r.info.number("good"));
}

TEST(FeatureMatch, EqualInlierCountsKeepTheEarlierScale) {
    // The same scale twice gives the same fit: the first keeps the place.
    const cv::Mat templ = visiontest::reference_gray("chests");
    cv::Mat frame = plain_frame(540, 960, 40);
    templ.copyTo(frame(cv::Rect(50, 300, templ.cols, templ.rows)));
    const auto once = vision::_feature_match(frame, templ, "ORB", {1.0});
    const auto twice = vision::_feature_match(frame, templ, "ORB", {1.0, 1.0});
    ASSERT_TRUE(once.rect);
    EXPECT_EQ(twice.rect, once.rect);
    EXPECT_EQ(twice.info, once.info);
}

TEST(FeatureMatch, SmallScalesOfASmallTemplateAreSkipped) {
    // 15 x 15: sides 9 and 10 at 0.6 and 0.7 are too small; at 1.0 any size is tried.
    const cv::Mat templ = textured_patch(15, 15, 3);
    const cv::Mat frame = textured_patch(540, 960, 4);
    const auto r = vision::_feature_match(frame, templ, "ORB", {0.6, 0.7});
    EXPECT_FALSE(r.rect);
    EXPECT_EQ(r.info, (MatchInfo{{"algo", std::string("ORB")}}));
}

TEST(EdgeMatch, FindsAPictureTurnedWithinTheAnglesAndHonoursTheThreshold) {
    const cv::Mat templ = visiontest::reference_gray("trainbutton");
    cv::Mat frame = plain_frame(540, 960, 60);
    cv::Mat turned;
    const cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(templ.cols / 2.0f, templ.rows / 2.0f), 6.0, 1.0);
    cv::warpAffine(templ, turned, M, templ.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    turned.copyTo(frame(cv::Rect(150, 400, templ.cols, templ.rows)));

    const auto r = vision::_rotated_edge_template(frame, templ);
    ASSERT_TRUE(r.rect);
    EXPECT_NEAR(r.rect->x, 150, 2);
    EXPECT_NEAR(r.rect->y, 400, 2);
    EXPECT_EQ(r.rect->size(), templ.size());
    EXPECT_EQ(r.info.text("algo"), "ROT-TPL");
    EXPECT_EQ(r.info.number("score"), r.confidence);

    // A best score equal to the threshold is accepted; just above it, nothing is.
    const auto at = vision::_rotated_edge_template(frame, templ, vision::kEdgeAngles, r.confidence);
    EXPECT_TRUE(at.rect);
    const auto above = vision::_rotated_edge_template(frame, templ, vision::kEdgeAngles,
                                                      std::nextafter(r.confidence, 2.0));
    EXPECT_FALSE(above.rect);
    EXPECT_EQ(above.confidence, 0.0);
    EXPECT_EQ(above.info, (MatchInfo{{"algo", std::string("ROT-TPL")}}));
}

TEST(EdgeMatch, NoEdgesOrTooLargeGivesNothing) {
    const cv::Mat frame = textured_patch(540, 960, 5);
    EXPECT_FALSE(vision::_rotated_edge_template(frame, cv::Mat(40, 40, CV_8U, cv::Scalar(128))).rect);
    EXPECT_FALSE(vision::_rotated_edge_template(frame, textured_patch(600, 50, 6)).rect);
}

class SearchFiles : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(dir_ / "images"); }
    std::string write(const std::string& name, const cv::Mat& img) {
        const std::string path = vision::image_path(name);
        EXPECT_TRUE(cv::imwrite((dir_ / path).string(), img));
        return path;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_{dir_.path()};
};

TEST_F(SearchFiles, MissingReferenceFailsWithItsPathBeforeMatching) {
    const cv::Mat frame = plain_frame();
    try {
        vision::find_icon(frame, vision::image_path("back.png"));
        FAIL() << "no error";
    } catch (const core::OsError& e) {
        EXPECT_EQ(std::string(e.what()), (fs::path("images") / "back.png").string());
    }
    // A missing alternative fails the whole call; an empty one is no alternative.
    const auto ref = write("xclose.png", imagegen::draw_reference("xclose"));
    EXPECT_THROW(vision::find_icon(frame, ref, vision::image_path("nothing.png")), core::OsError);
    EXPECT_NO_THROW(vision::find_icon(frame, ref, ""));
}

// Odd files in images/ fail the search with a sentence that names the file
// and says what is wrong with it, before any matcher runs.
TEST_F(SearchFiles, OddReferenceFilesFailWithASentenceNamingTheFile) {
    const std::string real = imagegen::encode_png(imagegen::draw_reference("back"));
    const struct {
        std::string file, bytes, says;
        bool os_error;
    } cases[] = {
        {"cut.png", real.substr(0, 100), " is damaged or not an image file.", true},
        {"junk.png", "not a picture", " is damaged or not an image file.", true},
        {"one.png", imagegen::encode_png(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9))),
         " is 1x1 pixels, too small to search: it needs at least 2 pixels a side.", false},
        {"huge.png", testsupport::png_claiming(real, 20000, 20000), " is 20000x20000 pixels, larger than",
         false},
    };
    const cv::Mat frame = plain_frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::write_file(dir_ / "images" / c.file, c.bytes);
        const std::string path = vision::image_path(c.file);
        try {
            vision::find_icon(frame, path);
            ADD_FAILURE() << "no error";
        } catch (const core::Error& e) {
            EXPECT_EQ(dynamic_cast<const core::OsError*>(&e) != nullptr, c.os_error);
            EXPECT_EQ(std::string(e.what()).substr(0, 20 + path.size() + c.says.size()),
                      "The reference image " + path + c.says);
        }
    }
}

TEST_F(SearchFiles, GreySixteenBitAndTransparentFilesLoad) {
    const cv::Mat colour = imagegen::draw_reference("help");
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);

    EXPECT_EQ(cv::norm(vision::_load_gray_any(write("grey.png", grey)), grey, cv::NORM_INF), 0);

    cv::Mat sixteen;
    grey.convertTo(sixteen, CV_16U, 257.0);
    const cv::Mat loaded16 = vision::_load_gray_any(write("sixteen.png", sixteen));
    EXPECT_EQ(loaded16.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(loaded16, grey, cv::NORM_INF), 0);

    // Transparent pixels keep the colour stored under them.
    cv::Mat bgra;
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
    bgra(cv::Rect(0, 0, 20, 20)).forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
    EXPECT_EQ(cv::norm(vision::_load_gray_any(write("alpha.png", bgra)), grey, cv::NORM_INF), 0);
}

TEST_F(SearchFiles, AReplacedFileTakesEffectAtTheNextSearch) {
    const auto path = write("ref.png", imagegen::draw_reference("back"));
    const cv::Mat first = vision::_load_gray_any(path);
    write("ref.png", imagegen::draw_reference("xclose"));
    EXPECT_EQ(vision::_load_gray_any(path).size(), cv::Size(58, 58));
    EXPECT_EQ(first.size(), cv::Size(72, 72));
}

TEST_F(SearchFiles, AFlatReferenceIsNeverFound) {
    // One colour: correlation would score 1.0 everywhere on flat parts of the frame.
    const auto path = write("flat.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar(90, 90, 90)));
    const cv::Mat flat = plain_frame();
    EXPECT_TRUE(vision::icon_candidates(flat, {{vision::_load_gray_any(path), path}}).empty());
    EXPECT_FALSE(vision::find_icon(flat, path));
    EXPECT_FALSE(vision::find_icon(textured_patch(540, 960, 7), path));
}

TEST_F(SearchFiles, CorrelationRectangleAndCentre) {
    // A 40 x 20 picture at (100, 200): rectangle (100, 200, 40, 20), centre (120, 210).
    const cv::Mat picture = textured_patch(40, 20, 8);
    cv::Mat frame = textured_patch(540, 960, 9);
    picture.copyTo(frame(cv::Rect(100, 200, 40, 20)));
    const auto path = write("small.png", [&] {
        cv::Mat c;
        cv::cvtColor(picture, c, cv::COLOR_GRAY2BGR);
        return c;
    }());
    const auto candidates = vision::icon_candidates(frame, {{picture, path}});
    const auto ncc = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) {
        return c.info.text("algo") == "NCC" && c.info.number("scale") == 1.0;
    });
    ASSERT_NE(ncc, candidates.end());
    EXPECT_EQ(ncc->rect, cv::Rect(100, 200, 40, 20));
    EXPECT_EQ(ncc->centre(), cv::Point(120, 210));
    EXPECT_EQ(vision::find_icon(frame, path), cv::Point(120, 210));
}

TEST(IconCandidates, SmallReferenceSkipsCorrelationScalesBelowTwelvePixels) {
    // 16 x 16: scales 0.6 and 0.7 (sides 9 and 11) are skipped even where the
    // frame shows the picture at exactly those sizes.
    const cv::Mat picture = textured_patch(16, 16, 10);
    cv::Mat frame = plain_frame(540, 960, 128);
    int x = 20;
    for (double s : vision::kCorrelationScales) {
        const int side = static_cast<int>(16 * s);
        cv::Mat r;
        cv::resize(picture, r, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
        r.copyTo(frame(cv::Rect(x, 300, side, side)));
        x += 40;
    }
    std::set<double> scales;
    for (const auto& c : vision::icon_candidates(frame, {{picture, "p"}}))
        if (c.info.text("algo") == "NCC") scales.insert(*c.info.number("scale"));
    EXPECT_FALSE(scales.count(0.6));
    EXPECT_FALSE(scales.count(0.7));
    EXPECT_TRUE(scales.count(0.8));
    EXPECT_TRUE(scales.count(1.0));
}

TEST(IconCandidates, AReferenceLargerThanTheFrameAtSomeScalesSkipsThem) {
    // 400 wide: from scale 1.4 on (560) it no longer fits the 540-wide frame.
    const cv::Mat picture = textured_patch(400, 60, 11);
    cv::Mat frame = textured_patch(540, 960, 12);
    picture.copyTo(frame(cv::Rect(70, 500, 400, 60)));
    std::vector<Candidate> candidates;
    ASSERT_NO_THROW(candidates = vision::icon_candidates(frame, {{picture, "wide"}}));
    for (const auto& c : candidates) EXPECT_LE(c.rect.width, 540) << vision::icon_find_line(c);
    const auto best = vision::choose_candidate(candidates);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->centre(), cv::Point(270, 530));
    // Wider than the frame at every scale: nothing, and no error.
    EXPECT_NO_THROW(vision::icon_candidates(frame, {{textured_patch(1000, 60, 13), "huge"}}));
}

TEST(IconCandidates, ACandidateCentredOutsideTheFrameIsDropped) {
    // Only the right third of the picture shows at the frame's left edge: a
    // feature fit places the box mostly left of the frame.
    const cv::Mat picture = visiontest::reference_gray("attackbutton");
    cv::Mat frame = plain_frame(540, 960, 50);
    const int hidden = picture.cols * 2 / 3;
    picture(cv::Rect(hidden, 0, picture.cols - hidden, picture.rows))
        .copyTo(frame(cv::Rect(0, 400, picture.cols - hidden, picture.rows)));
    for (const auto& c : vision::icon_candidates(frame, {{picture, "cut"}})) {
        EXPECT_GE(c.centre().x, 0) << vision::icon_find_line(c);
        EXPECT_LT(c.centre().x, frame.cols);
    }
}

TEST(IconCandidates, AFrameThatIsNotGreyIsRejected) {
    EXPECT_THROW(vision::icon_candidates(cv::Mat(), {}), core::RuntimeError);
    EXPECT_THROW(vision::icon_candidates(cv::Mat(10, 10, CV_8UC3), {}), core::RuntimeError);
}

}  // namespace
