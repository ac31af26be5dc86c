#pragma once

namespace Toolkit::graphics {

// Distances above the baseline are negative, below positive (y grows downwards).
struct FontMetrics {
    float top = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    float bottom = 0.0f;
    float leading = 0.0f;
    float avgCharWidth = 0.0f;
    float maxCharWidth = 0.0f;
    float xMin = 0.0f;
    float xMax = 0.0f;
    float xHeight = 0.0f;

    float height() const { return bottom - top; }
};

} // namespace Toolkit::graphics
