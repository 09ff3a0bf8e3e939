#pragma once
// Draws the program's own reference pictures and test screens: buttons and
// icons that stand in for the game's, a busy background to put them on, and
// the march and stamina counters where the counter reading looks for them.
// Everything is deterministic: the same arguments give the same pixels.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace imagegen {

// Screens are portrait, in the screen coordinates of the routines.
inline constexpr int kScreenWidth = 540;
inline constexpr int kScreenHeight = 960;

// Regions the counter reading cuts out (both ends included, so width = x2 - x1 + 1).
inline const cv::Rect kMarchesRegion{155, 136, 37, 15};
inline const cv::Rect kStaminaRegion{25, 77, 35, 13};
inline const cv::Rect kCoordsRegion{250, 11, 140, 13};

// The band at the top of a screen that holds the counters; keep pictures below it.
inline constexpr int kHudHeight = 170;

// Every reference picture, by file name without ".png", in a fixed order.
const std::vector<std::string>& reference_names();

// Groups of pictures that look alike in the game and must not be taken for each other.
const std::vector<std::vector<std::string>>& sibling_groups();

// The picture of one reference (8-bit, three channels, BGR). Throws
// std::invalid_argument for an unknown name.
cv::Mat draw_reference(const std::string& name);

// Pictures of the help pages (not searched for on screens), by file name
// without ".png"; drawn like the references and kept beside them.
const std::vector<std::string>& help_picture_names();
cv::Mat draw_help_picture(const std::string& name);

// A screen-sized picture full of shapes, lines and grain, with none of the
// reference pictures in it; `seed` picks the pattern.
cv::Mat busy_background(std::uint64_t seed, int width = kScreenWidth, int height = kScreenHeight);

// Pastes `picture` resized by `scale` (area interpolation when shrinking,
// linear when enlarging) with its top-left corner at `top_left`. Answers the
// rectangle it covers; the picture must fit inside the screen.
cv::Rect paste(cv::Mat& screen, const cv::Mat& picture, cv::Point top_left, double scale = 1.0);

// The dark panel along the top of the screen with the counters drawn in it.
// Texts are drawn as given ("2/5", "1,234/5000").
void draw_hud(cv::Mat& screen, const std::string& marches, const std::string& stamina,
              const std::string& coords = "X:512 Y:388");
// One counter alone, on its own small plate: light digits on a dark plate.
void draw_marches_counter(cv::Mat& screen, const std::string& text);
void draw_stamina_counter(cv::Mat& screen, const std::string& text);

// One picture placed on a composed screen.
struct Placement {
    std::string name;
    double scale = 1.0;
    cv::Point top_left;
};

struct Placed {
    std::string name;
    cv::Rect rect;  // where it lies on the screen
    cv::Point centre() const { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }
};

struct Screen {
    cv::Mat image;  // BGR, kScreenWidth x kScreenHeight
    std::vector<Placed> shown;
};

// A busy background with the given pictures pasted at their places and the
// counters drawn (empty texts leave a counter out).
Screen compose(std::uint64_t seed, const std::vector<Placement>& placements,
               const std::string& marches = "2/5", const std::string& stamina = "1,234/5000");

// Lays the named pictures out below the counter band, left to right and top
// to bottom in rows, each at its scale, with gaps between them; throws
// std::runtime_error when they do not fit on one screen.
std::vector<Placement> layout(const std::vector<std::pair<std::string, double>>& pictures,
                              std::uint64_t seed);

// The PNG bytes of an image (what a device's screencap answers).
std::string encode_png(const cv::Mat& image);

}  // namespace imagegen
