#pragma once
// What a screenshot may be: the size read from a PNG's header before anything
// is decoded, and the limits every answer of a device is held to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace device {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Width and height from the IHDR chunk; no value unless the bytes begin with
// the PNG signature and an IHDR chunk (24 bytes at least).
std::optional<PixelSize> png_size(std::string_view bytes);
// True when the bytes begin with the PNG signature.
bool starts_like_png(std::string_view bytes);

// A search costs about 300 bytes a pixel: past these a screenshot is refused.
inline constexpr std::uint32_t kMaxScreenshotSide = 8192;
inline constexpr std::uint64_t kMaxScreenshotPixels = 40'000'000;
// The matchers cannot work on an image with a side of one pixel.
inline constexpr std::uint32_t kMinImageSide = 2;

// The most bytes a PNG of the largest allowed screenshot takes: stored
// uncompressed as 8-bit RGBA, with room for its row filters and chunks.
inline constexpr std::size_t kMaxScreenshotBytes = 168u << 20;
static_assert(kMaxScreenshotBytes > kMaxScreenshotPixels * 4 + kMaxScreenshotSide + (8u << 20));
// A shell command's output as a device may answer it.
inline constexpr std::size_t kMaxShellAnswerBytes = 8u << 20;

// "20000x20000 pixels"
std::string size_text(const PixelSize& size);
// Why an image of this size is refused ("... is larger than ..."), or no
// value when the size is within the limits. `what` names the image.
std::optional<std::string> image_size_problem(const std::string& what, const PixelSize& size);

}  // namespace device
