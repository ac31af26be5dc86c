#pragma once
// What a picture's header tells before any pixel is decoded: enough to check the size and
// allocate. Every reader decodes to R, G, B, A bytes, unpremultiplied.

#include "toolkit_multiwindow/graphics/EditorSurface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Toolkit {

// Pixel memory (4 bytes per pixel) above this is refused before anything is allocated: 8192 x
// 8192 pixels, far beyond any editor picture, while a few kilobytes of hostile PNG could otherwise
// claim gigabytes (a decompression bomb).
inline constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 28;

// A decoded picture holds at most this many pixels (16 MiB): what the editor can show, its surface
// (EditorSurface.h) and its largest picture, a stage plan of 1800 x 720, fitting inside 2048 x 2048.
// A reader that can decode scaled (JPEG) shrinks a larger picture to fit; the others refuse it.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{2048} * 2048;
static_assert(kEditorSurfaceWidth <= 2048 && kEditorSurfaceHeight <= 2048);
// A picture file above this is not read at all.
inline constexpr std::int64_t kMaxPictureFileBytes = std::int64_t{64} << 20;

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
    // The size the reader decodes to: the picture's own size divided by `shrink`, rounded up.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // False: every pixel is opaque (no alpha channel, no transparency entry).
    bool hasAlpha = false;
    // 1, or 2, 4, 8 for a picture the reader scales down as it decodes.
    std::int32_t shrink = 1;

    // Both sides above 0 and at most kMaxPicturePixels pixels, in 64 bits.
    bool fitsPixelCap() const noexcept {
        return width > 0 && height > 0 && std::int64_t{width} * height <= kMaxPicturePixels;
    }
    // R, G, B, A pixel memory, in 64 bits.
    std::int64_t pixelBytes() const noexcept { return std::int64_t{width} * std::int64_t{height} * 4; }
};

} // namespace Toolkit
