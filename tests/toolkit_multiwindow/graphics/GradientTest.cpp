#include "toolkit_multiwindow/graphics/Gradient.h"
#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"

#include <gtest/gtest.h>

namespace gradient_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;
using Toolkit::drawing::TileMode;

namespace {

// 8-bit steps and the rasteriser's sampling at pixel centres.
constexpr double kTolerance = 3.0 / 255.0;

PixelTarget paintWith(const GradientDescription& d, int size = 100) {
    PixelTarget t(size, size);
    Canvas canvas(t.data(), size, size, t.rowBytes());
    Paint p;
    p.shader = Gradient::make(d);
    canvas.drawRect({0, 0, double(size), double(size)}, p);
    return t;
}

TEST(GradientTest, LinearRedToBlueInOurChannelOrder) {
    GradientDescription d;
    d.x0 = 0, d.x1 = 100;
    d.colors = {0xffff0000u, 0xff0000ffu};
    d.positions = {0.0f, 1.0f};
    const PixelTarget t = paintWith(d);
    EXPECT_NEAR(t.at(0, 50)[0] / 255.0, 0.995, kTolerance);
    EXPECT_NEAR(t.at(0, 50)[2] / 255.0, 0.005, kTolerance);
    EXPECT_NEAR(t.at(99, 50)[2] / 255.0, 0.995, kTolerance);
    EXPECT_NEAR(t.at(49, 50)[0] / 255.0, 0.505, kTolerance);
}

TEST(GradientTest, SweepRunsClockwiseFromThePositiveXAxis) {
    GradientDescription d;
    d.kind = GradientDescription::Kind::Sweep;
    d.x0 = 50, d.y0 = 50;
    d.colors = {0xffff0000u, 0xff0000ffu};
    const PixelTarget t = paintWith(d);
    struct Probe {
        int x, y;
        double blue; // fraction of the turn
    };
    for (const Probe& p :
         {Probe{90, 50, 0.0}, Probe{50, 90, 0.25}, Probe{10, 50, 0.5}, Probe{50, 10, 0.75}}) {
        // The probe's centre sits half a pixel off the axis: 0.5 / 40 of a radian at most.
        EXPECT_NEAR(t.at(p.x, p.y)[2] / 255.0, p.blue, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(t.at(p.x, p.y)[0] / 255.0, 1.0 - p.blue, 0.01) << p.x << "," << p.y;
    }
}

TEST(GradientTest, RadialAndTwoPointConicalFromTheCentre) {
    for (auto kind : {GradientDescription::Kind::Radial, GradientDescription::Kind::TwoPointConical}) {
        GradientDescription d;
        d.kind = kind;
        d.x0 = d.y0 = d.x1 = d.y1 = 50;
        d.r0 = kind == GradientDescription::Kind::Radial ? 40 : 0;
        d.r1 = 40;
        d.colors = {0xffff0000u, 0xff0000ffu};
        const PixelTarget t = paintWith(d);
        // Pixel centres at distance 0.7, 20.5 and 40.5 from the centre.
        EXPECT_NEAR(t.at(50, 50)[0] / 255.0, 1.0 - 0.7 / 40, 0.02);
        EXPECT_NEAR(t.at(70, 50)[2] / 255.0, 20.5 / 40, 0.02);
        EXPECT_GE(t.at(90, 50)[2], 253); // clamped beyond the radius
    }
}

TEST(GradientTest, StopsAreNormalised) {
    GradientDescription none;
    EXPECT_EQ(Gradient::make(none), nullptr);
    GradientDescription one;
    one.colors = {0xff123456u};
    const auto solid = Gradient::make(one);
    ASSERT_NE(solid, nullptr);
    EXPECT_TRUE(solid->isSolid());
    EXPECT_EQ(solid->solidColor(), 0xff123456u);
    // Positions out of order are made ascending and end stops are added: all red up to 0.5.
    GradientDescription d;
    d.x0 = 0, d.x1 = 100;
    d.colors = {0xffff0000u, 0xffff0000u, 0xff0000ffu};
    d.positions = {0.5f, 0.2f, 1.0f};
    const PixelTarget t = paintWith(d);
    EXPECT_GE(t.at(10, 50)[0], 253);
    EXPECT_GE(t.at(45, 50)[0], 253);
    EXPECT_NEAR(t.at(74, 50)[2] / 255.0, 0.5, kTolerance);
}

TEST(GradientTest, TileModes) {
    struct Case {
        TileMode mode;
        double redAt75; // gradient from red at x 0 to blue at x 50
        double alphaAt75;
    };
    for (const Case& c : {Case{TileMode::Clamp, 0.0, 1.0}, Case{TileMode::Repeat, 0.49, 1.0},
                          Case{TileMode::Mirror, 0.51, 1.0}, Case{TileMode::Decal, 0.0, 0.0}}) {
        GradientDescription d;
        d.x0 = 0, d.x1 = 50;
        d.colors = {0xffff0000u, 0xff0000ffu};
        d.tileMode = c.mode;
        const PixelTarget t = paintWith(d);
        EXPECT_NEAR(t.at(75, 10)[0] / 255.0, c.redAt75, 0.02) << int(c.mode);
        EXPECT_NEAR(t.at(75, 10)[3] / 255.0, c.alphaAt75, 0.02) << int(c.mode);
    }
}

TEST(GradientTest, PaintAlphaScalesTheGradient) {
    GradientDescription d;
    d.x0 = 0, d.x1 = 100;
    d.colors = {0xffffffffu, 0xffffffffu};
    PixelTarget t(20, 20);
    Canvas canvas(t.data(), 20, 20, t.rowBytes());
    Paint p;
    p.shader = Gradient::make(d);
    p.color = 0x80000000u;
    canvas.drawRect({0, 0, 20, 20}, p);
    EXPECT_NEAR(t.at(10, 10)[3], 128, 1);
    EXPECT_NEAR(t.at(10, 10)[0], 128, 1);
}

} // namespace

} // namespace gradient_test
