// Pictures of the help pages: schematic views of an emulator's own settings,
// showing the user where a setting is.
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "draw.h"
#include "imagegen.h"

namespace imagegen {
namespace {

using cv::Point;
using cv::Rect;
using cv::Scalar;

const Scalar kPage(255, 255, 255);
const Scalar kText(60, 60, 60);
const Scalar kMuted(150, 150, 150);
const Scalar kLine(225, 225, 225);
const Scalar kBlue(229, 133, 30);  // BGR
const Scalar kRed(40, 40, 220);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

// Text whose left end is at x, centred on the line y.
void text(cv::Mat& img, const std::string& s, int x, int y, double scale, Scalar color, int thickness = 1) {
    int baseline = 0;
    const cv::Size ts = cv::getTextSize(s, kFont, scale, thickness, &baseline);
    cv::putText(img, s, Point(x, y + ts.height / 2), kFont, scale, color, thickness, cv::LINE_AA);
}

// A drop-down box with its chosen value and an arrow.
void dropdown(cv::Mat& img, Rect r, const std::string& value) {
    draw::rounded_rect(img, r, 4, Scalar(200, 200, 200), 1);
    text(img, value, r.x + 10, r.y + r.height / 2, 0.45, kText);
    const int ax = r.x + r.width - 16, ay = r.y + r.height / 2;
    cv::fillConvexPoly(img, std::vector<Point>{{ax - 5, ay - 3}, {ax + 5, ay - 3}, {ax, ay + 3}}, kMuted,
                       cv::LINE_AA);
}

// The LDPlayer settings window on its "Other settings" page, with "ADB
// debugging" set to "Open local connection" and marked.
cv::Mat ldplayer() {
    cv::Mat img(300, 560, CV_8UC3, kPage);
    // Title bar.
    cv::rectangle(img, Rect(0, 0, img.cols, 34), Scalar(58, 52, 48), -1);
    text(img, "Settings", 14, 17, 0.55, Scalar(255, 255, 255), 1);
    const Point x(img.cols - 20, 17);
    cv::line(img, x + Point(-6, -6), x + Point(6, 6), Scalar(230, 230, 230), 2, cv::LINE_AA);
    cv::line(img, x + Point(-6, 6), x + Point(6, -6), Scalar(230, 230, 230), 2, cv::LINE_AA);

    // The page list, "Other settings" chosen.
    const Rect side(0, 34, 170, img.rows - 34);
    cv::rectangle(img, side, Scalar(245, 243, 241), -1);
    cv::line(img, Point(side.width, side.y), Point(side.width, img.rows), kLine, 1);
    const char* const pages[] = {"Basic settings",   "Advanced settings", "Model settings",
                                 "Network settings", "Shortcut settings", "Other settings"};
    for (int i = 0; i < 6; ++i) {
        const int y = 62 + i * 38;
        const bool chosen = i == 5;
        if (chosen) cv::rectangle(img, Rect(0, y - 17, side.width, 34), kBlue, -1);
        text(img, pages[i], 18, y, 0.47, chosen ? Scalar(255, 255, 255) : kText, chosen ? 2 : 1);
    }

    // The page: three settings, ADB debugging in the middle.
    const int left = side.width + 24;
    text(img, "Other settings", left, 62, 0.6, kText, 2);
    cv::line(img, Point(left, 82), Point(img.cols - 24, 82), kLine, 1);
    text(img, "Root permission", left, 112, 0.47, kText);
    dropdown(img, Rect(left + 140, 97, 212, 30), "Disable");
    text(img, "ADB debugging", left, 160, 0.47, kText, 2);
    dropdown(img, Rect(left + 140, 145, 212, 30), "Open local connection");
    text(img, "Disk sharing", left, 208, 0.47, kText);
    dropdown(img, Rect(left + 140, 193, 212, 30), "Writable");
    // The mark around the setting to change.
    draw::rounded_rect(img, Rect(left - 10, 137, 372, 46), 8, kRed, 3);

    // Save.
    const Rect save(img.cols - 154, img.rows - 52, 130, 34);
    cv::rectangle(img, save, kBlue, -1);
    draw::label(img, "Save settings", Point(save.x + save.width / 2, save.y + save.height / 2), kFont, 0.47,
                Scalar(255, 255, 255), 1);
    return img;
}

}  // namespace

const std::vector<std::string>& help_picture_names() {
    static const std::vector<std::string> names = {"ldplayer"};
    return names;
}

cv::Mat draw_help_picture(const std::string& name) {
    if (name == "ldplayer") return ldplayer();
    throw std::invalid_argument("no help picture named " + name);
}

}  // namespace imagegen
