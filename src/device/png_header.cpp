#include "device/png_header.h"

namespace device {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

bool starts_like_png(std::string_view bytes) { return bytes.substr(0, kSignature.size()) == kSignature; }

std::optional<PixelSize> png_size(std::string_view bytes) {
    if (bytes.size() < 24 || !starts_like_png(bytes) || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    return PixelSize{be32(bytes, 16), be32(bytes, 20)};
}

std::string size_text(const PixelSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels";
}

std::optional<std::string> image_size_problem(const std::string& what, const PixelSize& size) {
    const auto pixels = static_cast<std::uint64_t>(size.width) * size.height;
    if (size.width > kMaxScreenshotSide || size.height > kMaxScreenshotSide || pixels > kMaxScreenshotPixels)
        return what + " is " + size_text(size) + ", larger than the " + std::to_string(kMaxScreenshotSide) +
               " pixels a side and " + std::to_string(kMaxScreenshotPixels / 1'000'000) +
               " megapixels an image may have.";
    if (size.width < kMinImageSide || size.height < kMinImageSide)
        return what + " is " + size_text(size) + ", too small to search: it needs at least " +
               std::to_string(kMinImageSide) + " pixels a side.";
    return std::nullopt;
}

}  // namespace device
