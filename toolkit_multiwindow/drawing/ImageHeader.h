#pragma once
// What a picture's header tells before any pixel is decoded: enough to check the size and
// allocate. Every reader decodes to R, G, B, A bytes, unpremultiplied.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Toolkit {

// Pixel memory (4 bytes per pixel) above this is refused before anything is allocated: 8192 x
// 8192 pixels, far beyond any editor picture, while a few kilobytes of hostile PNG could otherwise
// claim gigabytes (a decompression bomb).
inline constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 28;

// What a reader may allocate for itself while it reads one file, beside the pixel memory the
// caller hands it: a fixed part (its tables, the inflater's or entropy decoder's state, a few rows
// of the widest picture a reader accepts), twice the file (a reader may keep a copy of input it
// has not used yet) and twice the picture's pixel memory, itself within kMaxPixelBytes (a
// progressive JPEG keeps every coefficient of the picture, about 1.5 times its pixel memory).
// A chunk or marker that claims more than the file holds cannot make a reader go past it.
inline constexpr std::size_t kDecoderFixedBytes = std::size_t{8} << 20;
inline std::size_t decoderMemoryBound(std::size_t fileBytes, std::int64_t pixelBytes) noexcept {
    const auto cap = static_cast<std::size_t>(kMaxPixelBytes);
    const auto pixels = static_cast<std::size_t>(std::clamp<std::int64_t>(pixelBytes, 0, kMaxPixelBytes));
    return kDecoderFixedBytes + 2 * std::min(fileBytes, cap) + 2 * pixels;
}

struct ImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // False: every pixel is opaque (no alpha channel, no transparency entry).
    bool hasAlpha = false;

    // Both sides above 0 and the R, G, B, A pixel memory within kMaxPixelBytes, in 64 bits.
    bool fitsPixelCap() const noexcept { return width > 0 && height > 0 && pixelBytes() <= kMaxPixelBytes; }
    // R, G, B, A pixel memory, in 64 bits.
    std::int64_t pixelBytes() const noexcept { return std::int64_t{width} * std::int64_t{height} * 4; }
};

} // namespace Toolkit
