#pragma once

// Hands our paths to Cairo: quadratics become cubics, the fill type becomes Cairo's rule.

#include "toolkit_multiwindow/graphics/Path.h"

#include <cairo.h>

namespace Toolkit::graphics {

class Matrix;

class CairoPath {
  public:
    // Replaces Cairo's current path; with a transform the points are mapped first.
    static void emit(cairo_t* cr, const Path& path, const Matrix* transform = nullptr);
    static cairo_fill_rule_t fillRule(const Path& path) noexcept;
    // One closed axis-aligned rectangle, clockwise from its first corner, as addRect makes it
    // (Cairo takes it in one call); its corners go to `box`.
    static bool isPlainRectangle(const Path& path, Bounds& box) noexcept;
};

} // namespace Toolkit::graphics
