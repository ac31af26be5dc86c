#pragma once

// The blend modes of the original library (numbers 0..28) computed by us, for the cases Cairo
// cannot do as the original does: modulate, the four non-separable modes (which must see red,
// green and blue in their real order), the modes Cairo applies outside the drawn shape, and every
// draw that goes through a layer. Works on our R, G, B, A premultiplied bytes directly.
// The result is the coverage lerp of the original: dst + (blend(src, dst) - dst) * coverage.

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cstdint>

namespace Toolkit::graphics {

class Blender {
  public:
    // src and dst: premultiplied R, G, B, A in 0..1; result written to out.
    static void blend(drawing::BlendMode mode, const float src[4], const float dst[4], float out[4]) noexcept;

    // One row. src: premultiplied floats, 4 per pixel, or a single colour when srcStep is 0.
    // coverage: 0..255 per pixel, or nullptr for full coverage.
    static void blendRow(drawing::BlendMode mode, uint8_t* dst, const float* src, int srcStep,
                         const uint8_t* coverage, float coverageScale, int count) noexcept;
};

} // namespace Toolkit::graphics
