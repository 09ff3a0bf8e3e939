// The reference pictures: buttons and icons drawn to stand in for the game's.
// Siblings (claim, depart, train buttons) differ in shape, size, colour,
// label and glyph, so that none is found in another's place.
#include <functional>
#include <map>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "draw.h"
#include "imagegen.h"

namespace imagegen {
namespace {

using cv::Point;
using cv::Rect;
using cv::Scalar;
using cv::Size;

const Scalar kWhite(255, 255, 255);
const Scalar kBlack(0, 0, 0);
const Scalar kInk(30, 24, 20);

// A canvas in the colour around the button's shape.
cv::Mat canvas(Size size, Scalar around) { return cv::Mat(size, CV_8UC3, around); }

// Small marks along the inside of a shape's edge: studs, so that a picture has
// corners all round and not only in its middle.
void studs(cv::Mat& img, const std::vector<Point>& at, int r, Scalar fill, Scalar rim) {
    for (const auto& p : at) {
        cv::circle(img, p, r, fill, -1, cv::LINE_AA);
        cv::circle(img, p, r, rim, 1, cv::LINE_AA);
    }
}

cv::Mat insidecity() {
    const Size s(96, 96);
    cv::Mat img = canvas(s, Scalar(90, 50, 30));
    const Point c(48, 48);
    draw::radial(img, draw::circle_mask(s, c, 45), c, 45, Scalar(170, 110, 50), Scalar(90, 40, 20));
    cv::circle(img, c, 45, Scalar(60, 200, 230), 3, cv::LINE_AA);
    cv::circle(img, c, 37, Scalar(30, 20, 10), 3, cv::LINE_AA);
    // Castle: a keep between two towers with battlements, a gate and a flag.
    const Scalar stone(200, 210, 215), dark(70, 70, 80);
    cv::rectangle(img, Rect(24, 40, 14, 34), stone, -1);
    cv::rectangle(img, Rect(58, 40, 14, 34), stone, -1);
    cv::rectangle(img, Rect(36, 48, 24, 26), Scalar(170, 185, 195), -1);
    for (int x : {24, 30, 36, 58, 64, 70}) cv::rectangle(img, Rect(x, 35, 4, 5), stone, -1);
    for (int x : {38, 45, 52}) cv::rectangle(img, Rect(x, 43, 5, 5), Scalar(170, 185, 195), -1);
    cv::ellipse(img, Point(48, 74), Size(6, 9), 0, 180, 360, dark, -1, cv::LINE_AA);
    cv::rectangle(img, Rect(28, 50, 5, 7), dark, -1);
    cv::rectangle(img, Rect(63, 50, 5, 7), dark, -1);
    cv::line(img, Point(48, 48), Point(48, 22), kInk, 2, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{{{49, 22}, {62, 27}, {49, 32}}}, Scalar(40, 40, 220),
                 cv::LINE_AA);
    cv::line(img, Point(20, 74), Point(76, 74), kInk, 2, cv::LINE_AA);
    return img;
}

cv::Mat outsidecheck() {
    const Size s(96, 96);
    cv::Mat img = canvas(s, Scalar(50, 100, 40));
    const Point c(48, 48);
    draw::radial(img, draw::circle_mask(s, c, 45), c, 45, Scalar(120, 200, 90), Scalar(40, 90, 30));
    cv::circle(img, c, 45, Scalar(230, 230, 240), 4, cv::LINE_AA);
    // A globe with meridians and parallels, and a compass star on its rim.
    const Point g(44, 46);
    cv::circle(img, g, 27, Scalar(200, 140, 40), -1, cv::LINE_AA);
    cv::circle(img, g, 27, kInk, 2, cv::LINE_AA);
    cv::ellipse(img, g, Size(12, 27), 0, 0, 360, kInk, 2, cv::LINE_AA);
    cv::line(img, Point(g.x, g.y - 27), Point(g.x, g.y + 27), kInk, 2, cv::LINE_AA);
    cv::line(img, Point(g.x - 27, g.y), Point(g.x + 27, g.y), kInk, 2, cv::LINE_AA);
    cv::line(img, Point(g.x - 23, g.y - 13), Point(g.x + 23, g.y - 13), kInk, 2, cv::LINE_AA);
    cv::line(img, Point(g.x - 23, g.y + 13), Point(g.x + 23, g.y + 13), kInk, 2, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{{{34, 36}, {42, 30}, {47, 40}, {38, 46}}},
                 Scalar(60, 170, 80), cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{draw::star(Point(70, 70), 15, 5, 4, -90)},
                 Scalar(40, 220, 250), cv::LINE_AA);
    cv::polylines(img, std::vector<std::vector<Point>>{draw::star(Point(70, 70), 15, 5, 4, -90)}, true, kInk,
                  1, cv::LINE_AA);
    return img;
}

cv::Mat searchbutton() {
    const Size s(150, 58);
    cv::Mat img = canvas(s, Scalar(50, 30, 20));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(2, 2, 146, 54), 27);
    draw::gradient(img, m, Scalar(250, 190, 90), Scalar(160, 90, 20));
    draw::outline(img, m, Scalar(255, 240, 200), 4);
    // Magnifier.
    cv::circle(img, Point(29, 25), 11, kWhite, 4, cv::LINE_AA);
    cv::circle(img, Point(29, 25), 5, Scalar(250, 220, 170), -1, cv::LINE_AA);
    cv::line(img, Point(37, 34), Point(46, 44), kWhite, 6, cv::LINE_AA);
    draw::label(img, "SEARCH", Point(97, 29), cv::FONT_HERSHEY_SIMPLEX, 0.62, kWhite, 2, kInk, 2);
    return img;
}

cv::Mat gatherbutton() {
    const Size s(164, 62);
    cv::Mat img = canvas(s, Scalar(20, 40, 60));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(1, 1, 162, 60), 10);
    draw::gradient(img, m, Scalar(80, 200, 255), Scalar(10, 110, 210));
    draw::outline(img, m, Scalar(20, 60, 110), 3);
    // Pickaxe: a handle and a curved head.
    cv::line(img, Point(16, 50), Point(40, 16), Scalar(40, 70, 120), 4, cv::LINE_AA);
    cv::ellipse(img, Point(38, 22), Size(18, 9), -35, 180, 360, Scalar(200, 200, 210), 4, cv::LINE_AA);
    draw::label(img, "GATHER", Point(104, 31), cv::FONT_HERSHEY_DUPLEX, 0.72, Scalar(30, 30, 60), 2);
    studs(img, {{8, 8}, {155, 8}, {8, 53}, {155, 53}}, 3, Scalar(60, 160, 230), Scalar(20, 60, 110));
    return img;
}

cv::Mat departbutton() {
    const Size s(176, 60);
    cv::Mat img = canvas(s, Scalar(30, 45, 30));
    const std::vector<Point> oct{{12, 1}, {163, 1}, {174, 12}, {174, 47}, {163, 58}, {12, 58}, {1, 47}, {1, 12}};
    const cv::Mat m = draw::polygon_mask(s, oct);
    draw::gradient(img, m, Scalar(90, 220, 110), Scalar(20, 120, 30));
    draw::outline(img, m, Scalar(200, 255, 210), 4);
    draw::label(img, "DEPART", Point(76, 30), cv::FONT_HERSHEY_TRIPLEX, 0.8, kWhite, 2, kInk, 2);
    for (int x : {140, 152})
        cv::polylines(img, std::vector<std::vector<Point>>{{{x, 18}, {x + 10, 30}, {x, 42}}}, false, kWhite, 4,
                      cv::LINE_AA);
    return img;
}

cv::Mat departbutton2() {
    const Size s(120, 84);
    cv::Mat img = canvas(s, Scalar(70, 60, 20));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(3, 3, 114, 78), 16);
    draw::gradient(img, m, Scalar(140, 130, 30), Scalar(80, 60, 10));
    draw::outline(img, m, Scalar(60, 220, 240), 3);
    // A banner on a pole, and a short label below.
    cv::line(img, Point(30, 14), Point(30, 52), Scalar(230, 230, 230), 3, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{{{32, 14}, {70, 14}, {62, 24}, {70, 34}, {32, 34}}},
                 Scalar(50, 50, 230), cv::LINE_AA);
    cv::circle(img, Point(88, 28), 13, Scalar(60, 220, 240), 3, cv::LINE_AA);
    cv::line(img, Point(88, 19), Point(88, 28), Scalar(60, 220, 240), 3, cv::LINE_AA);
    cv::line(img, Point(88, 28), Point(95, 33), Scalar(60, 220, 240), 3, cv::LINE_AA);
    draw::label(img, "GO!", Point(60, 64), cv::FONT_HERSHEY_COMPLEX, 0.75, Scalar(60, 230, 250), 3, kInk, 1);
    return img;
}

cv::Mat collectrewards() {
    const Size s(112, 92);
    cv::Mat img = canvas(s, Scalar(60, 20, 50));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(0, 0, 112, 92), 12);
    draw::radial(img, m, Point(56, 40), 70, Scalar(200, 90, 190), Scalar(90, 20, 80));
    // Gift box with ribbon and bow.
    const Scalar box(60, 60, 220), lid(80, 80, 240), ribbon(60, 220, 250);
    cv::rectangle(img, Rect(30, 36, 52, 34), box, -1);
    cv::rectangle(img, Rect(26, 28, 60, 10), lid, -1);
    cv::rectangle(img, Rect(52, 28, 8, 42), ribbon, -1);
    cv::rectangle(img, Rect(26, 28, 60, 42), kInk, 1);
    cv::ellipse(img, Point(45, 21), Size(11, 7), 20, 0, 360, ribbon, 4, cv::LINE_AA);
    cv::ellipse(img, Point(67, 21), Size(11, 7), -20, 0, 360, ribbon, 4, cv::LINE_AA);
    for (const auto& p : {Point(14, 15), Point(97, 18), Point(14, 62), Point(97, 62)})
        cv::fillPoly(img, std::vector<std::vector<Point>>{draw::star(p, 10, 3, 4, 0)}, kWhite, cv::LINE_AA);
    cv::rectangle(img, Rect(20, 76, 72, 10), Scalar(40, 200, 250), -1);
    cv::rectangle(img, Rect(20, 76, 72, 10), kInk, 2);
    return img;
}

cv::Mat claimbutton() {
    const Size s(150, 56);
    cv::Mat img = canvas(s, Scalar(20, 50, 70));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(2, 2, 146, 52), 26);
    draw::gradient(img, m, Scalar(120, 240, 255), Scalar(20, 160, 240));
    draw::outline(img, m, Scalar(20, 80, 140), 4);
    draw::label(img, "CLAIM", Point(75, 28), cv::FONT_HERSHEY_COMPLEX, 0.8, Scalar(20, 50, 90), 2);
    for (int x : {18, 132}) cv::circle(img, Point(x, 28), 5, Scalar(255, 255, 255), -1, cv::LINE_AA);
    return img;
}

cv::Mat claimbutton2() {
    const Size s(132, 70);
    cv::Mat img = canvas(s, Scalar(60, 20, 30));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(0, 0, 132, 70), 6);
    draw::gradient(img, m, Scalar(230, 120, 150), Scalar(120, 40, 70));
    cv::rectangle(img, Rect(5, 5, 122, 60), Scalar(255, 220, 230), 1);
    // A key.
    cv::circle(img, Point(26, 35), 10, Scalar(40, 200, 240), 4, cv::LINE_AA);
    cv::line(img, Point(36, 35), Point(56, 35), Scalar(40, 200, 240), 4, cv::LINE_AA);
    cv::line(img, Point(50, 35), Point(50, 44), Scalar(40, 200, 240), 3);
    cv::line(img, Point(56, 35), Point(56, 42), Scalar(40, 200, 240), 3);
    draw::label(img, "OPEN", Point(94, 35), cv::FONT_HERSHEY_DUPLEX, 0.7, kWhite, 2, kInk, 1);
    return img;
}

cv::Mat claimall() {
    const Size s(176, 60);
    cv::Mat img = canvas(s, Scalar(40, 90, 30));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(1, 1, 174, 58), 8);
    draw::gradient(img, m, Scalar(110, 200, 60), Scalar(50, 120, 20));
    cv::Mat band = img.clone();
    cv::fillPoly(band, std::vector<std::vector<Point>>{{{66, 60}, {92, 60}, {130, 0}, {104, 0}}}, Scalar(50, 140, 20),
                 cv::LINE_AA);
    band.copyTo(img, m);
    draw::outline(img, m, Scalar(220, 255, 200), 4);
    // Two check marks and the label.
    for (int dx : {0, 17})
        cv::polylines(img, std::vector<std::vector<Point>>{{{16 + dx, 30}, {25 + dx, 41}, {42 + dx, 17}}}, false,
                      kWhite, 6, cv::LINE_AA);
    draw::label(img, "ALL", Point(116, 30), cv::FONT_HERSHEY_TRIPLEX, 1.05, kWhite, 3, kInk, 2);
    return img;
}

cv::Mat back() {
    const Size s(72, 72);
    cv::Mat img = canvas(s, Scalar(120, 110, 100));
    const Point c(36, 36);
    draw::radial(img, draw::circle_mask(s, c, 34), Point(30, 28), 40, Scalar(210, 200, 190),
                 Scalar(110, 100, 90));
    cv::circle(img, c, 34, kInk, 4, cv::LINE_AA);
    for (const auto& p : draw::regular_polygon(c, 29, 8, 22.5)) cv::circle(img, p, 2, kInk, -1, cv::LINE_AA);
    // Left arrow.
    const std::vector<Point> arrow{{14, 36}, {34, 18}, {34, 29}, {56, 29}, {56, 43}, {34, 43}, {34, 54}};
    cv::fillPoly(img, std::vector<std::vector<Point>>{arrow}, Scalar(40, 40, 50), cv::LINE_AA);
    cv::polylines(img, std::vector<std::vector<Point>>{arrow}, true, kWhite, 1, cv::LINE_AA);
    return img;
}

cv::Mat trainbutton() {
    const Size s(160, 60);
    cv::Mat img = canvas(s, Scalar(20, 20, 50));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(1, 1, 158, 58), 14);
    draw::gradient(img, m, Scalar(70, 90, 210), Scalar(20, 30, 120));
    draw::outline(img, m, Scalar(150, 200, 255), 4);
    // A hammer.
    cv::line(img, Point(20, 48), Point(38, 22), Scalar(60, 110, 170), 5, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{{{28, 12}, {46, 24}, {40, 32}, {22, 20}}},
                 Scalar(190, 190, 200), cv::LINE_AA);
    draw::label(img, "TRAIN", Point(100, 30), cv::FONT_HERSHEY_TRIPLEX | cv::FONT_ITALIC, 0.85,
                Scalar(200, 240, 255), 2, kInk, 1);
    return img;
}

cv::Mat trainbutton2() {
    const Size s(110, 96);
    cv::Mat img = canvas(s, Scalar(150, 125, 100));
    const auto hex = draw::regular_polygon(Point(55, 48), 47, 6, 0);
    const cv::Mat m = draw::polygon_mask(s, hex);
    draw::gradient(img, m, Scalar(200, 170, 140), Scalar(120, 90, 60));
    draw::outline(img, m, Scalar(40, 30, 20), 3);
    // A helmet with a plus beside it.
    cv::ellipse(img, Point(46, 50), Size(20, 20), 0, 180, 360, Scalar(80, 80, 90), -1, cv::LINE_AA);
    cv::rectangle(img, Rect(26, 50, 40, 8), Scalar(80, 80, 90), -1);
    cv::rectangle(img, Rect(42, 36, 8, 22), Scalar(150, 150, 160), -1);
    cv::line(img, Point(46, 30), Point(46, 22), Scalar(40, 40, 230), 4, cv::LINE_AA);
    cv::rectangle(img, Rect(72, 34, 18, 5), Scalar(60, 220, 60), -1);
    cv::rectangle(img, Rect(78, 28, 5, 18), Scalar(60, 220, 60), -1);
    draw::label(img, "x10", Point(55, 74), cv::FONT_HERSHEY_SIMPLEX, 0.55, kWhite, 2, kInk, 1);
    return img;
}

cv::Mat alliance() {
    const Size s(100, 100);
    cv::Mat img = canvas(s, Scalar(30, 30, 60));
    const std::vector<Point> shield{{10, 10}, {90, 10}, {90, 50}, {78, 76}, {50, 94}, {22, 76}, {10, 50}};
    const cv::Mat m = draw::polygon_mask(s, shield);
    draw::gradient(img, m, Scalar(60, 60, 210), Scalar(30, 20, 120));
    draw::outline(img, m, Scalar(60, 200, 240), 4);
    // Two linked rings under a star.
    cv::circle(img, Point(40, 54), 13, Scalar(60, 210, 250), 4, cv::LINE_AA);
    cv::circle(img, Point(60, 54), 13, kWhite, 4, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{draw::star(Point(50, 26), 11, 4, 5, -90)},
                 Scalar(60, 210, 250), cv::LINE_AA);
    return img;
}

cv::Mat chests() {
    const Size s(116, 88);
    cv::Mat img = canvas(s, Scalar(30, 60, 30));
    draw::radial(img, cv::Mat(s, CV_8U, cv::Scalar(255)), Point(58, 44), 70, Scalar(60, 130, 60),
                 Scalar(20, 50, 20));
    // A chest: curved lid, body with iron bands, lock.
    const Scalar wood(30, 80, 150), iron(60, 60, 70), gold(40, 200, 240);
    cv::rectangle(img, Rect(22, 40, 72, 36), wood, -1);
    cv::ellipse(img, Point(58, 40), Size(36, 20), 0, 180, 360, Scalar(40, 100, 170), -1, cv::LINE_AA);
    cv::line(img, Point(22, 40), Point(94, 40), iron, 3);
    for (int x : {32, 84}) cv::line(img, Point(x, 22), Point(x, 76), iron, 4);
    cv::rectangle(img, Rect(22, 20, 72, 56), kInk, 1);
    cv::rectangle(img, Rect(52, 36, 12, 14), gold, -1);
    cv::circle(img, Point(58, 42), 2, kInk, -1);
    for (const auto& p : {Point(10, 10), Point(104, 12), Point(12, 80), Point(106, 80)})
        cv::fillPoly(img, std::vector<std::vector<Point>>{draw::star(p, 7, 2, 4, 45)}, gold, cv::LINE_AA);
    return img;
}

cv::Mat help() {
    const Size s(84, 84);
    cv::Mat img = canvas(s, Scalar(140, 60, 170));
    const Point c(42, 42);
    draw::radial(img, draw::circle_mask(s, c, 40), c, 40, Scalar(210, 120, 250), Scalar(130, 40, 170));
    cv::circle(img, c, 40, kWhite, 4, cv::LINE_AA);
    // A heart above a short label.
    const Scalar red(60, 40, 230);
    cv::circle(img, Point(34, 30), 9, red, -1, cv::LINE_AA);
    cv::circle(img, Point(50, 30), 9, red, -1, cv::LINE_AA);
    cv::fillPoly(img, std::vector<std::vector<Point>>{{{26, 34}, {58, 34}, {42, 52}}}, red, cv::LINE_AA);
    cv::circle(img, Point(31, 27), 3, kWhite, -1, cv::LINE_AA);
    draw::label(img, "HELP", Point(42, 64), cv::FONT_HERSHEY_DUPLEX, 0.55, kWhite, 2, kInk, 2);
    return img;
}

cv::Mat xclose() {
    const Size s(58, 58);
    cv::Mat img = canvas(s, Scalar(30, 30, 40));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(2, 2, 54, 54), 9);
    draw::gradient(img, m, Scalar(80, 80, 240), Scalar(20, 20, 150));
    draw::rounded_rect(img, Rect(6, 6, 46, 46), 6, Scalar(180, 180, 255), 1);
    cv::line(img, Point(17, 17), Point(41, 41), kWhite, 6, cv::LINE_AA);
    cv::line(img, Point(41, 17), Point(17, 41), kWhite, 6, cv::LINE_AA);
    for (const auto& p : {Point(10, 10), Point(48, 10), Point(10, 48), Point(48, 48)})
        cv::rectangle(img, Rect(p.x - 2, p.y - 2, 4, 4), Scalar(20, 20, 90), -1);
    return img;
}

cv::Mat morebutton() {
    const Size s(104, 52);
    cv::Mat img = canvas(s, Scalar(35, 35, 35));
    const cv::Mat m = draw::rounded_rect_mask(s, Rect(1, 1, 102, 50), 12);
    draw::gradient(img, m, Scalar(200, 200, 200), Scalar(110, 110, 110));
    draw::outline(img, m, Scalar(40, 40, 40), 4);
    for (int x : {22, 34, 46}) cv::circle(img, Point(x, 25), 4, kInk, -1, cv::LINE_AA);
    draw::label(img, "MORE", Point(76, 26), cv::FONT_HERSHEY_PLAIN, 1.1, kInk, 2);
    cv::line(img, Point(8, 40), Point(96, 40), Scalar(90, 90, 90), 1);
    return img;
}

cv::Mat attackbutton() {
    const Size s(172, 64);
    cv::Mat img = canvas(s, Scalar(20, 20, 40));
    std::vector<Point> jag{{0, 6}, {10, 0}, {162, 0}, {172, 6}, {166, 32}, {172, 58}, {162, 63}, {10, 63}, {0, 58},
                           {6, 32}};
    const cv::Mat m = draw::polygon_mask(s, jag);
    draw::gradient(img, m, Scalar(40, 60, 240), Scalar(10, 10, 140));
    draw::outline(img, m, Scalar(60, 200, 255), 4);
    // A target.
    const Point t(30, 32);
    cv::circle(img, t, 16, kWhite, 2, cv::LINE_AA);
    cv::circle(img, t, 9, kWhite, 2, cv::LINE_AA);
    cv::circle(img, t, 3, kWhite, -1, cv::LINE_AA);
    cv::line(img, Point(t.x - 21, t.y), Point(t.x + 21, t.y), kWhite, 1);
    cv::line(img, Point(t.x, t.y - 21), Point(t.x, t.y + 21), kWhite, 1);
    draw::label(img, "ATTACK", Point(108, 32), cv::FONT_HERSHEY_SIMPLEX, 0.75, Scalar(230, 250, 255), 3, kInk, 1);
    return img;
}

const std::map<std::string, std::function<cv::Mat()>>& painters() {
    static const std::map<std::string, std::function<cv::Mat()>> m{
        {"insidecity", insidecity},     {"searchbutton", searchbutton}, {"gatherbutton", gatherbutton},
        {"departbutton2", departbutton2}, {"collectrewards", collectrewards}, {"claimbutton", claimbutton},
        {"back", back},                 {"trainbutton", trainbutton},   {"trainbutton2", trainbutton2},
        {"alliance", alliance},         {"chests", chests},             {"claimall", claimall},
        {"claimbutton2", claimbutton2}, {"help", help},                 {"outsidecheck", outsidecheck},
        {"xclose", xclose},             {"morebutton", morebutton},     {"attackbutton", attackbutton},
        {"departbutton", departbutton},
    };
    return m;
}

}  // namespace

const std::vector<std::string>& reference_names() {
    static const std::vector<std::string> names{
        "insidecity", "searchbutton", "gatherbutton", "departbutton2", "collectrewards", "claimbutton", "back",
        "trainbutton", "trainbutton2", "alliance", "chests", "claimall", "claimbutton2", "help", "outsidecheck",
        "xclose", "morebutton", "attackbutton", "departbutton"};
    return names;
}

const std::vector<std::vector<std::string>>& sibling_groups() {
    static const std::vector<std::vector<std::string>> groups{
        {"claimbutton", "claimbutton2", "claimall"},
        {"departbutton", "departbutton2"},
        {"trainbutton", "trainbutton2"},
        {"insidecity", "outsidecheck"},
    };
    return groups;
}

cv::Mat draw_reference(const std::string& name) {
    const auto& p = painters();
    const auto it = p.find(name);
    if (it == p.end()) throw std::invalid_argument("no reference picture named " + name);
    return it->second();
}

}  // namespace imagegen
