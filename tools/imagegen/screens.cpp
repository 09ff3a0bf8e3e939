// Test screens: a busy background, pictures pasted at known places, and the
// counters drawn where the counter reading cuts them out.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "draw.h"
#include "imagegen.h"

namespace imagegen {
namespace {

cv::Scalar random_colour(cv::RNG& rng) {
    return cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
}

// Coverage of text `cap_height` pixels high (capitals and digits), its width
// multiplied by `condense`, with `tracking` extra room between characters (in
// pixels of the large drawing). Drawn large and shrunk, so that small digits
// keep clean, even strokes.
cv::Mat text_coverage(const std::string& text, int cap_height, double condense, int tracking) {
    const int font = cv::FONT_HERSHEY_DUPLEX;
    const int thickness = 3;
    int baseline = 0;
    const cv::Size ts = cv::getTextSize(text, font, 1.0, thickness, &baseline);
    const int pad = thickness + 2;
    const int width = ts.width + tracking * static_cast<int>(text.size());
    cv::Mat big = cv::Mat::zeros(ts.height + 2 * pad, width + 2 * pad, CV_8U);
    // Each character where the whole text would put it, moved on by the tracking so far.
    for (size_t i = 0; i < text.size(); ++i) {
        const int x = pad + (i ? cv::getTextSize(text.substr(0, i), font, 1.0, thickness, &baseline).width : 0) +
                      tracking * static_cast<int>(i);
        cv::putText(big, text.substr(i, 1), cv::Point(x, ts.height + pad), font, 1.0, cv::Scalar(255), thickness,
                    cv::LINE_AA);
    }
    const double f = static_cast<double>(cap_height) / ts.height;
    cv::Mat coverage;
    cv::resize(big, coverage, cv::Size(), f * condense, f, cv::INTER_AREA);
    return coverage;
}

// Blends white onto `screen` by `coverage`, its top-left corner at `at`.
void blend_white(cv::Mat& screen, const cv::Mat& coverage, cv::Point at) {
    const cv::Rect r = cv::Rect(at, coverage.size()) & cv::Rect(0, 0, screen.cols, screen.rows);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const double a = coverage.at<uchar>(y - at.y, x - at.x) / 255.0;
            auto& p = screen.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uchar>(p[c] * (1 - a) + 255 * a);
        }
}

// White digits on a dark plate. The text starts `inset` pixels right of the
// region's left edge and is centred on its rows; the plate grows to the right
// to hold all of it.
void counter(cv::Mat& screen, const cv::Rect& region, const std::string& text, int cap_height, double condense,
             int tracking, int inset) {
    if (text.empty()) return;
    const cv::Mat coverage = text_coverage(text, cap_height, condense, tracking);
    const cv::Rect plate(region.x - 4, region.y - 3, std::max(region.width, coverage.cols + inset) + 8,
                         region.height + 6);
    draw::rounded_rect(screen, plate & cv::Rect(0, 0, screen.cols, screen.rows), 4, cv::Scalar(38, 30, 26), -1);
    blend_white(screen, coverage, cv::Point(region.x + inset, region.y + (region.height - coverage.rows) / 2));
}

}  // namespace

cv::Mat busy_background(std::uint64_t seed, int width, int height) {
    cv::RNG rng(seed * 7919 + 17);
    cv::Mat img(height, width, CV_8UC3);
    const cv::Mat all(height, width, CV_8U, cv::Scalar(255));
    draw::gradient(img, all, random_colour(rng), random_colour(rng));
    for (int i = 0; i < 260; ++i) {
        const cv::Point p(rng.uniform(-40, width + 40), rng.uniform(-40, height + 40));
        const cv::Scalar c = random_colour(rng);
        const int filled = rng.uniform(0, 3) == 0 ? 2 : -1;
        switch (rng.uniform(0, 5)) {
        case 0:
            cv::rectangle(img, cv::Rect(p.x, p.y, rng.uniform(8, 90), rng.uniform(8, 90)), c, filled);
            break;
        case 1:
            cv::circle(img, p, rng.uniform(4, 45), c, filled, cv::LINE_AA);
            break;
        case 2:
            cv::ellipse(img, p, cv::Size(rng.uniform(6, 60), rng.uniform(4, 30)), rng.uniform(0, 180), 0, 360, c,
                        filled, cv::LINE_AA);
            break;
        case 3:
            cv::line(img, p, cv::Point(p.x + rng.uniform(-120, 120), p.y + rng.uniform(-120, 120)), c,
                     rng.uniform(1, 5), cv::LINE_AA);
            break;
        default: {
            std::vector<cv::Point> tri{p, {p.x + rng.uniform(-50, 50), p.y + rng.uniform(-50, 50)},
                                       {p.x + rng.uniform(-50, 50), p.y + rng.uniform(-50, 50)}};
            cv::fillPoly(img, std::vector<std::vector<cv::Point>>{tri}, c, cv::LINE_AA);
        }
        }
    }
    cv::Mat grain(img.size(), CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(4));
    cv::Mat out;
    img.convertTo(out, CV_16SC3);
    out += grain;
    out.convertTo(img, CV_8UC3);
    return img;
}

cv::Rect paste(cv::Mat& screen, const cv::Mat& picture, cv::Point top_left, double scale) {
    cv::Mat scaled = picture;
    if (scale != 1.0) {
        const cv::Size size(static_cast<int>(std::lround(picture.cols * scale)),
                            static_cast<int>(std::lround(picture.rows * scale)));
        cv::resize(picture, scaled, size, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    const cv::Rect r(top_left, scaled.size());
    if ((r & cv::Rect(0, 0, screen.cols, screen.rows)) != r)
        throw std::runtime_error("picture does not fit on the screen");
    scaled.copyTo(screen(r));
    return r;
}

void draw_marches_counter(cv::Mat& screen, const std::string& text) {
    // Spaced out: the recogniser drops a "1" that stands close to a "/".
    counter(screen, kMarchesRegion, text, 10, 1.0, 4, 2);
}

void draw_stamina_counter(cv::Mat& screen, const std::string& text) {
    // Narrow, so that the value and its "/" fit in the region.
    counter(screen, kStaminaRegion, text, 7, 0.9, 0, 1);
}

void draw_hud(cv::Mat& screen, const std::string& marches, const std::string& stamina,
              const std::string& coords) {
    cv::rectangle(screen, cv::Rect(0, 0, screen.cols, 64), cv::Scalar(60, 44, 36), -1);
    cv::line(screen, cv::Point(0, 64), cv::Point(screen.cols, 64), cv::Scalar(90, 170, 210), 2);
    // Player badge at the top left, the coordinates read-out in the middle.
    cv::rectangle(screen, cv::Rect(8, 8, 48, 48), cv::Scalar(120, 90, 60), -1);
    cv::rectangle(screen, cv::Rect(8, 8, 48, 48), cv::Scalar(90, 170, 210), 2);
    cv::rectangle(screen, cv::Rect(20, 18, 24, 30), cv::Scalar(170, 200, 220), -1);
    if (!coords.empty()) {
        cv::rectangle(screen, cv::Rect(kCoordsRegion.x - 4, kCoordsRegion.y - 3, kCoordsRegion.width + 8,
                                       kCoordsRegion.height + 6),
                      cv::Scalar(30, 22, 18), -1);
        cv::putText(screen, coords, cv::Point(kCoordsRegion.x + 4, kCoordsRegion.y + 11),
                    cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(200, 230, 240), 1, cv::LINE_AA);
    }
    draw_stamina_counter(screen, stamina);
    draw_marches_counter(screen, marches);
}

Screen compose(std::uint64_t seed, const std::vector<Placement>& placements, const std::string& marches,
               const std::string& stamina) {
    Screen s;
    s.image = busy_background(seed);
    draw_hud(s.image, marches, stamina);
    for (const auto& p : placements)
        s.shown.push_back({p.name, paste(s.image, draw_reference(p.name), p.top_left, p.scale)});
    return s;
}

std::vector<Placement> layout(const std::vector<std::pair<std::string, double>>& pictures, std::uint64_t seed) {
    cv::RNG rng(seed * 104729 + 3);
    std::vector<Placement> out;
    const int gap = 14;
    int x = gap, y = kHudHeight + rng.uniform(0, 20), row_height = 0;
    for (const auto& [name, scale] : pictures) {
        const cv::Mat pic = draw_reference(name);
        const int w = static_cast<int>(std::lround(pic.cols * scale));
        const int h = static_cast<int>(std::lround(pic.rows * scale));
        if (x + w + gap > kScreenWidth) {
            x = gap + rng.uniform(0, 12);
            y += row_height + gap + rng.uniform(0, 16);
            row_height = 0;
        }
        const int dy = rng.uniform(0, 10);
        if (y + dy + h + gap > kScreenHeight) throw std::runtime_error("pictures do not fit on one screen");
        out.push_back({name, scale, cv::Point(x, y + dy)});
        x += w + gap + rng.uniform(0, 18);
        row_height = std::max(row_height, h + dy);
    }
    return out;
}

std::string encode_png(const cv::Mat& image) {
    std::vector<uchar> buf;
    if (!cv::imencode(".png", image, buf)) throw std::runtime_error("PNG encoding failed");
    return std::string(buf.begin(), buf.end());
}

}  // namespace imagegen
