#pragma once

// A gradient built once from a plain description and shared by the paints that use it. Stops
// are normalised as the original library does: positions pinned to 0..1 and made ascending, end
// stops added; one colour paints that colour; no colour builds nothing. Sweep gradients (which
// Cairo lacks) are a mesh of narrow sectors.

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit::graphics {

struct GradientDescription {
    enum class Kind { Linear, Radial, TwoPointConical, Sweep };
    Kind kind = Kind::Linear;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0; // radial and sweep: the centre is (x0, y0)
    double r0 = 0.0, r1 = 0.0;                     // radial: r0 is the radius
    std::vector<uint32_t> colors;                  // unpremultiplied 0xAARRGGBB
    std::vector<float> positions;                  // one per colour, or empty for even spacing
    drawing::TileMode tileMode = drawing::TileMode::Clamp;
};

class Gradient {
  public:
    // nullptr when the description has no colours or a non-finite geometry.
    static std::shared_ptr<const Gradient> make(const GradientDescription& description);
    ~Gradient();
    Gradient(const Gradient&) = delete;
    Gradient& operator=(const Gradient&) = delete;

    bool isSolid() const noexcept { return pattern_ == nullptr; }
    uint32_t solidColor() const noexcept { return solid_; }
    bool isOpaque() const noexcept { return opaque_; }
    // Colours already in Cairo's channel order; callers set its matrix before each use.
    cairo_pattern_t* pattern() const noexcept { return pattern_; }
    // Cairo samples mesh patterns at pixel corners rather than centres.
    bool samplesPixelCorners() const noexcept { return mesh_; }

  private:
    Gradient() = default;
    cairo_pattern_t* pattern_ = nullptr;
    uint32_t solid_ = 0;
    bool opaque_ = false;
    bool mesh_ = false;
};

} // namespace Toolkit::graphics
