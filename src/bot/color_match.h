#pragma once
// The hunting routine's own search: plain normalised correlation of a colour
// reference over the colour screenshot, taking the first position (top row
// first, then leftmost) that scores above the confidence, not the best one.
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace bot {

inline constexpr double kColorMatchConfidence = 0.95;

// The reference file as 8-bit BGR (alpha dropped, grey expanded). Throws as
// vision::_load_gray_any does for a file that is missing, damaged, too large
// or too small.
cv::Mat load_color_reference(const std::string& path);

// The box of the first position whose TM_CCOEFF_NORMED score over all three
// channels is strictly above `confidence`; no value when there is none, or
// when the reference is one flat colour (it would match anywhere). Throws
// core::RuntimeError when the screenshot is smaller than the reference.
std::optional<cv::Rect> first_color_match(const cv::Mat& screenshot, const cv::Mat& reference,
                                          double confidence = kColorMatchConfidence);

// Centre of a match box: left + width / 2, top + height / 2 (whole parts).
inline cv::Point box_centre(const cv::Rect& box) { return {box.x + box.width / 2, box.y + box.height / 2}; }

}  // namespace bot
