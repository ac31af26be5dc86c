#pragma once

// The parsed SVG model the drawing reads: the public shape model of the reader the product was
// written against, held by value (vectors instead of linked lists, no manual freeing). All
// coordinates are in pixels of the image; colours are 0xAABBGGRR (red in the lowest byte).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::svg {

enum NSVGpaintType : int32_t {
    NSVG_PAINT_NONE = 0,
    NSVG_PAINT_COLOR = 1,
    NSVG_PAINT_LINEAR_GRADIENT = 2,
    NSVG_PAINT_RADIAL_GRADIENT = 3
};
enum NSVGspreadType : int32_t { NSVG_SPREAD_PAD = 0, NSVG_SPREAD_REFLECT = 1, NSVG_SPREAD_REPEAT = 2 };
enum NSVGlineJoin : int32_t { NSVG_JOIN_MITER = 0, NSVG_JOIN_ROUND = 1, NSVG_JOIN_BEVEL = 2 };
enum NSVGlineCap : int32_t { NSVG_CAP_BUTT = 0, NSVG_CAP_ROUND = 1, NSVG_CAP_SQUARE = 2 };
enum NSVGfillRule : int32_t { NSVG_FILLRULE_NONZERO = 0, NSVG_FILLRULE_EVENODD = 1 };
enum NSVGflags : int32_t { NSVG_FLAGS_VISIBLE = 0x01 };

struct NSVGgradientStop {
    uint32_t color = 0;
    float offset = 0.0f;
};

struct NSVGgradient {
    // Forward affine map from the gradient's unit space to image space, as (a, b, c, d, e, f):
    // x' = a x + c y + e, y' = b x + d y + f. A linear gradient's unit segment runs from
    // (xform[4], xform[5]) along (xform[2], xform[3]); a radial gradient's unit circle is centred
    // at (xform[4], xform[5]) with radius xform[0] when nothing skews it.
    std::array<float, 6> xform{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    int32_t spread = NSVG_SPREAD_PAD;
    float fx = 0.0f; // focal point in unit space
    float fy = 0.0f;
    std::vector<NSVGgradientStop> stops;

    int nstops() const { return static_cast<int>(stops.size()); }
};

struct NSVGpaint {
    int32_t type = NSVG_PAINT_NONE;
    uint32_t color = 0;
    std::shared_ptr<const NSVGgradient> gradient; // set for the two gradient types
};

struct NSVGpath {
    // A start point followed by groups of three points, each group one cubic Bézier segment;
    // two floats a point.
    std::vector<float> pts;
    bool closed = false;
    std::array<float, 4> bounds{0.0f, 0.0f, 0.0f, 0.0f}; // min x, min y, max x, max y

    int npts() const { return static_cast<int>(pts.size() / 2); }
};

struct NSVGshape {
    std::string id;
    NSVGpaint fill;
    NSVGpaint stroke;
    float opacity = 1.0f;
    float strokeWidth = 1.0f;
    float strokeDashOffset = 0.0f;
    std::vector<float> strokeDashArray;
    int32_t strokeLineJoin = NSVG_JOIN_MITER;
    int32_t strokeLineCap = NSVG_CAP_BUTT;
    float miterLimit = 4.0f;
    int32_t fillRule = NSVG_FILLRULE_NONZERO;
    int32_t flags = NSVG_FLAGS_VISIBLE;
    std::array<float, 4> bounds{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<NSVGpath> paths;
};

struct NSVGimage {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<NSVGshape> shapes;
};

} // namespace Toolkit::svg
