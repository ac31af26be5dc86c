#include "toolkit_multiwindow/graphics/Matrix.h"

#include <cmath>
#include <numbers>

namespace Toolkit::graphics {

Matrix Matrix::rotation(double degrees) noexcept {
    // Exact values at the quarter turns keep rotated rectangles pixel-aligned.
    const double turns = std::fmod(degrees, 360.0);
    double s = 0.0;
    double c = 1.0;
    if (turns == 90.0 || turns == -270.0) {
        s = 1.0, c = 0.0;
    } else if (turns == 180.0 || turns == -180.0) {
        s = 0.0, c = -1.0;
    } else if (turns == 270.0 || turns == -90.0) {
        s = -1.0, c = 0.0;
    } else {
        const double radians = degrees * std::numbers::pi / 180.0;
        s = std::sin(radians);
        c = std::cos(radians);
    }
    return {c, s, -s, c, 0.0, 0.0};
}

Matrix Matrix::operator*(const Matrix& o) const noexcept {
    Matrix r;
    r.xx = xx * o.xx + xy * o.yx;
    r.yx = yx * o.xx + yy * o.yx;
    r.xy = xx * o.xy + xy * o.yy;
    r.yy = yx * o.xy + yy * o.yy;
    r.x0 = xx * o.x0 + xy * o.y0 + x0;
    r.y0 = yx * o.x0 + yy * o.y0 + y0;
    return r;
}

bool Matrix::isFinite() const noexcept {
    return std::isfinite(xx) && std::isfinite(yx) && std::isfinite(xy) && std::isfinite(yy) &&
           std::isfinite(x0) && std::isfinite(y0);
}

bool Matrix::invert(Matrix& inverse) const noexcept {
    if (!isFinite())
        return false;
    const double det = determinant();
    if (det == 0.0 || !std::isfinite(det))
        return false;
    const double inv = 1.0 / det;
    Matrix r;
    r.xx = yy * inv;
    r.yx = -yx * inv;
    r.xy = -xy * inv;
    r.yy = xx * inv;
    r.x0 = (xy * y0 - yy * x0) * inv;
    r.y0 = (yx * x0 - xx * y0) * inv;
    if (!r.isFinite())
        return false;
    inverse = r;
    return true;
}

bool Matrix::isInvertible() const noexcept {
    Matrix unused;
    return invert(unused);
}

void Matrix::map(double& x, double& y) const noexcept {
    const double nx = xx * x + xy * y + x0;
    y = yx * x + yy * y + y0;
    x = nx;
}

void Matrix::mapVector(double& x, double& y) const noexcept {
    const double nx = xx * x + xy * y;
    y = yx * x + yy * y;
    x = nx;
}

bool Matrix::isIdentity() const noexcept {
    return isTranslateOnly() && x0 == 0.0 && y0 == 0.0;
}

} // namespace Toolkit::graphics
