#include "vision/icon_search.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "core/console.h"
#include "core/errors.h"
#include "vision/feature_match.h"
#include "vision/frame.h"
#include "vision/frame_correlation.h"
#include "vision/reference_cache.h"
#include "vision/search_mode.h"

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

// One image that many templates are correlated with (TM_CCOEFF_NORMED). The
// plain search calls cv::matchTemplate for each; otherwise the image's side
// is computed once, with the same values.
class Correlator {
public:
    Correlator(const cv::Mat& image, bool plain) : image_(image) {
        if (!plain && frame_correlation_exact()) frame_ = std::make_unique<CorrelationFrame>(image);
    }

    const cv::Mat& image() const { return image_; }

    // Templates of this size follow (the turned edge maps of one reference).
    void same_size_follows(cv::Size templ) {
        if (frame_) frame_->keep_tiles(templ);
    }

    // The highest value of `templ` over the image, or none when the template is
    // flat (the measure is undefined there) or larger than the image.
    std::optional<Peak> peak(const cv::Mat& templ) const {
        if (!fits(image_, templ.cols, templ.rows) || flat(templ)) return std::nullopt;
        cv::Mat result;
        if (frame_)
            result = frame_->match(correlation_template(templ, image_.size()));
        else
            cv::matchTemplate(image_, templ, result, cv::TM_CCOEFF_NORMED);
        Peak p;
        cv::minMaxLoc(result, nullptr, &p.value, nullptr, &p.at);
        if (std::isnan(p.value)) return std::nullopt;
        return p;
    }

private:
    cv::Mat image_;
    std::unique_ptr<CorrelationFrame> frame_;
};

// The passes in the order that decides ties.
enum Pass { kOrb, kAkaze, kEdges, kCorrelation };

// Confidences are at most 1.0 and the earlier candidate wins a tie, so once a
// pass holds a candidate of 1.0 inside the frame, no later pass can change the
// choice. With `enabled`, the steps of later passes that have not begun are left out.
class Settled {
public:
    explicit Settled(bool enabled) : enabled_(enabled) {}

    void offer(Pass pass, const std::optional<Candidate>& c, const cv::Mat& frame);
    bool skip(Pass pass) const { return pass > first_.load(); }

private:
    bool enabled_;
    std::atomic<int> first_{kCorrelation + 1};
};

struct Prepared {
    std::shared_ptr<const Reference> ref;
    std::string source;
};

cv::Mat edges_of(const cv::Mat& img) {
    cv::Mat e;
    cv::Canny(img, e, kCannyLow, kCannyHigh);
    return e;
}

const cv::Mat& reference_edges(const Reference& ref) {
    return ref.derived<cv::Mat>("edges", [&] { return edges_of(ref.gray()); });
}

const cv::Mat& turned_edges(const Reference& ref, double angle) {
    return ref.derived<cv::Mat>("edges turned " + real_text(angle), [&] {
        const cv::Mat& e = reference_edges(ref);
        const int w0 = e.cols, h0 = e.rows;
        const cv::Point2f centre(static_cast<float>(w0 / 2.0), static_cast<float>(h0 / 2.0));
        const cv::Mat M = cv::getRotationMatrix2D(centre, angle, 1.0);
        cv::Mat turned;
        cv::warpAffine(e, turned, M, cv::Size(w0, h0), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return turned;
    });
}

const detail::ScaledTemplate& feature_template(const Reference& ref, const FeatureParams& params, size_t i) {
    const double s = params.scales[i];
    return ref.derived<detail::ScaledTemplate>(params.algo + " " + real_text(s), [&] {
        return detail::scaled_template(ref.gray(), s, params.algo);
    });
}

const cv::Mat& resized(const Reference& ref, double s, cv::Size size) {
    return ref.derived<cv::Mat>("resized " + real_text(s), [&] {
        cv::Mat out;
        cv::resize(ref.gray(), out, size, 0, 0, cv::INTER_LINEAR);
        return out;
    });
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

// The edge pass for one reference: its turned edge maps as steps of `group`.
void edge_pass(Correlator& frame_edges, const Reference& ref, const std::vector<double>& angles,
               std::vector<std::optional<Peak>>& peaks, TaskGroup& group, const Settled& settled) {
    if (!fits(frame_edges.image(), ref.gray().cols, ref.gray().rows)) return;
    const cv::Mat& templ_edges = reference_edges(ref);
    if (flat(templ_edges)) return;
    frame_edges.same_size_follows(templ_edges.size());
    for (size_t i = 0; i < angles.size(); ++i)
        group.run([&frame_edges, &ref, &angles, &peaks, &settled, i] {
            if (!settled.skip(kEdges)) peaks[i] = frame_edges.peak(turned_edges(ref, angles[i]));
        });
}

std::optional<Candidate> correlation_candidate(const Correlator& frame, const Reference& ref, double s,
                                               const std::string& source) {
    const cv::Mat& templ_gray = ref.gray();
    const int tw = static_cast<int>(templ_gray.cols * s);
    const int th = static_cast<int>(templ_gray.rows * s);
    if (tw < kMinTemplateSide || th < kMinTemplateSide || !fits(frame.image(), tw, th)) return std::nullopt;
    const auto peak = frame.peak(resized(ref, s, cv::Size(tw, th)));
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

void Settled::offer(Pass pass, const std::optional<Candidate>& c, const cv::Mat& frame) {
    if (!enabled_ || !c || c->confidence != 1.0 || !centre_inside(*c, frame)) return;
    int first = first_.load();
    while (pass < first && !first_.compare_exchange_weak(first, pass)) {
    }
}

void require_frame(const cv::Mat& frame_gray) {
    if (frame_gray.empty() || frame_gray.type() != CV_8UC1)
        throw core::RuntimeError("The matching frame is not a grey 8-bit image.");
}

std::vector<Prepared> uncached(const ReferenceImages& images) {
    std::vector<Prepared> out;
    for (const auto& [gray, source] : images) out.push_back({std::make_shared<const Reference>(gray), source});
    return out;
}

// Whether this search runs plainly; see search_mode.h.
bool search_plainly() {
    check_shared_correlation();
    return plain_search();
}

// The candidates of every pass, in the order that decides ties. With
// `settle`, passes that can no longer change the choice are left out; `plain`
// correlates through cv::matchTemplate.
std::vector<Candidate> search(const cv::Mat& frame_gray, const std::vector<Prepared>& images, Execution execution,
                              bool settle, bool plain) {
    require_frame(frame_gray);
    const size_t n = images.size();
    const size_t nscales = kCorrelationScales.size();
    // One slot per candidate the passes can add, in the order that decides ties.
    std::vector<std::optional<Candidate>> orb(n), akaze(n), edge(n), ncc(n * nscales);
    Settled settled(settle);
    Correlator frame(frame_gray, plain);

    {
        TaskGroup group(execution);
        const auto feature_pass = [&](Pass pass, const FeatureParams& params,
                                      std::vector<std::optional<Candidate>>& out) {
            if (settled.skip(pass)) return;
            const detail::Features frame_features = detail::detect_features(params.algo, frame_gray);
            for (size_t i = 0; i < n; ++i) {
                const Reference& ref = *images[i].ref;
                out[i] = as_candidate(
                    detail::match_scales(frame_features, params, execution,
                                         [&](size_t k) -> const detail::ScaledTemplate& {
                                             return feature_template(ref, params, k);
                                         }),
                    images[i].source);
                settled.offer(pass, out[i], frame_gray);
            }
        };
        group.run([&] { feature_pass(kOrb, FeatureParams{}, orb); });
        group.run([&] { feature_pass(kAkaze, FeatureParams{"AKAZE", kAkazeScales, 0.85, 5, 6.0}, akaze); });
        group.run([&] {
            if (settled.skip(kEdges)) return;
            Correlator frame_edges(edges_of(frame_gray), plain);
            std::vector<std::vector<std::optional<Peak>>> peaks(n, std::vector<std::optional<Peak>>(kEdgeAngles.size()));
            {
                TaskGroup angles(execution);
                for (size_t i = 0; i < n; ++i)
                    edge_pass(frame_edges, *images[i].ref, kEdgeAngles, peaks[i], angles, settled);
                angles.wait();
            }
            for (size_t i = 0; i < n; ++i) {
                const cv::Mat& gray = images[i].ref->gray();
                edge[i] = as_candidate(edge_result(peaks[i], gray.cols, gray.rows, kEdgeThreshold), images[i].source);
                settled.offer(kEdges, edge[i], frame_gray);
            }
        });
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < nscales; ++k)
                group.run([&, i, k] {
                    if (settled.skip(kCorrelation)) return;
                    ncc[i * nscales + k] =
                        correlation_candidate(frame, *images[i].ref, kCorrelationScales[k], images[i].source);
                });
        group.wait();
    }

    std::vector<Candidate> out;
    for (const auto* pass : {&orb, &akaze, &edge, &ncc})
        for (const auto& c : *pass)
            if (c && centre_inside(*c, frame_gray)) out.push_back(*c);
    return out;
}

}  // namespace

MatchResult _rotated_edge_template(const cv::Mat& frame_gray, const cv::Mat& templ_gray,
                                   const std::vector<double>& angles, double threshold) {
    require_frame(frame_gray);
    Correlator frame_edges(edges_of(frame_gray), search_plainly());
    const Reference ref(templ_gray);
    std::vector<std::optional<Peak>> peaks(angles.size());
    TaskGroup serial(Execution::Serial);
    edge_pass(frame_edges, ref, angles, peaks, serial, Settled(false));
    return edge_result(peaks, templ_gray.cols, templ_gray.rows, threshold);
}

std::vector<Candidate> icon_candidates(const cv::Mat& frame_gray, const ReferenceImages& images,
                                       Execution execution) {
    return search(frame_gray, uncached(images), execution, false, search_plainly());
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
    // Both images are read before any matching.
    const bool plainly = search_plainly();
    const auto load = [plainly](const std::string& path) {
        return plainly ? std::make_shared<const Reference>(_load_gray_any(path)) : load_reference(path);
    };
    std::vector<Prepared> images{{load(primary_path), primary_path}};
    if (!alt_path.empty()) images.push_back({load(alt_path), alt_path});

    const auto chosen = choose_candidate(search(frame_gray, images, execution, !plainly, plainly));
    if (!chosen) return std::nullopt;
    if (debug) core::say(icon_find_line(*chosen));
    if (chosen->confidence < min_conf) return std::nullopt;
    return chosen->centre();
}

}  // namespace vision
