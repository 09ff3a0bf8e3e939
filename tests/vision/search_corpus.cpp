#include "search_corpus.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "imagegen.h"
#include "vision/frame.h"

namespace visiontest {
namespace {

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

cv::Mat turned(const cv::Mat& picture, double angle) {
    const cv::Mat M =
        cv::getRotationMatrix2D(cv::Point2f(picture.cols / 2.0f, picture.rows / 2.0f), angle, 1.0);
    cv::Mat out;
    cv::warpAffine(picture, out, M, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

cv::Mat inverted(const cv::Mat& picture) {
    cv::Mat out;
    cv::bitwise_not(picture, out);
    return out;
}

SearchScreen laid_out(const std::string& what, std::uint64_t seed,
                      const std::vector<std::pair<std::string, double>>& pictures,
                      std::vector<std::pair<std::string, std::string>> searches) {
    const auto screen = imagegen::compose(seed, imagegen::layout(pictures, seed));
    return {what, vision::matching_frame(screen.image), std::move(searches)};
}

// A bare screen with the given pictures pasted, as they are, at fixed places.
SearchScreen pasted(const std::string& what, std::uint64_t seed, const std::vector<cv::Mat>& pictures,
                    std::vector<std::pair<std::string, std::string>> searches) {
    auto screen = imagegen::compose(seed, {});
    const cv::Point places[] = {{40, 230}, {290, 420}, {60, 680}};
    for (size_t i = 0; i < pictures.size(); ++i) imagegen::paste(screen.image, pictures[i], places[i]);
    return {what, vision::matching_frame(screen.image), std::move(searches)};
}

}  // namespace

std::vector<SearchScreen> search_screens() {
    using imagegen::draw_reference;
    std::vector<SearchScreen> s;
    s.push_back(laid_out("found", 101, {{"claimbutton", 1.0}, {"back", 1.0}, {"help", 1.0}},
                         {{"claimbutton", ""}, {"back", "help"}, {"chests", ""}}));
    s.push_back(laid_out("found", 102, {{"trainbutton", 1.0}, {"xclose", 1.0}, {"alliance", 1.0}},
                         {{"xclose", ""}, {"alliance", ""}}));
    s.push_back(laid_out("found", 103, {{"insidecity", 1.0}, {"searchbutton", 1.0}, {"gatherbutton", 1.0}},
                         {{"insidecity", ""}, {"gatherbutton", "searchbutton"}}));
    for (double scale : {0.8, 0.9, 1.1, 1.2, 1.4})
        s.push_back(laid_out("scaled " + number(scale), 110 + static_cast<std::uint64_t>(scale * 10),
                             {{"departbutton2", scale}, {"collectrewards", scale}, {"outsidecheck", scale}},
                             {{"departbutton2", ""}, {"collectrewards", ""}, {"outsidecheck", ""}}));
    int seed = 130;
    for (double angle : {-10.0, -6.0, 4.0, 9.0})
        s.push_back(pasted("turned " + number(angle), static_cast<std::uint64_t>(seed++),
                           {turned(draw_reference("claimall"), angle), turned(draw_reference("help"), angle)},
                           {{"claimall", ""}, {"help", ""}}));
    s.push_back(pasted("inverted", 140, {inverted(draw_reference("back")), inverted(draw_reference("chests"))},
                       {{"back", ""}, {"chests", ""}}));
    s.push_back(pasted("inverted", 141, {inverted(draw_reference("trainbutton2")), draw_reference("alliance")},
                       {{"trainbutton2", ""}, {"alliance", ""}}));
    s.push_back(laid_out("absent", 150, {}, {{"back", ""}, {"claimbutton2", "claimall"}}));
    s.push_back(laid_out("absent", 151, {{"morebutton", 1.0}, {"attackbutton", 1.0}},
                         {{"help", ""}, {"xclose", ""}, {"searchbutton", ""}}));
    for (const auto& group : imagegen::sibling_groups()) {
        std::vector<std::pair<std::string, double>> others;
        for (size_t i = 1; i < group.size(); ++i) others.emplace_back(group[i], 1.0);
        s.push_back(laid_out("sibling of " + group.front(), 160 + s.size(), others, {{group.front(), ""}}));
    }
    // A landscape frame.
    auto land = imagegen::compose(170, {}, "", "");
    cv::rotate(land.image, land.image, cv::ROTATE_90_CLOCKWISE);
    imagegen::paste(land.image, draw_reference("claimbutton2"), {500, 200});
    s.push_back({"landscape", vision::matching_frame(land.image), {{"claimbutton2", ""}, {"back", ""}}});
    return s;
}

}  // namespace visiontest
