#pragma once

// Our pixels are R, G, B, A in memory; Cairo's ARGB32 on a little-endian machine reads the same
// bytes as B, G, R, A. Rather than convert pixels, every colour handed to Cairo has its red and
// blue exchanged here, so what Cairo writes lands in our order.

#include <cairo.h>
#include <cstdint>

namespace Toolkit::graphics {

class ColorOrder {
  public:
    // argb: unpremultiplied 0xAARRGGBB; alphaScale multiplies its alpha.
    static void setSource(cairo_t* cr, uint32_t argb, double alphaScale) noexcept;
    // The solid pattern setSource(cr, argb, 1.0) would set; the caller destroys it.
    static cairo_pattern_t* solidPattern(uint32_t argb) noexcept;
    static void addStop(cairo_pattern_t* pattern, double offset, uint32_t argb) noexcept;
    static void setMeshCornerColor(cairo_pattern_t* mesh, unsigned corner, uint32_t argb) noexcept;
    // Premultiplied components 0..1 in memory order R, G, B, A.
    static void premultiplied(uint32_t argb, double alphaScale, float out[4]) noexcept;
};

} // namespace Toolkit::graphics
