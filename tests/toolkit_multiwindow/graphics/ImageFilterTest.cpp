#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"
#include "toolkit_multiwindow/graphics/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace image_filter_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;

namespace {

// A 16-pixel square keeps the blurred values well above the 8-bit step; its variance along x is
// subtracted from the measured spread.
constexpr double kSquare = 16.0;
constexpr double kBoxVariance = (kSquare * kSquare) / 12.0;
constexpr double kSquareMass = kSquare * kSquare;

double blurredSpread(double canvasScale, const std::function<void(Paint&)>& filters, double& mass) {
    PixelTarget t(160, 160);
    Canvas canvas(t.data(), 160, 160, t.rowBytes());
    canvas.scale(canvasScale, canvasScale);
    Paint p;
    filters(p);
    const double c = 80.0 / canvasScale, h = kSquare / 2 / canvasScale;
    canvas.drawRect({c - h, c - h, c + h, c + h}, p);
    mass = t.mass();
    const double s = t.spreadX();
    return std::sqrt(std::max(s * s - kBoxVariance, 0.0));
}

TEST(ImageFilterTest, BlurKeepsTotalAlphaAndHasTheGivenSigma) {
    struct Case {
        double sigma, scale, expected;
    };
    for (const Case& c :
         {Case{2.0, 1.0, 2.0}, Case{5.0, 1.0, 5.0}, Case{3.0, 2.0, 6.0}, Case{12.0, 1.0, 12.0}}) {
        double mass = 0.0;
        const double sigma = blurredSpread(
            c.scale, [&](Paint& p) { p.imageFilter.addBlur(c.sigma, c.sigma); }, mass);
        EXPECT_NEAR(mass, kSquareMass, 0.01 * kSquareMass) << "sigma " << c.sigma; // within 1%
        EXPECT_NEAR(sigma, c.expected, 0.03 * c.expected) << "sigma " << c.sigma << " scale " << c.scale;
    }
}

TEST(ImageFilterTest, TwoBlursAddInQuadrature) {
    double mass = 0.0;
    const double sigma = blurredSpread(
        1.0,
        [](Paint& p) {
            p.imageFilter.addBlur(3.0, 3.0);
            p.imageFilter.addBlur(4.0, 4.0);
        },
        mass);
    EXPECT_NEAR(mass, kSquareMass, 0.01 * kSquareMass);
    EXPECT_NEAR(sigma, 5.0, 0.15); // sqrt(3^2 + 4^2), within 3%
}

TEST(ImageFilterTest, ShadowCentroidIsOffsetByDxDy) {
    PixelTarget t(100, 100);
    Canvas canvas(t.data(), 100, 100, t.rowBytes());
    Paint p;
    p.color = 0xffff0000u;
    p.imageFilter.addBlur(5, 5);
    p.imageFilter.setDropShadow(2.0, 30.0, 20.0, 0xff0000ffu); // replaces the blur
    canvas.drawRect({20, 20, 40, 40}, p);
    double rx = 0, ry = 0, bx = 0, by = 0;
    t.centroid(rx, ry, 0);
    t.centroid(bx, by, 2);
    EXPECT_NEAR(rx, 30.0, 0.05); // the input itself is not blurred
    EXPECT_NEAR(bx - rx, 30.0, 0.5);
    EXPECT_NEAR(by - ry, 20.0, 0.5);
    EXPECT_EQ(t.at(30, 30)[2], 0); // the input covers the shadow
}

TEST(ImageFilterTest, MagnifierShowsTheSourceCentreAtTheLayerCentre) {
    PixelTarget t(100, 100);
    Canvas canvas(t.data(), 100, 100, t.rowBytes());
    GradientDescription d;
    d.x0 = 0, d.x1 = 100;
    d.colors = {0xff000000u, 0xffffffffu};
    Paint p;
    p.shader = Gradient::make(d);
    p.imageFilter.addMagnifier(40, 40, 20, 20, 0);
    canvas.drawRect({0, 0, 100, 100}, p);
    // x maps to 40 + x / 5: the centre stays, x 25 shows 45, x 75 shows 55 (gradient: x / 100).
    EXPECT_NEAR(t.at(50, 50)[0] / 255.0, 0.505, 0.02);
    EXPECT_NEAR(t.at(25, 50)[0] / 255.0, 0.455, 0.02);
    EXPECT_NEAR(t.at(75, 50)[0] / 255.0, 0.555, 0.02);
}

TEST(ImageFilterTest, ExtremeFiltersStayBounded) {
    PixelTarget t(64, 64);
    Canvas canvas(t.data(), 64, 64, t.rowBytes());
    Paint p;
    p.imageFilter.addBlur(1e9, 1e9);
    canvas.drawRect({20, 20, 40, 40}, p);
    p.imageFilter.setDropShadow(1e6, 1e12, -1e12, 0xff000000u);
    canvas.drawRect({20, 20, 40, 40}, p);
    p.imageFilter.reset();
    p.imageFilter.addMagnifier(0, 0, 1e-9, 1e-9, 1e12);
    canvas.drawRect({20, 20, 40, 40}, p);
    t.fill(0, 0, 0, 0);
    canvas.drawRect({20, 20, 40, 40}, Paint());
    canvas.flush();
    EXPECT_NEAR(t.mass(), 400.0, 0.01);
}

} // namespace

} // namespace image_filter_test
