#pragma once
// TM_CCOEFF_NORMED with the frame's side computed once: its integrals for every
// template, and the spectra of its tiles for templates of one size (the turned
// edge maps of one reference). Each value is computed with OpenCV's own
// arithmetic, step for step, so the maps equal cv::matchTemplate's to the last
// bit; a test compares them on a corpus, so a changed OpenCV fails there first.
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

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
    mutable std::once_flag integrals_once_;
    mutable std::unique_ptr<Integrals> integrals_;
    mutable std::mutex kept_mutex_;
    std::vector<std::shared_ptr<const Tiles>> kept_;
};

// False where this OpenCV sends the method through IPP, whose arithmetic is
// not reproduced here: the callers then use cv::matchTemplate.
bool frame_correlation_exact();

}  // namespace vision
