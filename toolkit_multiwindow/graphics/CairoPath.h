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
};

} // namespace Toolkit::graphics
