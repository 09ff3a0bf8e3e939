#pragma once
// The icon search of the routines: four matchers over the matching frame,
// every accepted candidate collected in a fixed order, the most confident one
// chosen and its centre answered when it reaches the required confidence.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/match_info.h"
#include "vision/task_group.h"

namespace vision {

inline const std::vector<double> kEdgeAngles{-12, -10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12};
inline const std::vector<double> kCorrelationScales{0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5};
inline constexpr double kEdgeThreshold = 0.72;
inline constexpr double kCorrelationThreshold = 0.72;
inline constexpr double kMinConfidence = 0.8;
inline constexpr double kCannyLow = 50;
inline constexpr double kCannyHigh = 150;

struct Candidate {
    cv::Rect rect;
    double confidence = 0.0;
    MatchInfo info;
    std::string source;  // path of the image it came from
    cv::Point centre() const { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }
    bool operator==(const Candidate&) const = default;
};

// Canny edges of the frame and of the reference turned by each angle about its
// centre; the best TM_CCOEFF_NORMED value over all angles (the earlier angle
// on a tie), accepted from `threshold` on. A reference with no edges, or
// larger than the frame, gives nothing.
MatchResult _rotated_edge_template(const cv::Mat& frame_gray, const cv::Mat& templ_gray,
                                   const std::vector<double>& angles = kEdgeAngles,
                                   double threshold = kEdgeThreshold);

// Loads the reference (and the alternative, unless `alt_path` is empty; paths
// are UTF-8 text) before any matching, runs the ORB, AKAZE, edge and
// correlation passes, and answers the centre of the most confident candidate
// when it reaches `min_conf`. With `debug`, writes the "[icon-find] " line of
// the chosen candidate to standard output. Throws core::OsError when an image
// file cannot be read.
// Once a pass holds a candidate of confidence 1.0 whose centre is on the
// frame, the later passes cannot change the choice and are left out (not so
// with plain_search(), see search_mode.h); what was derived from an image file
// is kept by the file's bytes (see reference_cache.h).
std::optional<cv::Point> find_icon(const cv::Mat& frame_gray, const std::string& primary_path,
                                   const std::string& alt_path = "", double min_conf = kMinConfidence,
                                   bool debug = false, Execution execution = Execution::Parallel);

// The images to search, each with the path that its candidates carry.
using ReferenceImages = std::vector<std::pair<cv::Mat, std::string>>;

// Every candidate of the four passes, in the order that decides ties: ORB,
// AKAZE, edges, correlation; within a pass the images in the given order; in
// the correlation pass the smaller scale first. Candidates whose centre lies
// outside the frame are left out. Serial and parallel runs answer the same list.
std::vector<Candidate> icon_candidates(const cv::Mat& frame_gray, const ReferenceImages& images,
                                       Execution execution = Execution::Parallel);

// The most confident candidate; the first one among equals.
std::optional<Candidate> choose_candidate(const std::vector<Candidate>& candidates);

// "[icon-find] images/back.png -> {'algo': 'NCC', 'scale': 1.0, 'score': 0.93} conf=0.930"
std::string icon_find_line(const Candidate& chosen);

}  // namespace vision
