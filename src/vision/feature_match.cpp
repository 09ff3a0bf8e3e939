#include "vision/feature_match.h"

#include <cmath>
#include <optional>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace vision {
namespace detail {
namespace {

cv::Ptr<cv::Feature2D> make_detector(const std::string& algo) {
    if (algo == "AKAZE") return cv::AKAZE::create();
    return cv::ORB::create(3000, 1.2f, 8, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
}

struct ScaleFit {
    int inliers = 0;
    int good = 0;
    cv::Rect rect;
};

bool finite(const cv::Mat& m) { return cv::checkRange(m, true, nullptr, -1e12, 1e12); }

cv::Rect affine_box(cv::Size templ, const cv::Mat& M) {
    const float w = static_cast<float>(templ.width), h = static_cast<float>(templ.height);
    const std::vector<cv::Point2f> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
    std::vector<cv::Point2f> mapped;
    cv::Mat m64;
    M.convertTo(m64, CV_64F);
    cv::transform(corners, mapped, m64);
    std::vector<cv::Point> pts;
    for (const auto& p : mapped) pts.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return cv::boundingRect(pts);
}

std::optional<ScaleFit> fit_scale(const Features& frame, const ScaledTemplate& scaled, const FeatureParams& p) {
    if (!scaled.usable) return std::nullopt;
    const Features& t = scaled.features;

    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING, false).knnMatch(t.descriptors, frame.descriptors, knn, 2);
    std::vector<cv::Point2f> src, dst;
    for (const auto& row : knn) {
        if (row.size() < 2) continue;
        if (static_cast<double>(row[0].distance) < p.ratio * static_cast<double>(row[1].distance)) {
            src.push_back(t.keypoints[static_cast<size_t>(row[0].queryIdx)].pt);
            dst.push_back(frame.keypoints[static_cast<size_t>(row[0].trainIdx)].pt);
        }
    }
    const int good = static_cast<int>(src.size());
    if (good < p.min_inliers) return std::nullopt;

    cv::Mat mask;
    const cv::Mat M = cv::estimateAffinePartial2D(src, dst, mask, cv::RANSAC, p.ransac_thresh);
    if (M.empty() || !finite(M)) return std::nullopt;
    // A fit that shrinks or blows up the template is chance, not the picture.
    const double fit_scale = std::hypot(M.at<double>(0, 0), M.at<double>(1, 0));
    const double fit_angle = std::atan2(M.at<double>(1, 0), M.at<double>(0, 0)) * 180.0 / CV_PI;
    if (fit_scale < kMinFitScale || fit_scale > kMaxFitScale || std::abs(fit_angle) > kMaxFitAngle)
        return std::nullopt;
    ScaleFit fit;
    fit.good = good;
    fit.inliers = mask.empty() ? good : cv::countNonZero(mask);
    fit.rect = affine_box(scaled.size, M);
    if (fit.rect.width < kMinFitBoxSide || fit.rect.height < kMinFitBoxSide) return std::nullopt;
    return fit;
}

}  // namespace

Features detect_features(const std::string& algo, const cv::Mat& image) {
    Features f;
    make_detector(algo)->detectAndCompute(image, cv::noArray(), f.keypoints, f.descriptors);
    return f;
}

ScaledTemplate scaled_template(const cv::Mat& templ_gray, double s, const std::string& algo) {
    cv::Mat templ = templ_gray;
    if (s != 1.0) {
        const int tw = static_cast<int>(templ_gray.cols * s);
        const int th = static_cast<int>(templ_gray.rows * s);
        if (tw < kMinTemplateSide || th < kMinTemplateSide) return {};
        cv::resize(templ_gray, templ, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
    }
    ScaledTemplate t;
    t.size = templ.size();
    t.features = detect_features(algo, templ);
    t.usable = !t.features.descriptors.empty() && t.features.keypoints.size() >= 2;
    return t;
}

std::size_t held_bytes(const ScaledTemplate& t) {
    const cv::Mat& d = t.features.descriptors;
    return sizeof t + t.features.keypoints.capacity() * sizeof(cv::KeyPoint) +
           (d.empty() ? 0 : d.total() * d.elemSize());
}

MatchResult match_scales(const Features& frame, const cv::Mat& templ_gray, const FeatureParams& params,
                         Execution execution) {
    // Each scale is made by the one step that uses it.
    std::vector<ScaledTemplate> scaled(params.scales.size());
    return match_scales(frame, params, execution, [&](std::size_t i) -> const ScaledTemplate& {
        scaled[i] = scaled_template(templ_gray, params.scales[i], params.algo);
        return scaled[i];
    });
}

MatchResult match_scales(const Features& frame, const FeatureParams& params, Execution execution,
                         const std::function<const ScaledTemplate&(std::size_t)>& scaled) {
    if (frame.descriptors.empty() || frame.keypoints.size() < 2)
        return {std::nullopt, 0.0,
                MatchInfo{{"algo", params.algo},
                          {"kf", static_cast<long long>(frame.keypoints.size())},
                          {"inliers", 0LL}}};

    std::vector<std::optional<ScaleFit>> fits(params.scales.size());
    {
        TaskGroup group(execution);
        for (size_t i = 0; i < params.scales.size(); ++i)
            group.run([&, i] { fits[i] = fit_scale(frame, scaled(i), params); });
        group.wait();
    }

    MatchResult best{std::nullopt, 0.0, MatchInfo{{"algo", params.algo}}};
    int best_inliers = 0;
    for (size_t i = 0; i < fits.size(); ++i) {
        const auto& f = fits[i];
        if (!f || f->inliers <= best_inliers) continue;
        best_inliers = f->inliers;
        const double conf = static_cast<double>(f->inliers) / std::max(1, f->good);
        best = {f->rect, std::clamp(conf, 0.0, 1.0),
                MatchInfo{{"algo", params.algo},
                          {"scale", params.scales[i]},
                          {"inliers", static_cast<long long>(f->inliers)},
                          {"good", static_cast<long long>(f->good)}}};
    }
    return best;
}

}  // namespace detail

MatchResult _feature_match(const cv::Mat& frame_gray, const cv::Mat& templ_gray, const std::string& algo,
                           const std::vector<double>& scales, double ratio, int min_inliers,
                           double ransac_thresh) {
    const FeatureParams p{algo, scales, ratio, min_inliers, ransac_thresh};
    return detail::match_scales(detail::detect_features(algo, frame_gray), templ_gray, p, Execution::Serial);
}

cv::Rect _affine_box(const cv::Mat& templ_gray, const cv::Mat& M) { return detail::affine_box(templ_gray.size(), M); }

}  // namespace vision
