#pragma once

// Hands our paths to Cairo: quadratics become cubics, the fill type becomes Cairo's rule.

#include "toolkit_multiwindow/graphics/Path.h"

#include <cairo.h>
#include <cstring>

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

inline cairo_fill_rule_t CairoPath::fillRule(const Path& path) noexcept {
    return path.fillType() == drawing::FillType::EvenOdd ||
                   path.fillType() == drawing::FillType::InverseEvenOdd
               ? CAIRO_FILL_RULE_EVEN_ODD
               : CAIRO_FILL_RULE_WINDING;
}

inline bool CairoPath::isPlainRectangle(const Path& path, Bounds& box) noexcept {
    using Verb = Path::Verb;
    static constexpr Verb kRectangle[] = {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close};
    const auto& v = path.verbs();
    const auto& p = path.points();
    if (v.size() != 5 || p.size() != 4 || std::memcmp(v.data(), kRectangle, sizeof kRectangle) != 0 ||
        !(p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y && p[3].x == p[0].x && p[1].x > p[0].x &&
          p[2].y > p[1].y))
        return false;
    box = {p[0].x, p[0].y, p[2].x, p[2].y};
    return true;
}

} // namespace Toolkit::graphics
