#pragma once
// TM_CCOEFF_NORMED with the frame's side computed once: its integrals for every
// template, and the spectra of its tiles for templates of one size (the turned
// edge maps of one reference). Each value is computed with OpenCV's own
// arithmetic, step for step, so the maps equal cv::matchTemplate's to the last
// bit. That holds for the OpenCV whose arithmetic is copied here: the search
// checks it with frame_correlation_agrees() before it relies on it, and a test
// compares the two on a corpus.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "core/once.h"

namespace vision {

// The template's side for frames of one size: its spectrum at the tile size
// that the frame size and the template size fix, and its moments.
struct CorrelationTemplate {
    cv::Size frame_size;
    cv::Size size;
    cv::Mat spectrum;  // CV_32F, packed, one tile in size
    double mean = 0.0;
    double norm = 0.0;  // sqrt(variance) / sqrt(1 / area)
    bool flat = false;  // no variance: every value is 1
};

// Throws cv::Exception when the template is empty, not 8-bit grey, or larger than the frame.
CorrelationTemplate correlation_template(const cv::Mat& templ, cv::Size frame_size);

// One 8-bit grey image, ready to be correlated with many templates. match()
// may be called from several threads at once.
class CorrelationFrame {
public:
    explicit CorrelationFrame(cv::Mat image);
    ~CorrelationFrame();
    CorrelationFrame(const CorrelationFrame&) = delete;
    CorrelationFrame& operator=(const CorrelationFrame&) = delete;

    cv::Size size() const { return image_.size(); }

    // Keeps the spectra of the frame's tiles for templates of this size, for
    // the calls of match() that follow; without it every call computes them.
    // May be called while other threads match.
    void keep_tiles(cv::Size templ_size);

    // What cv::matchTemplate(image, templ, result, TM_CCOEFF_NORMED) answers
    // for the template that `t` was made from.
    cv::Mat match(const CorrelationTemplate& t) const;

private:
    struct Integrals;
    struct Tiles;
    const Integrals& integrals() const;
    std::shared_ptr<const Tiles> kept(cv::Size templ_size) const;

    cv::Mat image_;
    mutable core::OnceFlag integrals_once_;
    mutable std::unique_ptr<Integrals> integrals_;
    mutable std::mutex kept_mutex_;
    std::vector<std::shared_ptr<const Tiles>> kept_;
};

// False where this OpenCV sends the method through IPP, whose arithmetic is
// not reproduced here: the callers then use cv::matchTemplate.
bool frame_correlation_exact();

// Whether CorrelationFrame::match answers cv::matchTemplate's maps bit for bit
// on a small fixed case that takes each of its routes: several tiles, full and
// partial in height; tiles kept and computed per call; windows without
// variance and exact copies; grey images as the correlation pass has them and
// turned Canny edge maps as the edge pass has them. Some 30 ms.
// Throws what OpenCV throws.
bool frame_correlation_agrees();

namespace detail {
// Tests: applied to every map that CorrelationFrame::match answers.
extern std::atomic<void (*)(cv::Mat&)> match_alteration;
}  // namespace detail

}  // namespace vision
