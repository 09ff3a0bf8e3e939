#pragma once
// Small drawing helpers shared by the pictures and the screens.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace imagegen::draw {

// Fills the pixels where `mask` is set with a vertical gradient from `top` to `bottom`.
void gradient(cv::Mat& img, const cv::Mat& mask, cv::Scalar top, cv::Scalar bottom);
// Fills the pixels where `mask` is set with a radial gradient around `centre`.
void radial(cv::Mat& img, const cv::Mat& mask, cv::Point centre, double radius, cv::Scalar inner,
            cv::Scalar outer);

// Masks of simple shapes, the size of `size`.
cv::Mat rounded_rect_mask(cv::Size size, cv::Rect r, int radius);
cv::Mat polygon_mask(cv::Size size, const std::vector<cv::Point>& points);
cv::Mat circle_mask(cv::Size size, cv::Point centre, int radius);

void rounded_rect(cv::Mat& img, cv::Rect r, int radius, cv::Scalar color, int thickness);
// Regular polygon with `n` corners, the first at angle `start_deg` (0 = right, clockwise).
std::vector<cv::Point> regular_polygon(cv::Point centre, double radius, int n, double start_deg);
std::vector<cv::Point> star(cv::Point centre, double outer, double inner, int points, double start_deg);

// Text centred on `centre`, with a dark outline of `outline` pixels when given.
void label(cv::Mat& img, const std::string& text, cv::Point centre, int font, double scale,
           cv::Scalar color, int thickness, cv::Scalar outline = cv::Scalar(-1, -1, -1),
           int outline_width = 2);

// Outline of the filled area of `mask`, `thickness` pixels wide, in `color`.
void outline(cv::Mat& img, const cv::Mat& mask, cv::Scalar color, int thickness);

}  // namespace imagegen::draw
