#include "vision/icon_search.h"

#include <cstdio>
#include <iostream>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "core/errors.h"
#include "vision/feature_match.h"
#include "vision/frame.h"

namespace vision {
namespace {

bool flat(const cv::Mat& img) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(img, &lo, &hi);
    return lo == hi;
}

bool fits(const cv::Mat& frame, int w, int h) { return w <= frame.cols && h <= frame.rows; }

struct Peak {
    double value = -1.0;
    cv::Point at;
};

// The highest TM_CCOEFF_NORMED value of `templ` over `image`, or none when the
// template is flat (the measure is undefined there) or larger than the image.
std::optional<Peak> correlate(const cv::Mat& image, const cv::Mat& templ) {
    if (!fits(image, templ.cols, templ.rows) || flat(templ)) return std::nullopt;
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
    Peak p;
    cv::minMaxLoc(result, nullptr, &p.value, nullptr, &p.at);
    if (std::isnan(p.value)) return std::nullopt;
    return p;
}

std::optional<Peak> edge_angle(const cv::Mat& frame_edges, const cv::Mat& templ_edges, double angle) {
    const int w0 = templ_edges.cols, h0 = templ_edges.rows;
    const cv::Point2f centre(static_cast<float>(w0 / 2.0), static_cast<float>(h0 / 2.0));
    const cv::Mat M = cv::getRotationMatrix2D(centre, angle, 1.0);
    cv::Mat turned;
    cv::warpAffine(templ_edges, turned, M, cv::Size(w0, h0), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return correlate(frame_edges, turned);
}

MatchResult edge_result(const std::vector<std::optional<Peak>>& peaks, int w0, int h0, double threshold) {
    double best = -1.0;
    std::optional<cv::Rect> rect;
    for (const auto& p : peaks)
        if (p && p->value > best) {
            best = p->value;
            rect = cv::Rect(p->at.x, p->at.y, w0, h0);
        }
    if (rect && best >= threshold)
        return {rect, best, MatchInfo{{"algo", std::string("ROT-TPL")}, {"score", best}}};
    return {std::nullopt, 0.0, MatchInfo{{"algo", std::string("ROT-TPL")}}};
}

cv::Mat edges_of(const cv::Mat& img) {
    cv::Mat e;
    cv::Canny(img, e, kCannyLow, kCannyHigh);
    return e;
}

// The edge pass for one reference: its turned edge maps as steps of `group`.
void edge_pass(const cv::Mat& frame_edges, const cv::Mat& templ_gray, const std::vector<double>& angles,
               std::vector<std::optional<Peak>>& peaks, TaskGroup& group) {
    if (!fits(frame_edges, templ_gray.cols, templ_gray.rows)) return;
    auto templ_edges = std::make_shared<cv::Mat>(edges_of(templ_gray));
    if (flat(*templ_edges)) return;
    for (size_t i = 0; i < angles.size(); ++i)
        group.run([&frame_edges, templ_edges, &angles, &peaks, i] {
            peaks[i] = edge_angle(frame_edges, *templ_edges, angles[i]);
        });
}

std::optional<Candidate> correlation_candidate(const cv::Mat& frame, const cv::Mat& templ_gray, double s,
                                               const std::string& source) {
    const int tw = static_cast<int>(templ_gray.cols * s);
    const int th = static_cast<int>(templ_gray.rows * s);
    if (tw < kMinTemplateSide || th < kMinTemplateSide || !fits(frame, tw, th)) return std::nullopt;
    cv::Mat resized;
    cv::resize(templ_gray, resized, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
    const auto peak = correlate(frame, resized);
    if (!peak || peak->value < kCorrelationThreshold) return std::nullopt;
    return Candidate{cv::Rect(peak->at.x, peak->at.y, tw, th), peak->value,
                     MatchInfo{{"algo", std::string("NCC")}, {"scale", s}, {"score", peak->value}}, source};
}

std::optional<Candidate> as_candidate(const MatchResult& r, const std::string& source) {
    if (!r.rect) return std::nullopt;
    return Candidate{*r.rect, r.confidence, r.info, source};
}

bool centre_inside(const Candidate& c, const cv::Mat& frame) {
    const cv::Point p = c.centre();
    return p.x >= 0 && p.y >= 0 && p.x < frame.cols && p.y < frame.rows;
}

void require_frame(const cv::Mat& frame_gray) {
    if (frame_gray.empty() || frame_gray.type() != CV_8UC1)
        throw core::RuntimeError("The matching frame is not a grey 8-bit image.");
}

}  // namespace

MatchResult _rotated_edge_template(const cv::Mat& frame_gray, const cv::Mat& templ_gray,
                                   const std::vector<double>& angles, double threshold) {
    require_frame(frame_gray);
    const cv::Mat frame_edges = edges_of(frame_gray);
    std::vector<std::optional<Peak>> peaks(angles.size());
    TaskGroup serial(Execution::Serial);
    edge_pass(frame_edges, templ_gray, angles, peaks, serial);
    return edge_result(peaks, templ_gray.cols, templ_gray.rows, threshold);
}

std::vector<Candidate> icon_candidates(const cv::Mat& frame_gray, const ReferenceImages& images,
                                       Execution execution) {
    require_frame(frame_gray);
    limit_opencv_threads();
    const size_t n = images.size();
    const size_t nscales = kCorrelationScales.size();
    // One slot per candidate the passes can add, in the order that decides ties.
    std::vector<std::optional<Candidate>> orb(n), akaze(n), edge(n), ncc(n * nscales);

    {
        TaskGroup group(execution);
        const auto feature_pass = [&](const FeatureParams& params, std::vector<std::optional<Candidate>>& out) {
            const detail::Features frame = detail::detect_features(params.algo, frame_gray);
            for (size_t i = 0; i < n; ++i)
                out[i] = as_candidate(detail::match_scales(frame, images[i].first, params, execution),
                                      images[i].second);
        };
        group.run([&] { feature_pass(FeatureParams{}, orb); });
        group.run([&] { feature_pass(FeatureParams{"AKAZE", kAkazeScales, 0.85, 5, 6.0}, akaze); });
        group.run([&] {
            const cv::Mat frame_edges = edges_of(frame_gray);
            std::vector<std::vector<std::optional<Peak>>> peaks(n, std::vector<std::optional<Peak>>(kEdgeAngles.size()));
            {
                TaskGroup angles(execution);
                for (size_t i = 0; i < n; ++i) edge_pass(frame_edges, images[i].first, kEdgeAngles, peaks[i], angles);
                angles.wait();
            }
            for (size_t i = 0; i < n; ++i)
                edge[i] = as_candidate(
                    edge_result(peaks[i], images[i].first.cols, images[i].first.rows, kEdgeThreshold),
                    images[i].second);
        });
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < nscales; ++k)
                group.run([&, i, k] {
                    ncc[i * nscales + k] =
                        correlation_candidate(frame_gray, images[i].first, kCorrelationScales[k], images[i].second);
                });
        group.wait();
    }

    std::vector<Candidate> out;
    for (const auto* pass : {&orb, &akaze, &edge, &ncc})
        for (const auto& c : *pass)
            if (c && centre_inside(*c, frame_gray)) out.push_back(*c);
    return out;
}

std::optional<Candidate> choose_candidate(const std::vector<Candidate>& candidates) {
    std::optional<Candidate> best;
    for (const auto& c : candidates)
        if (!best || c.confidence > best->confidence) best = c;
    return best;
}

std::string icon_find_line(const Candidate& chosen) {
    char conf[64];
    std::snprintf(conf, sizeof conf, "%.3f", chosen.confidence);
    return "[icon-find] " + chosen.source + " -> " + info_text(chosen.info) + " conf=" + conf;
}

std::optional<cv::Point> find_icon(const cv::Mat& frame_gray, const std::string& primary_path,
                                   const std::string& alt_path, double min_conf, bool debug,
                                   Execution execution) {
    ReferenceImages images;
    images.emplace_back(_load_gray_any(primary_path), primary_path);
    if (!alt_path.empty()) images.emplace_back(_load_gray_any(alt_path), alt_path);

    const auto chosen = choose_candidate(icon_candidates(frame_gray, images, execution));
    if (!chosen) return std::nullopt;
    if (debug) {
        static std::mutex out_mutex;
        const std::string line = icon_find_line(*chosen) + "\n";
        std::lock_guard lock(out_mutex);
        std::cout << line << std::flush;
    }
    if (chosen->confidence < min_conf) return std::nullopt;
    return chosen->centre();
}

}  // namespace vision
