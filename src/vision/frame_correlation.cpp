#include "vision/frame_correlation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace vision {
namespace {

// How cv::matchTemplate cuts the result into blocks, each correlated in one
// discrete Fourier transform of size `dft`.
struct Tiling {
    cv::Size templ;
    cv::Size corr;
    cv::Size block;
    cv::Size dft;
    int count_x = 0;
    int count_y = 0;

    int count() const { return count_x * count_y; }
    cv::Point origin(int i) const { return {(i % count_x) * block.width, (i / count_x) * block.height}; }
    cv::Size block_at(cv::Point o) const {
        return {std::min(block.width, corr.width - o.x), std::min(block.height, corr.height - o.y)};
    }
    bool full_height(cv::Size b) const { return b.height == block.height; }
};

Tiling tiling(cv::Size image, cv::Size templ) {
    const double block_scale = 4.5;
    const int min_block = 256;
    Tiling t;
    t.templ = templ;
    t.corr = {image.width - templ.width + 1, image.height - templ.height + 1};
    cv::Size b;
    b.width = cvRound(templ.width * block_scale);
    b.width = std::max(b.width, min_block - templ.width + 1);
    b.width = std::min(b.width, t.corr.width);
    b.height = cvRound(templ.height * block_scale);
    b.height = std::max(b.height, min_block - templ.height + 1);
    b.height = std::min(b.height, t.corr.height);
    t.dft.width = std::max(cv::getOptimalDFTSize(b.width + templ.width - 1), 2);
    t.dft.height = cv::getOptimalDFTSize(b.height + templ.height - 1);
    CV_Assert(t.dft.width > 0 && t.dft.height > 0);
    t.block.width = std::min(t.dft.width - templ.width + 1, t.corr.width);
    t.block.height = std::min(t.dft.height - templ.height + 1, t.corr.height);
    t.count_x = (t.corr.width + t.block.width - 1) / t.block.width;
    t.count_y = (t.corr.height + t.block.height - 1) / t.block.height;
    return t;
}

void in_place(const cv::Ptr<cv::hal::DFT2D>& dft, cv::Mat& m) { dft->apply(m.data, m.step, m.data, m.step); }

cv::Ptr<cv::hal::DFT2D> forward_transform(const Tiling& t) {
    return cv::hal::DFT2D::create(t.dft.width, t.dft.height, CV_32F, 1, 1, CV_HAL_DFT_IS_INPLACE,
                                  t.block.height + t.templ.height - 1);
}

cv::Ptr<cv::hal::DFT2D> inverse_transform(const Tiling& t) {
    return cv::hal::DFT2D::create(t.dft.width, t.dft.height, CV_32F, 1, 1,
                                  CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE, t.block.height);
}

// The spectrum of tile i of the image, written into `out` (dft size, CV_32F).
void tile_spectrum(const cv::Mat& image, const Tiling& t, int i, const cv::Ptr<cv::hal::DFT2D>& forward,
                   cv::Mat& out) {
    const cv::Point o = t.origin(i);
    const cv::Size b = t.block_at(o);
    const cv::Size d(b.width + t.templ.width - 1, b.height + t.templ.height - 1);
    out.create(t.dft, CV_32F);
    out = cv::Scalar::all(0);
    cv::Mat part(out, cv::Rect(0, 0, d.width, d.height));
    image(cv::Rect(o, d)).convertTo(part, CV_32F);
    if (t.full_height(b))
        in_place(forward, out);
    else
        cv::dft(out, out, 0, d.height);
}

}  // namespace

struct CorrelationFrame::Integrals {
    cv::Mat sum, sqsum;  // CV_64F, one larger than the image each way
};

struct CorrelationFrame::Tiles {
    Tiling tiling;
    std::vector<cv::Mat> spectra;
};

CorrelationTemplate correlation_template(const cv::Mat& templ, cv::Size frame_size) {
    CV_Assert(!templ.empty() && templ.type() == CV_8UC1);
    CV_Assert(templ.cols <= frame_size.width && templ.rows <= frame_size.height);
    CorrelationTemplate c;
    c.frame_size = frame_size;
    c.size = templ.size();

    cv::Scalar mean, sdv;
    cv::meanStdDev(templ, mean, sdv);
    double norm = sdv[0] * sdv[0] + sdv[1] * sdv[1] + sdv[2] * sdv[2] + sdv[3] * sdv[3];
    c.flat = norm < DBL_EPSILON;
    const double inv_area = 1. / (static_cast<double>(templ.rows) * templ.cols);
    norm = std::sqrt(norm);
    norm /= std::sqrt(inv_area);
    c.mean = mean[0];
    c.norm = norm;
    if (c.flat) return c;

    const Tiling t = tiling(frame_size, templ.size());
    c.spectrum = cv::Mat::zeros(t.dft, CV_32F);
    cv::Mat part(c.spectrum, cv::Rect(0, 0, templ.cols, templ.rows));
    templ.convertTo(part, CV_32F);
    in_place(cv::hal::DFT2D::create(t.dft.width, t.dft.height, CV_32F, 1, 1, CV_HAL_DFT_IS_INPLACE, templ.rows),
             c.spectrum);
    return c;
}

CorrelationFrame::CorrelationFrame(cv::Mat image) : image_(std::move(image)) {
    CV_Assert(!image_.empty() && image_.type() == CV_8UC1);
}

CorrelationFrame::~CorrelationFrame() = default;

const CorrelationFrame::Integrals& CorrelationFrame::integrals() const {
    core::call_once(integrals_once_, [this] {
        auto in = std::make_unique<Integrals>();
        cv::integral(image_, in->sum, in->sqsum, CV_64F);
        integrals_ = std::move(in);
    });
    return *integrals_;
}

std::shared_ptr<const CorrelationFrame::Tiles> CorrelationFrame::kept(cv::Size templ_size) const {
    std::lock_guard lock(kept_mutex_);
    for (const auto& t : kept_)
        if (t->tiling.templ == templ_size) return t;
    return nullptr;
}

void CorrelationFrame::keep_tiles(cv::Size templ_size) {
    if (kept(templ_size)) return;
    auto tiles = std::make_shared<Tiles>();
    tiles->tiling = tiling(size(), templ_size);
    const auto forward = forward_transform(tiles->tiling);
    tiles->spectra.resize(static_cast<size_t>(tiles->tiling.count()));
    for (int i = 0; i < tiles->tiling.count(); ++i)
        tile_spectrum(image_, tiles->tiling, i, forward, tiles->spectra[static_cast<size_t>(i)]);
    std::lock_guard lock(kept_mutex_);
    kept_.push_back(std::move(tiles));
}

cv::Mat CorrelationFrame::match(const CorrelationTemplate& c) const {
    CV_Assert(c.frame_size == size());
    const Tiling t = tiling(size(), c.size);
    cv::Mat result(t.corr, CV_32F);
    if (c.flat) {
        result = cv::Scalar::all(1);
        return result;
    }

    // The cross-correlation, block by block.
    const auto tiles = kept(c.size);
    const auto forward = tiles ? cv::Ptr<cv::hal::DFT2D>() : forward_transform(t);
    const auto inverse = inverse_transform(t);
    cv::Mat work;
    for (int i = 0; i < t.count(); ++i) {
        const cv::Point o = t.origin(i);
        const cv::Size b = t.block_at(o);
        if (tiles) {
            cv::mulSpectrums(tiles->spectra[static_cast<size_t>(i)], c.spectrum, work, 0, true);
        } else {
            tile_spectrum(image_, t, i, forward, work);
            cv::mulSpectrums(work, c.spectrum, work, 0, true);
        }
        if (t.full_height(b))
            in_place(inverse, work);
        else
            cv::dft(work, work, cv::DFT_INVERSE + cv::DFT_SCALE, b.height);
        work(cv::Rect(0, 0, b.width, b.height)).copyTo(result(cv::Rect(o, b)));
    }

    // The normalisation, from the window sums of the image.
    const Integrals& in = integrals();
    const double inv_area = 1. / (static_cast<double>(c.size.height) * c.size.width);
    const auto* p0 = in.sum.ptr<double>();
    const auto* p1 = p0 + c.size.width;
    const auto* p2 = in.sum.ptr<double>(c.size.height);
    const auto* p3 = p2 + c.size.width;
    const auto* q0 = in.sqsum.ptr<double>();
    const auto* q1 = q0 + c.size.width;
    const auto* q2 = in.sqsum.ptr<double>(c.size.height);
    const auto* q3 = q2 + c.size.width;
    const size_t sumstep = in.sum.step / sizeof(double);
    const size_t sqstep = in.sqsum.step / sizeof(double);
    for (int i = 0; i < result.rows; ++i) {
        auto* row = result.ptr<float>(i);
        size_t idx = static_cast<size_t>(i) * sumstep;
        size_t idx2 = static_cast<size_t>(i) * sqstep;
        for (int j = 0; j < result.cols; ++j, ++idx, ++idx2) {
            double num = row[j];
            double t = p0[idx] - p1[idx] - p2[idx] + p3[idx];
            double wnd_mean2 = 0 + t * t;
            num -= t * c.mean;
            wnd_mean2 *= inv_area;
            t = q0[idx2] - q1[idx2] - q2[idx2] + q3[idx2];
            const double wnd_sum2 = 0 + t;
            const double diff2 = std::max(wnd_sum2 - wnd_mean2, 0.0);
            if (diff2 <= std::min(0.5, 10 * FLT_EPSILON * wnd_sum2))
                t = 0;  // a window without variance
            else
                t = std::sqrt(diff2) * c.norm;
            if (std::fabs(num) < t)
                num /= t;
            else if (std::fabs(num) < t * 1.125)
                num = num > 0 ? 1 : -1;
            else
                num = 0;
            row[j] = static_cast<float>(num);
        }
    }
    if (const auto alter = detail::match_alteration.load()) alter(result);
    return result;
}

bool frame_correlation_exact() { return !cv::ipp::useIPP(); }

namespace {

bool same_bits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const size_t row = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row) != 0) return false;
    return true;
}

bool agrees(const CorrelationFrame& frame, const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat want;
    cv::matchTemplate(image, templ, want, cv::TM_CCOEFF_NORMED);
    return same_bits(want, frame.match(correlation_template(templ, image.size())));
}

}  // namespace

bool frame_correlation_agrees() {
    // 300 x 280 cuts into two by two tiles for these templates, the lower ones
    // shorter than the DFT block. Smoothed noise, a flat band, and templates
    // cut from the image itself.
    cv::Mat noise(280, 300, CV_8U);
    cv::RNG rng(20240611);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::GaussianBlur(noise, image, cv::Size(5, 5), 0);
    image(cv::Rect(0, 200, 300, 50)).setTo(cv::Scalar(90));
    const cv::Mat copy = image(cv::Rect(40, 60, 36, 24)).clone();
    const cv::Mat straddling = image(cv::Rect(150, 180, 30, 40)).clone();

    // The correlation pass: grey templates, tiles computed per call.
    CorrelationFrame grey(image);
    for (const cv::Mat& templ : {copy, straddling})
        if (!agrees(grey, image, templ)) return false;

    // The edge pass: turned edge maps of one size, tiles kept.
    cv::Mat edges, templ_edges;
    cv::Canny(image, edges, 50, 150);
    cv::Canny(copy, templ_edges, 50, 150);
    CorrelationFrame edge_frame(edges);
    edge_frame.keep_tiles(templ_edges.size());
    for (const double angle : {0.0, 6.0}) {
        const cv::Point2f centre(templ_edges.cols / 2.0f, templ_edges.rows / 2.0f);
        cv::Mat turned;
        cv::warpAffine(templ_edges, turned, cv::getRotationMatrix2D(centre, angle, 1.0), templ_edges.size(),
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        if (!agrees(edge_frame, edges, turned)) return false;
    }
    return true;
}

namespace detail {
std::atomic<void (*)(cv::Mat&)> match_alteration{nullptr};
}  // namespace detail

}  // namespace vision
