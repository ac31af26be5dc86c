#pragma once

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cstdint>
#include <vector>

namespace Toolkit {

// A built gradient as the painter receives it: plain numbers only, turned into a Cairo pattern
// when painted. Stops are already normalised (first position 0, last 1, never decreasing, one
// position per colour); colours are unpremultiplied 0xAARRGGBB.
struct Gradient {
    enum class Kind : int32_t {
        Empty,           // draws nothing at all
        Solid,           // colors[0] everywhere
        Linear,          // from (x0, y0) to (x1, y1)
        Radial,          // centre (x0, y0), radius r0
        TwoPointConical, // from the circle (x0, y0, r0) to the circle (x1, y1, r1)
        Sweep            // around (x0, y0) from startAngle to endAngle degrees, clockwise in y-down space
    };

    Kind kind = Kind::Empty;
    float x0 = 0.0f;
    float y0 = 0.0f;
    float r0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float r1 = 0.0f;
    float startAngle = 0.0f;
    float endAngle = 360.0f;
    std::vector<uint32_t> colors;
    std::vector<float> positions;
    drawing::TileMode tileMode = drawing::TileMode::Clamp;
};

} // namespace Toolkit
