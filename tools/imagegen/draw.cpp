#include "draw.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace imagegen::draw {
namespace {

cv::Vec3b mix(cv::Scalar a, cv::Scalar b, double t) {
    cv::Vec3b v;
    for (int c = 0; c < 3; ++c) v[c] = cv::saturate_cast<uchar>(a[c] + (b[c] - a[c]) * t);
    return v;
}

}  // namespace

void gradient(cv::Mat& img, const cv::Mat& mask, cv::Scalar top, cv::Scalar bottom) {
    const double span = std::max(1, img.rows - 1);
    for (int y = 0; y < img.rows; ++y) {
        const cv::Vec3b v = mix(top, bottom, y / span);
        for (int x = 0; x < img.cols; ++x)
            if (mask.at<uchar>(y, x)) img.at<cv::Vec3b>(y, x) = v;
    }
}

void radial(cv::Mat& img, const cv::Mat& mask, cv::Point centre, double radius, cv::Scalar inner,
            cv::Scalar outer) {
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            if (!mask.at<uchar>(y, x)) continue;
            const double d = std::hypot(x - centre.x, y - centre.y) / radius;
            img.at<cv::Vec3b>(y, x) = mix(inner, outer, std::min(1.0, d));
        }
}

cv::Mat rounded_rect_mask(cv::Size size, cv::Rect r, int radius) {
    cv::Mat m = cv::Mat::zeros(size, CV_8U);
    rounded_rect(m, r, radius, cv::Scalar(255), -1);
    return m;
}

cv::Mat polygon_mask(cv::Size size, const std::vector<cv::Point>& points) {
    cv::Mat m = cv::Mat::zeros(size, CV_8U);
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255), cv::LINE_8);
    return m;
}

cv::Mat circle_mask(cv::Size size, cv::Point centre, int radius) {
    cv::Mat m = cv::Mat::zeros(size, CV_8U);
    cv::circle(m, centre, radius, cv::Scalar(255), -1, cv::LINE_8);
    return m;
}

void rounded_rect(cv::Mat& img, cv::Rect r, int radius, cv::Scalar color, int thickness) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    const int x1 = r.x, y1 = r.y, x2 = r.x + r.width - 1, y2 = r.y + r.height - 1;
    if (thickness < 0) {
        cv::rectangle(img, cv::Point(x1 + radius, y1), cv::Point(x2 - radius, y2), color, -1);
        cv::rectangle(img, cv::Point(x1, y1 + radius), cv::Point(x2, y2 - radius), color, -1);
        for (const auto& c : {cv::Point(x1 + radius, y1 + radius), cv::Point(x2 - radius, y1 + radius),
                              cv::Point(x1 + radius, y2 - radius), cv::Point(x2 - radius, y2 - radius)})
            cv::circle(img, c, radius, color, -1, cv::LINE_AA);
        return;
    }
    cv::line(img, cv::Point(x1 + radius, y1), cv::Point(x2 - radius, y1), color, thickness, cv::LINE_AA);
    cv::line(img, cv::Point(x1 + radius, y2), cv::Point(x2 - radius, y2), color, thickness, cv::LINE_AA);
    cv::line(img, cv::Point(x1, y1 + radius), cv::Point(x1, y2 - radius), color, thickness, cv::LINE_AA);
    cv::line(img, cv::Point(x2, y1 + radius), cv::Point(x2, y2 - radius), color, thickness, cv::LINE_AA);
    const cv::Size ax(radius, radius);
    cv::ellipse(img, cv::Point(x1 + radius, y1 + radius), ax, 180, 0, 90, color, thickness, cv::LINE_AA);
    cv::ellipse(img, cv::Point(x2 - radius, y1 + radius), ax, 270, 0, 90, color, thickness, cv::LINE_AA);
    cv::ellipse(img, cv::Point(x2 - radius, y2 - radius), ax, 0, 0, 90, color, thickness, cv::LINE_AA);
    cv::ellipse(img, cv::Point(x1 + radius, y2 - radius), ax, 90, 0, 90, color, thickness, cv::LINE_AA);
}

std::vector<cv::Point> regular_polygon(cv::Point centre, double radius, int n, double start_deg) {
    std::vector<cv::Point> pts;
    for (int i = 0; i < n; ++i) {
        const double a = (start_deg + 360.0 * i / n) * CV_PI / 180.0;
        pts.emplace_back(cvRound(centre.x + radius * std::cos(a)), cvRound(centre.y + radius * std::sin(a)));
    }
    return pts;
}

std::vector<cv::Point> star(cv::Point centre, double outer, double inner, int points, double start_deg) {
    std::vector<cv::Point> pts;
    for (int i = 0; i < 2 * points; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = (start_deg + 180.0 * i / points) * CV_PI / 180.0;
        pts.emplace_back(cvRound(centre.x + r * std::cos(a)), cvRound(centre.y + r * std::sin(a)));
    }
    return pts;
}

void label(cv::Mat& img, const std::string& text, cv::Point centre, int font, double scale,
           cv::Scalar color, int thickness, cv::Scalar outline, int outline_width) {
    int baseline = 0;
    const cv::Size ts = cv::getTextSize(text, font, scale, thickness, &baseline);
    const cv::Point org(centre.x - ts.width / 2, centre.y + ts.height / 2);
    if (outline[0] >= 0)
        cv::putText(img, text, org, font, scale, outline, thickness + 2 * outline_width, cv::LINE_AA);
    cv::putText(img, text, org, font, scale, color, thickness, cv::LINE_AA);
}

void outline(cv::Mat& img, const cv::Mat& mask, cv::Scalar color, int thickness) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    cv::drawContours(img, contours, -1, color, thickness, cv::LINE_AA);
}

}  // namespace imagegen::draw
