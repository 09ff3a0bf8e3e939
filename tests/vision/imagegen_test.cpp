// The drawing library: the committed reference images are the ones it draws,
// and composed screens put pictures where they say.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "imagegen.h"
#include "support/testsupport.h"

namespace {

TEST(ReferenceImages, CommittedFilesAreTheDrawnPictures) {
    // Run "veradin-imagegen references images" after changing a picture.
    ASSERT_EQ(imagegen::reference_names().size(), 19u);
    for (const auto& name : imagegen::reference_names()) {
        const auto path = testsupport::source_dir() / "images" / (name + ".png");
        const cv::Mat file = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(file.empty()) << path;
        const cv::Mat drawn = imagegen::draw_reference(name);
        ASSERT_EQ(file.type(), CV_8UC3) << name;
        ASSERT_EQ(file.size(), drawn.size()) << name;
        EXPECT_EQ(cv::norm(file, drawn, cv::NORM_INF), 0) << name;
        // At 1.5 times their size they still fit the portrait screen.
        EXPECT_LE(drawn.cols * 1.5, imagegen::kScreenWidth) << name;
    }
    EXPECT_THROW(imagegen::draw_reference("nosuch"), std::invalid_argument);
}

TEST(ComposedScreens, PicturesLieWhereTheLayoutPutsThemBelowTheCounters) {
    const auto placements = imagegen::layout({{"back", 1.0}, {"claimall", 1.2}, {"xclose", 0.8}}, 5);
    const auto screen = imagegen::compose(5, placements);
    ASSERT_EQ(screen.image.size(), cv::Size(imagegen::kScreenWidth, imagegen::kScreenHeight));
    ASSERT_EQ(screen.shown.size(), 3u);
    const cv::Mat back = imagegen::draw_reference("back");
    EXPECT_EQ(screen.shown[0].rect, cv::Rect(placements[0].top_left, back.size()));
    EXPECT_EQ(cv::norm(screen.image(screen.shown[0].rect), back, cv::NORM_INF), 0);
    EXPECT_EQ(screen.shown[1].rect.width, static_cast<int>(std::lround(imagegen::draw_reference("claimall").cols * 1.2)));
    for (const auto& p : screen.shown) EXPECT_GE(p.rect.y, imagegen::kHudHeight);
    for (size_t i = 0; i < screen.shown.size(); ++i)
        for (size_t j = i + 1; j < screen.shown.size(); ++j)
            EXPECT_TRUE((screen.shown[i].rect & screen.shown[j].rect).empty());
    // Same arguments, same pixels.
    EXPECT_EQ(cv::norm(imagegen::compose(5, placements).image, screen.image, cv::NORM_INF), 0);

    std::vector<std::pair<std::string, double>> too_many(40, {"claimall", 1.2});
    EXPECT_THROW(imagegen::layout(too_many, 1), std::runtime_error);
    cv::Mat s = imagegen::busy_background(1);
    EXPECT_THROW(imagegen::paste(s, back, cv::Point(500, 0)), std::runtime_error);
}

}  // namespace
