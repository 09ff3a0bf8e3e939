#pragma once
// Feature matching: ORB or AKAZE keypoints of the frame and of the reference
// image at several scales, a ratio test, and a rotation-scale-translation fit
// with RANSAC that places the reference's outline on the frame.
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/match_info.h"
#include "vision/task_group.h"

namespace vision {

inline const std::vector<double> kFeatureScales{0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5};
inline const std::vector<double> kAkazeScales{0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5};

// A fit is no match when it shrinks or grows the reference's scaled image more
// than this, turns it more than kMaxFitAngle degrees, or when its box is
// narrower or lower than kMinFitBoxSide pixels:
// chance matches otherwise collapse the reference to a sliver at full confidence.
inline constexpr double kMinFitScale = 0.5;
inline constexpr double kMaxFitScale = 2.0;
inline constexpr int kMinFitBoxSide = 8;
// Buttons stand upright on the screen; the edge pass looks at most 12 degrees
// either way. A feature fit turned further is chance.
inline constexpr double kMaxFitAngle = 15.0;

// Scales below 12 pixels in width or height are skipped (scale 1.0 excepted).
inline constexpr int kMinTemplateSide = 12;

struct FeatureParams {
    std::string algo = "ORB";  // exactly "AKAZE" selects AKAZE, anything else ORB
    std::vector<double> scales = kFeatureScales;
    double ratio = 0.9;
    int min_inliers = 5;  // least number of good matches for a scale to be fitted
    double ransac_thresh = 6.0;
};

// The best scale by RANSAC inliers (the earlier on a tie). Confidence: inliers
// / good matches of that scale. Info: algo, scale, inliers, good; or algo
// alone; or algo, kf, inliers 0 when the frame has no usable features.
MatchResult _feature_match(const cv::Mat& frame_gray, const cv::Mat& templ_gray,
                           const std::string& algo = "ORB", const std::vector<double>& scales = kFeatureScales,
                           double ratio = 0.9, int min_inliers = 5, double ransac_thresh = 6.0);

// The upright bounding rectangle of the template's outer corners (0,0), (w,0),
// (w,h), (0,h) mapped through the 2 x 3 matrix M, truncated to integers:
// under the identity a w x h template gives (0, 0, w + 1, h + 1).
cv::Rect _affine_box(const cv::Mat& templ_gray, const cv::Mat& M);

namespace detail {

struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

Features detect_features(const std::string& algo, const cv::Mat& image);

// The reference at one scale, as the matching sees it: its size and features,
// or unusable (too small at that scale, or too few features).
struct ScaledTemplate {
    bool usable = false;
    cv::Size size;
    Features features;
};

ScaledTemplate scaled_template(const cv::Mat& templ_gray, double scale, const std::string& algo);

// Bytes of memory the template holds, as a kept reference counts it.
std::size_t held_bytes(const ScaledTemplate& t);

// _feature_match on frame features computed once; the scales run as steps of
// a group of the given execution, and their results are weighed in order.
MatchResult match_scales(const Features& frame, const cv::Mat& templ_gray, const FeatureParams& params,
                         Execution execution);

// The same with the reference at scale params.scales[i] given by `scaled(i)`,
// which may be called from several threads at once.
MatchResult match_scales(const Features& frame, const FeatureParams& params, Execution execution,
                         const std::function<const ScaledTemplate&(std::size_t)>& scaled);

}  // namespace detail

}  // namespace vision
