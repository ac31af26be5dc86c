#pragma once

// Corner rounding and dashing, applied to a path in its own units before it is filled or
// stroked. A chain applies its effects in the order they were added (the first one sees the
// original geometry), as the original library's composition of an outer and an inner effect does.

#include "toolkit_multiwindow/graphics/Path.h"

#include <optional>

namespace Toolkit::graphics {

class PathEffect {
  public:
    enum class Kind { Corner, Dash };

    // A radius that is not finite and above 0 gives no effect.
    static std::optional<PathEffect> corner(double radius);
    // Intervals that are negative, non-finite or sum to 0 give no effect.
    static std::optional<PathEffect> dash(double on, double off, double phase);

    Kind kind() const noexcept { return kind_; }
    // tolerance: the flattening error allowed for curves when dashing, in path units.
    Path apply(const Path& source, double tolerance) const;

  private:
    PathEffect(Kind kind, double a, double b, double c) : kind_(kind), a_(a), b_(b), c_(c) {}
    Path applyCorner(const Path& source) const;
    Path applyDash(const Path& source, double tolerance) const;

    Kind kind_;
    double a_; // corner radius, or the "on" interval
    double b_; // the "off" interval
    double c_; // the dash phase, normalised into [0, on + off)
};

} // namespace Toolkit::graphics
