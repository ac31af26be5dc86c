#pragma once

// Image filters applied to what one draw paints, before it is blended onto the target: Gaussian
// blur (sigma measured as the original library does, mapped by the canvas matrix, transparent
// outside), drop shadow (the blurred, tinted and offset alpha under the input) and magnifier
// (the source rectangle zoomed onto the layer with a soft inset edge). Blur and magnifier
// process the result of the filters before them; a drop shadow starts a new chain.

#include "toolkit_multiwindow/graphics/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Toolkit::graphics {

// Premultiplied R, G, B, A floats over a device-space rectangle.
struct FilterLayer {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<float> rgba;
    float* pixel(int px, int py) noexcept { return rgba.data() + (static_cast<size_t>(py) * width + px) * 4; }
};

class ImageFilter {
  public:
    void addBlur(double sigmaX, double sigmaY);
    void addMagnifier(double x, double y, double width, double height, double inset);
    void setDropShadow(double blur, double dx, double dy, uint32_t argb);
    void reset() noexcept { steps_.clear(); }
    bool isEmpty() const noexcept { return steps_.empty(); }

    // How far, in device pixels, the chain can spread what it is given.
    double reach(const Matrix& ctm) const noexcept;
    void apply(FilterLayer& layer, const Matrix& ctm) const;

  private:
    enum class Kind { Blur, DropShadow, Magnifier };
    struct Step {
        Kind kind;
        double a, b, c, d, e; // blur: sx, sy; shadow: sigma, dx, dy; magnifier: x, y, w, h, inset
        uint32_t argb;
    };
    std::vector<Step> steps_;
};

} // namespace Toolkit::graphics
