#pragma once
// What a picture's header tells before any pixel is decoded: enough to check the size and
// allocate. Every reader decodes to R, G, B, A bytes, unpremultiplied.

#include <cstdint>

namespace Toolkit {

// Pixel memory (4 bytes per pixel) above this is refused before anything is allocated: 8192 x
// 8192 pixels, far beyond any editor picture, while a few kilobytes of hostile PNG could otherwise
// claim gigabytes (a decompression bomb).
inline constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 28;

struct ImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // False: every pixel is opaque (no alpha channel, no transparency entry).
    bool hasAlpha = false;

    // Both sides above 0 and the R, G, B, A pixel memory within kMaxPixelBytes, in 64 bits.
    bool fitsPixelCap() const noexcept {
        return width > 0 && height > 0 && std::int64_t{width} * std::int64_t{height} * 4 <= kMaxPixelBytes;
    }
};

} // namespace Toolkit
