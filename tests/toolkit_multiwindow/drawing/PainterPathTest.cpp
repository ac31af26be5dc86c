#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"

#include <gtest/gtest.h>

#include <cmath>

namespace painter_test {
namespace painter_path_test {
namespace {

using Toolkit::Painter;
using Toolkit::graphics::Bounds;
using Verb = Toolkit::graphics::Path::Verb;

TEST(PainterPathTest, InsetFormsPullInByHalfTheStrokeWidth) {
    Painter p;
    p.setStrokeWidth(2);
    p.recti(0, 0, 10, 10, 0);
    Bounds b = p.currentPath().bounds();
    EXPECT_EQ(b.left, 1.0);
    EXPECT_EQ(b.top, 1.0);
    EXPECT_EQ(b.right, 9.0);
    EXPECT_EQ(b.bottom, 9.0);
    p.resetPath();
    p.roundRecti(0, 0, 10, 10, 2, 2, 0);
    b = p.currentPath().bounds();
    EXPECT_EQ(b.left, 1.0);
    EXPECT_EQ(b.right, 9.0);
    p.resetPath();
    p.setStrokeWidth(0);
    p.recti(0, 0, 10, 10, 0);
    b = p.currentPath().bounds();
    EXPECT_EQ(b.left, 0.0);
    EXPECT_EQ(b.right, 10.0);
}

TEST(PainterPathTest, StrokeInsideTheBoundsOfRecti) {
    Scene s(20, 20);
    s.painter.setStrokeWidth(2);
    s.painter.recti(2, 2, 10, 10, 0);
    s.painter.stroke();
    EXPECT_EQ(s.inkBounds(), (Box{2, 2, 12, 12}));
    EXPECT_EQ(s.alpha(2, 6), 255);
    EXPECT_EQ(s.alpha(3, 6), 255);
    EXPECT_EQ(s.alpha(4, 6), 0);
}

TEST(PainterPathTest, EveryShapeFillsWhereItShould) {
    struct Case {
        const char* name;
        void (*build)(Painter&);
        Box expected;
        double area; // filled area in pixels; anti-aliasing keeps it within 1%
    } const cases[] = {
        {"rect", [](Painter& p) { p.rect(4, 6, 20, 10); }, {4, 6, 24, 16}, 200.0},
        {"rect from Rect", [](Painter& p) { p.rect(Toolkit::Rect(4, 6, 20, 10)); }, {4, 6, 24, 16}, 200.0},
        {"oval", [](Painter& p) { p.oval(4, 4, 40, 20); }, {4, 4, 44, 24}, M_PI * 20 * 10},
        {"circle", [](Painter& p) { p.circle(32, 32, 16); }, {16, 16, 48, 48}, M_PI * 16 * 16},
        {"round rect",
         [](Painter& p) { p.roundRect(4, 4, 40, 20, 5, 5); },
         {4, 4, 44, 24},
         800.0 - (4.0 - M_PI) * 25.0},
        {"round rect from Rect",
         [](Painter& p) { p.roundRect(Toolkit::Rect(4, 4, 40, 20), 5, 5); },
         {4, 4, 44, 24},
         800.0 - (4.0 - M_PI) * 25.0},
        {"round rect with eight radii",
         [](Painter& p) { p.roundRect(4, 4, 40, 20, 10, 10, 0, 0, 0, 0, 0, 0); },
         {4, 4, 44, 24},
         800.0 - (1.0 - M_PI / 4.0) * 100.0},
        {"triangle",
         [](Painter& p) { p.moveTo(0, 0), p.lineTo(40, 0), p.lineTo(0, 40), p.closePath(); },
         {0, 0, 40, 40},
         800.0},
        {"relative triangle",
         [](Painter& p) { p.moveTo(10, 10), p.rLineTo(20, 0), p.rLineTo(-20, 20), p.closePath(); },
         {10, 10, 30, 30},
         200.0},
        {"quad",
         [](Painter& p) { p.moveTo(0, 40), p.quadTo(20, 0, 40, 40), p.closePath(); },
         {0, 20, 40, 40},
         2.0 / 3.0 * 40 * 20},
        {"relative quad",
         [](Painter& p) { p.moveTo(0, 40), p.rQuadTo(20, -40, 40, 0), p.closePath(); },
         {0, 20, 40, 40},
         2.0 / 3.0 * 40 * 20},
        {"cubic",
         [](Painter& p) { p.moveTo(0, 40), p.cubicTo(0, 0, 40, 0, 40, 40), p.closePath(); },
         {0, 10, 40, 40},
         0.6 * 40 * 40},
        {"relative cubic",
         [](Painter& p) { p.moveTo(0, 40), p.rCubicTo(0, -40, 40, -40, 40, 0), p.closePath(); },
         {0, 10, 40, 40},
         0.6 * 40 * 40},
        {"half circle arc", [](Painter& p) { p.arc(0, 0, 40, 40, 0, 180); }, {0, 20, 40, 40}, M_PI * 200},
        {"oval arcTo joins the pen",
         [](Painter& p) { p.moveTo(20, 20), p.arcTo(Toolkit::Rect(0, 0, 40, 40), 0, 90), p.closePath(); },
         {20, 20, 40, 40},
         M_PI * 100},
        {"tangent arcTo rounds the corner",
         [](Painter& p) {
             p.moveTo(0, 0), p.arcTo(40, 0, 40, 40, 10), p.lineTo(40, 40), p.lineTo(0, 40), p.closePath();
         },
         {0, 0, 40, 40},
         1600.0 - (1.0 - M_PI / 4.0) * 100.0},
    };
    for (const Case& c : cases) {
        Scene s(64, 64);
        c.build(s.painter);
        s.painter.fill();
        EXPECT_EQ(s.inkBounds(), c.expected) << c.name;
        EXPECT_NEAR(s.mass(), c.area, 0.01 * c.area + 1.0) << c.name;
        EXPECT_TRUE(s.painter.currentPath().isEmpty()) << c.name;
    }
}

TEST(PainterPathTest, DirectionsOutsideTheTableAddNothing) {
    Painter p;
    p.circle(5, 5, 0, 0);
    p.circle(5, 5, -1, 0);
    p.rect(0, 0, 4, 4, 2);
    p.oval(0, 0, 4, 4, -1);
    p.roundRect(0, 0, 4, 4, 1, 1, 7);
    p.roundRect(0, 0, 4, 4, -1, 1, 0); // a negative radius adds nothing either
    EXPECT_TRUE(p.currentPath().isEmpty());
    p.rect(0, 0, 4, 4, 1);
    EXPECT_FALSE(p.currentPath().isEmpty());
}

TEST(PainterPathTest, CounterClockwiseContourCutsAHoleUnderWinding) {
    Scene s(32, 32);
    s.painter.rect(0, 0, 32, 32, 0);
    s.painter.rect(8, 8, 16, 16, 1);
    s.painter.fill();
    EXPECT_EQ(s.alpha(16, 16), 0);
    EXPECT_EQ(s.alpha(4, 4), 255);
    s.bitmap.fillColor(0);
    s.painter.rect(0, 0, 32, 32, 0);
    s.painter.rect(8, 8, 16, 16, 0); // same direction: no hole
    s.painter.fill();
    EXPECT_EQ(s.alpha(16, 16), 255);
}

TEST(PainterPathTest, StyleIsPutBackAndConsumingFormsEmptyThePath) {
    Scene s(32, 32);
    Painter& p = s.painter;
    p.setStyle(1);
    p.rect(4, 4, 20, 20);
    p.fill();
    EXPECT_EQ(p.currentPaint().style, Toolkit::drawing::PaintStyle::Stroke);
    EXPECT_EQ(s.alpha(14, 14), 255); // filled although the style is stroke
    EXPECT_TRUE(p.currentPath().isEmpty());

    s.bitmap.fillColor(0);
    p.setStyle(0);
    p.setStrokeWidth(4);
    p.setColor(0xFF0000FFu);
    p.rect(8, 8, 16, 16);
    p.fillPreserve();
    EXPECT_FALSE(p.currentPath().isEmpty());
    p.setColor(0xFFFF0000u);
    p.stroke();
    EXPECT_TRUE(p.currentPath().isEmpty());
    EXPECT_EQ(s.bitmap.color(16, 16), 0xFF0000FFu); // filled blue
    EXPECT_EQ(s.bitmap.color(7, 16), 0xFFFF0000u);  // outlined red
    EXPECT_EQ(p.currentPaint().style, Toolkit::drawing::PaintStyle::Fill);

    p.rect(0, 0, 2, 2);
    p.drawPreserve();
    EXPECT_FALSE(p.currentPath().isEmpty());
    p.draw();
    EXPECT_TRUE(p.currentPath().isEmpty());
    p.rect(0, 0, 2, 2);
    p.strokePreserve();
    EXPECT_FALSE(p.currentPath().isEmpty());
}

TEST(PainterPathTest, FillTypeLastsOnePathAndUsesTheLowBits) {
    Scene s(32, 32);
    Painter& p = s.painter;
    p.setFillType(1);
    p.rect(0, 0, 32, 32);
    p.rect(8, 8, 16, 16);
    p.fill();
    EXPECT_EQ(s.alpha(16, 16), 0); // even-odd hole
    EXPECT_EQ(p.currentPath().fillType(), Toolkit::drawing::FillType::Winding);
    s.bitmap.fillColor(0);
    p.rect(0, 0, 32, 32);
    p.rect(8, 8, 16, 16);
    p.fill();
    EXPECT_EQ(s.alpha(16, 16), 255);

    p.setFillType(5);
    EXPECT_EQ(p.currentPath().fillType(), Toolkit::drawing::FillType::EvenOdd);
    p.setFillType(-1);
    EXPECT_EQ(p.currentPath().fillType(), Toolkit::drawing::FillType::InverseEvenOdd);
    p.rewindPath();
    EXPECT_EQ(p.currentPath().fillType(), Toolkit::drawing::FillType::Winding);
}

TEST(PainterPathTest, InverseFillPaintsOutside) {
    Scene s(32, 32);
    s.painter.setFillType(2);
    s.painter.rect(8, 8, 16, 16);
    s.painter.fill();
    EXPECT_EQ(s.alpha(16, 16), 0);
    EXPECT_EQ(s.alpha(2, 2), 255);
    EXPECT_NEAR(s.mass(), 1024.0 - 256.0, 0.5);
}

TEST(PainterPathTest, LineStartsItsOwnContourAndPathHelpersWork) {
    Painter p;
    p.moveTo(0, 0);
    p.lineTo(20, 20);
    p.line(0, 0, 10, 0);
    const auto& verbs = p.currentPath().verbs();
    ASSERT_EQ(verbs.size(), 4u);
    EXPECT_EQ(verbs[2], Verb::Move);
    EXPECT_EQ(verbs[3], Verb::Line);
    p.offsetPath(5, 7);
    EXPECT_EQ(p.currentPath().points().front().x, 5.0);
    EXPECT_EQ(p.currentPath().points().front().y, 7.0);
    p.rMoveTo(1, 1);
    EXPECT_EQ(p.currentPath().points().back().x, 16.0);
    p.reservePath(100);
    p.reservePath(-5);
    p.resetPath();
    EXPECT_TRUE(p.currentPath().isEmpty());
}

TEST(PainterPathTest, HairlineIsOneDevicePixelAtScaleTwoAndRotated) {
    for (float degrees : {0.0f, 90.0f}) {
        Scene s(40, 40, 2.0f);
        s.painter.setAntiAlias(false);
        s.painter.setStrokeWidth(0);
        s.painter.translate(10, 10);
        s.painter.rotate(degrees);
        s.painter.line(0, 0.25f, 8, 0.25f);
        s.painter.stroke();
        const Box b = s.inkBounds();
        const int thickness = degrees == 0.0f ? b.bottom - b.top : b.right - b.left;
        EXPECT_EQ(thickness, 1) << degrees;
        EXPECT_NEAR(s.mass(), 16.0, 1.0) << degrees;
    }
}

TEST(PainterPathTest, ClipToAPathConsumesItUnlessPreserved) {
    Scene s(32, 32);
    Painter& p = s.painter;
    p.save(1);
    p.circle(16, 16, 8);
    p.clip(1);
    EXPECT_TRUE(p.currentPath().isEmpty());
    p.rect(0, 0, 32, 32);
    p.fill();
    EXPECT_EQ(s.inkBounds(), (Box{8, 8, 24, 24}));
    EXPECT_NEAR(s.mass(), M_PI * 64, 0.02 * M_PI * 64);
    p.restore();

    s.bitmap.fillColor(0);
    p.circle(16, 16, 8);
    p.save(1);
    p.clipPreserve(0); // difference
    EXPECT_FALSE(p.currentPath().isEmpty());
    p.resetPath();
    p.rect(0, 0, 32, 32);
    p.fill();
    p.restore();
    EXPECT_EQ(s.alpha(16, 16), 0);
    EXPECT_EQ(s.alpha(2, 2), 255);
}

TEST(PainterPathTest, ClipOperationsOutsideTheTableChangeNothing) {
    Scene s(16, 16);
    Painter& p = s.painter;
    p.rect(0, 0, 2, 2);
    p.clip(5);
    EXPECT_FALSE(p.currentPath().isEmpty()); // not consumed either
    p.clipPreserve(-1);
    p.clipRect(0, 0, 2, 2, 2);
    p.clipRecti(0, 0, 2, 2, 7);
    Toolkit::Region r;
    r.addRect(0, 0, 2, 2);
    p.clipRegion(r, 3);
    p.resetPath();
    p.rect(0, 0, 16, 16);
    p.fill();
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 16, 16}));
}

TEST(PainterPathTest, RectanglesClipThroughTheMatrixRegionsDoNot) {
    struct Case {
        const char* name;
        void (*clip)(Painter&);
        Box expected;
    } const cases[] = {
        {"clipRect", [](Painter& p) { p.clipRect(0, 0, 10, 10, 1); }, {0, 0, 20, 20}},
        {"clipRecti", [](Painter& p) { p.setStrokeWidth(2), p.clipRecti(0, 0, 10, 10, 1); }, {2, 2, 18, 18}},
        {"clipRegion",
         [](Painter& p) {
             Toolkit::Region r;
             r.addRect(0, 0, 10, 10);
             p.clipRegion(r, 1);
         },
         {0, 0, 10, 10}},
        {"clipRegion of two pieces",
         [](Painter& p) {
             Toolkit::Region r;
             r.addRect(0, 0, 4, 4);
             r.addRect(30, 30, 6, 6);
             p.clipRegion(r, 1);
         },
         {0, 0, 36, 36}},
        {"clipRegion difference",
         [](Painter& p) {
             Toolkit::Region r;
             r.addRect(0, 0, 30, 40);
             p.clipRegion(r, 0);
         },
         {30, 0, 40, 40}},
    };
    for (const Case& c : cases) {
        Scene s(40, 40, 2.0f);
        c.clip(s.painter);
        s.painter.rect(0, 0, 20, 20);
        s.painter.fill();
        EXPECT_EQ(s.inkBounds(), c.expected) << c.name;
    }
}

TEST(PainterPathTest, RegionClipIgnoresTheMatrixAfterTransforms) {
    Scene s(40, 40);
    s.painter.translate(20, 20);
    s.painter.scale(3, 3);
    Toolkit::Region r;
    r.addRect(5, 5, 10, 10);
    s.painter.clipRegion(r, 1);
    s.painter.resetMatrix();
    s.painter.rect(0, 0, 40, 40);
    s.painter.fill();
    EXPECT_EQ(s.inkBounds(), (Box{5, 5, 15, 15}));
}

} // namespace
} // namespace painter_path_test
} // namespace painter_test
