#pragma once

// A 2-D affine transform kept by the layer itself, so that a singular or non-finite transform is
// caught before it reaches Cairo (whose errors stick to the context for good).
// Maps (x, y) to (xx * x + xy * y + x0, yx * x + yy * y + y0).

namespace Toolkit::graphics {

class Matrix {
  public:
    double xx = 1.0, yx = 0.0, xy = 0.0, yy = 1.0, x0 = 0.0, y0 = 0.0;

    static Matrix translation(double dx, double dy) noexcept { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static Matrix scaling(double sx, double sy) noexcept { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    static Matrix rotation(double degrees) noexcept;
    static Matrix skewing(double kx, double ky) noexcept { return {1.0, ky, kx, 1.0, 0.0, 0.0}; }

    // this * other: other applies first (the canvas convention: pre-concatenation).
    Matrix operator*(const Matrix& other) const noexcept;

    void preTranslate(double dx, double dy) noexcept { *this = *this * translation(dx, dy); }
    void preScale(double sx, double sy) noexcept { *this = *this * scaling(sx, sy); }
    void preRotate(double degrees) noexcept { *this = *this * rotation(degrees); }
    void preSkew(double kx, double ky) noexcept { *this = *this * skewing(kx, ky); }

    double determinant() const noexcept { return xx * yy - xy * yx; }
    bool isFinite() const noexcept;
    // Finite, with a finite non-zero determinant and a finite inverse: safe to hand to Cairo.
    bool isInvertible() const noexcept;
    bool invert(Matrix& inverse) const noexcept;

    void map(double& x, double& y) const noexcept;
    void mapVector(double& x, double& y) const noexcept;
    bool isIdentity() const noexcept;
    bool isTranslateOnly() const noexcept { return xx == 1.0 && yy == 1.0 && xy == 0.0 && yx == 0.0; }
};

} // namespace Toolkit::graphics
