// Recorded answers of the icon search on fixed composed screens: the whole
// candidate list, in order, with every number each matcher reports. Any
// change to a detector, a ratio, a scale list, a threshold or the order of
// the passes shows up here as a changed line.
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "vision/frame.h"
#include "vision/icon_search.h"
#include "vision_test_support.h"

namespace {

using vision::Candidate;

// {'algo': 'ORB', 'scale': 1.2, 'inliers': 9, 'good': 11} 0.8181818181818182 (10, 20, 30, 40) source
std::string candidate_text(const Candidate& c) {
    // The recorded lists are compared as text, so the number format of info_text and real_text
    // counts as much as the values. The rectangle is written as x, y, width, height.
    return vision::info_text(c.info) + " " + vision::real_text(c.confidence) + " (" + std::to_string(c.rect.x) +
           ", " + std::to_string(c.rect.y) + ", " + std::to_string(c.rect.width) + ", " +
           std::to_string(c.rect.height) + ") " + c.source;
}

std::vector<std::string> candidate_lines(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(candidate_text(c));
    return out;
}

// Each name doubles as the source label that ends a candidate's line. The order of the names is
// kept and shows in the recorded lists, where candidates of one pass follow it.
vision::ReferenceImages references(const std::vector<std::string>& names) {
    vision::ReferenceImages out;
    for (const auto& n : names) out.emplace_back(visiontest::reference_gray(n), n);
    return out;
}

// One recorded screen. `search` is a function called in the test body, so listing the parameters
// composes no screen and loads no reference.
struct Golden {
    std::string name;
    std::function<std::pair<cv::Mat, vision::ReferenceImages>()> search;
    std::vector<std::string> candidates;
    size_t chosen;  // index of the most confident candidate
};

// GoogleTest finds this overload by argument lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

// Three pictures at their own size, all searched at once.
std::pair<cv::Mat, vision::ReferenceImages> plain_find() {
    const auto screen = imagegen::compose(
        101, {{"alliance", 1.0, {60, 300}}, {"claimbutton", 1.0, {250, 520}}, {"xclose", 1.0, {100, 700}}});
    return {vision::matching_frame(screen.image), references({"alliance", "claimbutton", "xclose"})};
}

// The picture at 0.65 of the reference's size: the reference is drawn twice
// as large as the picture, shown at 1.3.
std::pair<cv::Mat, vision::ReferenceImages> scaled_find() {
    // 1.3 / 2.0 gives the 0.65. Both recorded candidates come from feature matching, with boxes of
    // 126 or 127 pixels; the edge and correlation passes add no line.
    const auto screen = imagegen::compose(102, {{"outsidecheck", 1.3, {90, 400}}});
    cv::Mat large;
    cv::resize(visiontest::reference_gray("outsidecheck"), large, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
    return {vision::matching_frame(screen.image), {{large, "outsidecheck x2"}}};
}

// The whole screen turned by 7 degrees about the picture's centre.
std::pair<cv::Mat, vision::ReferenceImages> turned_find() {
    const auto screen = imagegen::compose(103, {{"alliance", 1.0, {150, 450}}});
    // Turning about the picture's own centre leaves that centre in place. The 100 x 100 picture at
    // (150, 450) keeps its centre at (200, 500), which is also the middle of the recorded ORB box
    // (145, 445, 110, 110); the box is larger because it encloses a turned square.
    const cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(screen.shown[0].centre()), 7.0, 1.0);
    cv::Mat turned;
    // Reflecting the border fills the corners uncovered by the turn with screen content; a
    // constant fill would add long straight edges of its own.
    cv::warpAffine(screen.image, turned, M, screen.image.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return {vision::matching_frame(turned), references({"alliance"})};
}

// The picture with its grey levels inverted, on the screen's grey image:
// correlation turns negative and the features change, its edges stay.
std::pair<cv::Mat, vision::ReferenceImages> inverted_find() {
    const auto screen = imagegen::compose(104, {});
    cv::Mat grey;
    cv::cvtColor(screen.image, grey, cv::COLOR_BGR2GRAY);
    // 255 minus the image inverts each grey level. The edge pass still reports the exact spot
    // (200, 600), while ORB keeps only 8 of 65 matches as inliers.
    imagegen::paste(grey, 255 - visiontest::reference_gray("searchbutton"), {200, 600});
    return {grey, references({"searchbutton"})};
}

class GoldenCandidates : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenCandidates, WholeOrderedListAsRecorded) {
    const auto& g = GetParam();
    const auto [frame, images] = g.search();
    // Both ways of running are held to the same recorded text, so a candidate list whose order
    // depended on thread timing would fail here.
    for (const auto execution : {vision::Execution::Parallel, vision::Execution::Serial}) {
        const auto candidates = vision::icon_candidates(frame, images, execution);
        EXPECT_EQ(candidate_lines(candidates), g.candidates)
            << (execution == vision::Execution::Serial ? "serial" : "parallel");
        const auto chosen = vision::choose_candidate(candidates);
        // These two assertions stop the test before an empty result is dereferenced or an index
        // past the recorded list is read.
        ASSERT_TRUE(chosen);
        ASSERT_LT(g.chosen, g.candidates.size());
        EXPECT_EQ(candidate_text(*chosen), g.candidates[g.chosen]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GoldenCandidates,
    ::testing::Values(
        Golden{"plain",
               plain_find,
               {"{'algo': 'ORB', 'scale': 1.2, 'inliers': 170, 'good': 202} 0.8415841584158416 (59, 300, 102, 101) alliance",
                "{'algo': 'ORB', 'scale': 1.5, 'inliers': 122, 'good': 147} 0.8299319727891157 (249, 519, 152, 58) claimbutton",
                "{'algo': 'ORB', 'scale': 1.4, 'inliers': 11, 'good': 17} 0.6470588235294118 (97, 697, 63, 63) xclose",
                "{'algo': 'AKAZE', 'scale': 1.1, 'inliers': 22, 'good': 26} 0.8461538461538461 (59, 298, 102, 103) alliance",
                "{'algo': 'ROT-TPL', 'score': 0.8846170902252197} 0.8846170902252197 (60, 300, 100, 100) alliance",
                "{'algo': 'ROT-TPL', 'score': 0.8104416728019714} 0.8104416728019714 (250, 520, 150, 56) claimbutton",
                "{'algo': 'ROT-TPL', 'score': 0.7701020836830139} 0.7701020836830139 (100, 700, 58, 58) xclose",
                "{'algo': 'NCC', 'scale': 1.0, 'score': 0.9862400889396667} 0.9862400889396667 (60, 300, 100, 100) alliance",
                "{'algo': 'NCC', 'scale': 1.0, 'score': 0.9850459098815918} 0.9850459098815918 (250, 520, 150, 56) claimbutton",
                "{'algo': 'NCC', 'scale': 0.9, 'score': 0.7786744236946106} 0.7786744236946106 (103, 703, 52, 52) xclose",
                "{'algo': 'NCC', 'scale': 1.0, 'score': 0.9716268181800842} 0.9716268181800842 (100, 700, 58, 58) xclose"},
               7},
        Golden{"scaled",
               scaled_find,
               {"{'algo': 'ORB', 'scale': 0.9, 'inliers': 199, 'good': 257} 0.77431906614786 (89, 399, 127, 127) outsidecheck x2",
                "{'algo': 'AKAZE', 'scale': 0.9, 'inliers': 33, 'good': 39} 0.8461538461538461 (89, 399, 126, 126) outsidecheck x2"},
               1},
        Golden{"turned",
               turned_find,
               {"{'algo': 'ORB', 'scale': 1.5, 'inliers': 135, 'good': 165} 0.8181818181818182 (145, 445, 110, 110) alliance",
                "{'algo': 'AKAZE', 'scale': 1.1, 'inliers': 21, 'good': 23} 0.9130434782608695 (143, 443, 114, 114) alliance",
                "{'algo': 'NCC', 'scale': 1.0, 'score': 0.7500598430633545} 0.7500598430633545 (149, 450, 100, 100) alliance"},
               1},
        Golden{"inverted",
               inverted_find,
               {"{'algo': 'ORB', 'scale': 1.4, 'inliers': 8, 'good': 65} 0.12307692307692308 (187, 589, 170, 74) searchbutton",
                "{'algo': 'ROT-TPL', 'score': 0.9366055727005005} 0.9366055727005005 (200, 600, 150, 58) searchbutton"},
               1}),
    [](const ::testing::TestParamInfo<Golden>& info) { return info.param.name; });

}  // namespace
