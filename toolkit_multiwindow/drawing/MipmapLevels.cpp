/*
 * Builds the picture drawn at a given shrink. levelFor turns a shrink factor into a mipmap level
 * according to the drawing mode. The constructor halves the picture by 2 x 2 averaging, once per
 * whole level, plus once more for a fractional level. It then blends that fractional level's two
 * neighbours by the fraction. `result` views into `levels` or `mixed`, so it is valid only while
 * this object lives.
 */
#include "toolkit_multiwindow/drawing/MipmapLevels.h"

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Toolkit {

namespace {

// Past this the picture is one pixel on its longer side for any size the canvas accepts.
constexpr double kDeepestLevel = 16.0;

// Reads the 4 bytes at (x, y) as one word through memcpy, so rows need no alignment; callers keep
// x and y inside the picture.
uint32_t pixelAt(const graphics::ImageView& image, int x, int y) noexcept {
    uint32_t p;
    std::memcpy(&p, image.pixels + static_cast<size_t>(y) * image.rowBytes + static_cast<size_t>(x) * 4, 4);
    return p;
}

// Each channel is taken and put back with the same shift, so all four bytes are treated alike
// whatever their order.
uint32_t channel(uint32_t p, int shift) noexcept {
    return (p >> shift) & 0xffu;
}

} // namespace

double MipmapLevels::levelFor(double shrink, int32_t mipmapMode) noexcept {
    // Written as !(shrink > 1.0) so NaN also falls here; no shrink, NaN and infinity all give
    // level 0, the picture itself.
    if (!(shrink > 1.0) || !std::isfinite(shrink))
        return 0.0;
    const double level = std::min(std::log2(shrink), kDeepestLevel);
    switch (static_cast<drawing::MipmapMode>(mipmapMode)) {
    case drawing::MipmapMode::Nearest:
        // Rounds to the nearest whole level: a shrink of 3 gives log2 3 ≈ 1.58, so level 2.
        return std::floor(level + 0.5);
    case drawing::MipmapMode::Linear:
        // Keeps the fraction: 1.58 mixes level 1 with level 2 at weight 0.58.
        return level;
    case drawing::MipmapMode::None:
        break;
    }
    // None, and any value outside the enum, draws the full-size picture.
    return 0.0;
}

MipmapLevels::MipmapLevels(const graphics::ImageView& image, double level) {
    const int whole = static_cast<int>(std::floor(level));
    const double fraction = level - whole;
    // For level 1.58: whole 1, deepest 2, so three entries with the caller's picture at index 0.
    const int deepest = whole + (fraction > 0.0 ? 1 : 0);
    // Reserving first means push_back never reallocates, so the reference to levels.back().view
    // passed to halve stays valid.
    levels.reserve(static_cast<size_t>(deepest) + 1);
    levels.push_back({{}, image});
    for (int i = 1; i <= deepest; ++i)
        levels.push_back(halve(levels.back().view));
    result = levels[static_cast<size_t>(whole)].view;
    if (fraction > 0.0) {
        mixed = mix(result, levels[static_cast<size_t>(deepest)].view, fraction);
        result = mixed.view;
    }
}

MipmapLevels::Level MipmapLevels::halve(const graphics::ImageView& from) {
    Level out;
    // Odd sides round down but never below 1; on a side of 1 the clamps below reuse the same row
    // or column.
    const int w = std::max(1, from.width / 2), h = std::max(1, from.height / 2);
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const int y0 = std::min(2 * y, from.height - 1), y1 = std::min(2 * y + 1, from.height - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, from.width - 1), x1 = std::min(2 * x + 1, from.width - 1);
            const uint32_t a = pixelAt(from, x0, y0), b = pixelAt(from, x1, y0);
            const uint32_t c = pixelAt(from, x0, y1), d = pixelAt(from, x1, y1);
            uint32_t p = 0;
            // Each byte is averaged over the four pixels, rounded to nearest: 1, 2, 2, 2 gives (7
            // + 2) / 4 = 2.
            for (int shift = 0; shift < 32; shift += 8)
                p |= ((channel(a, shift) + channel(b, shift) + channel(c, shift) + channel(d, shift) + 2) / 4)
                     << shift;
            out.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = p;
        }
    }
    out.view = {reinterpret_cast<const uint8_t*>(out.pixels.data()), w, h, static_cast<size_t>(w) * 4};
    return out;
}

MipmapLevels::Level MipmapLevels::mix(const graphics::ImageView& larger, const graphics::ImageView& smaller,
                                      double weight) {
    Level out;
    const int w = larger.width, h = larger.height;
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const double kx = static_cast<double>(smaller.width) / w, ky = static_cast<double>(smaller.height) / h;
    for (int y = 0; y < h; ++y) {
        // The smaller level sampled bilinearly at this pixel's centre, its edges held.
        const double sy = std::clamp((y + 0.5) * ky - 0.5, 0.0, smaller.height - 1.0);
        const int sy0 = static_cast<int>(sy), sy1 = std::min(sy0 + 1, smaller.height - 1);
        const double fy = sy - sy0;
        for (int x = 0; x < w; ++x) {
            const double sx = std::clamp((x + 0.5) * kx - 0.5, 0.0, smaller.width - 1.0);
            const int sx0 = static_cast<int>(sx), sx1 = std::min(sx0 + 1, smaller.width - 1);
            const double fx = sx - sx0;
            const uint32_t own = pixelAt(larger, x, y);
            const uint32_t a = pixelAt(smaller, sx0, sy0), b = pixelAt(smaller, sx1, sy0);
            const uint32_t c = pixelAt(smaller, sx0, sy1), d = pixelAt(smaller, sx1, sy1);
            uint32_t p = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const double up = (channel(a, shift) * (1 - fx) + channel(b, shift) * fx) * (1 - fy) +
                                  (channel(c, shift) * (1 - fx) + channel(d, shift) * fx) * fy;
                // Weight 0 keeps the larger level's pixel, and weight 1 gives the upsampled
                // smaller one.
                const double v = channel(own, shift) * (1.0 - weight) + up * weight;
                p |= static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
            }
            out.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = p;
        }
    }
    out.view = {reinterpret_cast<const uint8_t*>(out.pixels.data()), w, h, static_cast<size_t>(w) * 4};
    return out;
}

} // namespace Toolkit
