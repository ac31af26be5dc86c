#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace canvas_path_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;
using Toolkit::drawing::ClipOp;
using Toolkit::drawing::FillType;
using Toolkit::drawing::PaintStyle;
using Toolkit::drawing::PathDirection;

namespace {

Paint opaque() {
    Paint p;
    p.color = 0xff000000u;
    return p;
}

struct FillCase {
    const char* name;
    PathDirection innerDirection;
    FillType type;
    bool holeFilled;    // pixel in the inner square
    bool outsideFilled; // pixel outside both squares
};

const FillCase kFillCases[] = {
    {"windingSameDirection", PathDirection::CW, FillType::Winding, true, false},
    {"windingOppositeDirection", PathDirection::CCW, FillType::Winding, false, false},
    {"evenOdd", PathDirection::CW, FillType::EvenOdd, false, false},
    {"inverseWinding", PathDirection::CW, FillType::InverseWinding, false, true},
    {"inverseWindingHole", PathDirection::CCW, FillType::InverseWinding, true, true},
    {"inverseEvenOdd", PathDirection::CW, FillType::InverseEvenOdd, true, true},
};

TEST(CanvasPathTest, FillTypesAndHolesByDirection) {
    for (const FillCase& c : kFillCases) {
        PixelTarget t(40, 40);
        Canvas canvas(t.data(), 40, 40, t.rowBytes());
        Path p;
        p.addRect({5, 5, 35, 35}, PathDirection::CW);
        p.addRect({15, 15, 25, 25}, c.innerDirection);
        p.setFillType(c.type);
        canvas.drawPath(p, opaque());
        EXPECT_EQ(t.at(20, 20)[3], c.holeFilled ? 255 : 0) << c.name;
        EXPECT_EQ(t.at(10, 10)[3], c.outsideFilled ? 0 : 255) << c.name << " ring";
        EXPECT_EQ(t.at(1, 1)[3], c.outsideFilled ? 255 : 0) << c.name << " outside";
    }
}

TEST(CanvasPathTest, HairlineIsOneDevicePixelAtScaleTwo) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    canvas.scale(2, 2);
    Paint p = opaque();
    p.style = PaintStyle::Stroke;
    Path line;
    line.moveTo(2, 5.25); // device row 10
    line.lineTo(18, 5.25);
    canvas.drawPath(line, p);
    const auto box = t.inkBounds();
    EXPECT_EQ(box.bottom - box.top, 1);
    EXPECT_EQ(box.top, 10);
    EXPECT_NEAR(t.mass(), 32.0, 1.0); // 32 device pixels long, one wide
}

TEST(CanvasPathTest, HairlineStaysOnePixelWideWhenRotated) {
    PixelTarget t(64, 64);
    Canvas canvas(t.data(), 64, 64, t.rowBytes());
    canvas.translate(32, 32);
    canvas.rotate(30);
    canvas.scale(3, 3);
    Paint p = opaque();
    p.style = PaintStyle::Stroke;
    Path line;
    line.moveTo(-8, 0);
    line.lineTo(8, 0);
    canvas.drawPath(line, p);
    // Ink per unit of length is one pixel: mass / device length within 10%.
    const double length = 16 * 3;
    EXPECT_NEAR(t.mass() / length, 1.0, 0.1);
}

TEST(CanvasPathTest, StrokeWidthFollowsTheMatrix) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    canvas.scale(2, 2);
    Paint p = opaque();
    p.style = PaintStyle::Stroke;
    p.strokeWidth = 2;
    Path line;
    line.moveTo(2, 10);
    line.lineTo(18, 10);
    canvas.drawPath(line, p);
    const auto box = t.inkBounds();
    EXPECT_EQ(box.bottom - box.top, 4);
}

TEST(CanvasPathTest, SingularMatrixOrNonFinitePointDrawsNothingAndLeavesTheCanvasWorking) {
    PixelTarget t(20, 20);
    Canvas canvas(t.data(), 20, 20, t.rowBytes());
    Path square;
    square.addRect({2, 2, 18, 18});
    canvas.save();
    canvas.scale(0, 1);
    canvas.drawPath(square, opaque());
    canvas.restore();
    canvas.save();
    canvas.scale(std::numeric_limits<double>::infinity(), 1);
    canvas.drawPath(square, opaque());
    canvas.restore();
    Path bad;
    bad.moveTo(1, 1);
    bad.lineTo(std::nan(""), 5);
    bad.lineTo(5, 5);
    canvas.drawPath(bad, opaque());
    canvas.flush();
    EXPECT_EQ(t.mass(), 0.0);
    canvas.drawPath(square, opaque());
    canvas.flush();
    EXPECT_EQ(t.at(10, 10)[3], 255);
}

// A rectangle fill with a corner at infinity or NaN draws nothing, like any non-finite path.
TEST(CanvasPathTest, NonFiniteRectangleDrawsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const Bounds boxes[] = {{2, 2, inf, 18}, {-inf, 2, 18, 18}, {2, 2, 18, inf}, {2, std::nan(""), 18, 18}};
    for (const Bounds& box : boxes) {
        PixelTarget t(20, 20);
        Canvas canvas(t.data(), 20, 20, t.rowBytes());
        Path rectangle;
        rectangle.addRect(box);
        canvas.drawPath(rectangle, opaque());
        canvas.flush();
        EXPECT_EQ(t.mass(), 0.0) << box.left << " " << box.top << " " << box.right << " " << box.bottom;
    }
}

// Every way of changing the matrix moves the next fill, also right after a fill with the old one.
TEST(CanvasPathTest, FillFollowsEveryMatrixChange) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    Path square;
    square.addRect({0, 0, 4, 4});
    const struct {
        const char* name;
        void (*change)(Canvas&);
        int x, y; // a pixel the square covers afterwards
    } steps[] = {
        {"none", [](Canvas&) {}, 1, 1},
        {"translate", [](Canvas& c) { c.translate(10, 0); }, 11, 1},
        {"save and scale", [](Canvas& c) { c.save(), c.scale(2, 2); }, 17, 7},
        {"restore", [](Canvas& c) { c.restore(); }, 11, 1},
        {"concat", [](Canvas& c) { c.concat(Matrix::translation(0, 20)); }, 11, 21},
        {"setMatrix", [](Canvas& c) { c.setMatrix(Matrix::translation(30, 30)); }, 31, 31},
        {"rotate", [](Canvas& c) { c.rotate(90); }, 28, 31},
        {"resetMatrix", [](Canvas& c) { c.resetMatrix(); }, 1, 1},
    };
    for (const auto& step : steps) {
        t.fill(0, 0, 0, 0);
        step.change(canvas);
        canvas.drawPath(square, opaque());
        canvas.flush();
        EXPECT_EQ(t.at(step.x, step.y)[3], 255) << step.name;
        EXPECT_NEAR(t.mass(), step.name == std::string("save and scale") ? 64.0 : 16.0, 0.5) << step.name;
    }
}

TEST(CanvasPathTest, ExtremeValuesNeverStopLaterDrawing) {
    // Cairo's errors stick to its context; none of these may reach it.
    PixelTarget t(20, 20);
    Canvas canvas(t.data(), 20, 20, t.rowBytes());
    Paint fill = opaque();
    canvas.drawRect({-1e30, -1e30, 1e30, 1e30}, fill);
    Paint wide = opaque();
    wide.style = PaintStyle::Stroke;
    wide.strokeWidth = 1e30;
    canvas.drawRect({0, 0, 5, 5}, wide);
    wide.strokeWidth = std::nan("");
    canvas.drawRect({0, 0, 5, 5}, wide);
    wide.strokeWidth = 2;
    wide.strokeMiter = std::numeric_limits<double>::infinity();
    canvas.drawRect({0, 0, 5, 5}, wide);
    canvas.scale(1e-300, 1e-300);
    canvas.drawRect({0, 0, 1e300, 1e300}, fill);
    canvas.resetMatrix();
    canvas.clipRect({0, 0, std::nan(""), 5}, ClipOp::Difference, true);
    t.fill(0, 0, 0, 0);
    canvas.drawRect({2, 2, 8, 8}, fill);
    canvas.flush();
    EXPECT_EQ(t.at(5, 5)[3], 255);
    EXPECT_NEAR(t.mass(), 36.0, 0.01);
}

TEST(CanvasPathTest, StrokeAndFillCoversTheUnionOnce) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    Paint p;
    p.color = 0x80000000u;
    p.style = PaintStyle::StrokeAndFill;
    p.strokeWidth = 4;
    Path square;
    square.addRect({10, 10, 30, 30});
    canvas.drawPath(square, p);
    // Inside, on the outline (where fill and stroke overlap) and on the outer stroke: one coat.
    for (auto [x, y] : {std::pair{20, 20}, std::pair{10, 20}, std::pair{8, 20}})
        EXPECT_NEAR(t.at(x, y)[3], 128, 1) << x << "," << y;
    EXPECT_EQ(t.at(7, 20)[3], 0);
}

TEST(CanvasClipTest, DifferenceRemovesTheShape) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    canvas.clipRect({10, 10, 30, 30}, ClipOp::Difference, false);
    Path all;
    all.addRect({0, 0, 40, 40});
    canvas.drawPath(all, opaque());
    EXPECT_EQ(t.at(20, 20)[3], 0);
    EXPECT_EQ(t.at(5, 5)[3], 255);
    EXPECT_NEAR(t.mass(), 1600.0 - 400.0, 0.5);
}

TEST(CanvasClipTest, RegionIsNotTransformedButRectIs) {
    for (bool region : {false, true}) {
        PixelTarget t(40, 40);
        Canvas canvas(t.data(), 40, 40, t.rowBytes());
        canvas.scale(2, 2);
        if (region)
            canvas.clipDeviceRects({{0, 0, 10, 10}}, ClipOp::Intersect);
        else
            canvas.clipRect({0, 0, 10, 10}, ClipOp::Intersect, true);
        Path all;
        all.addRect({0, 0, 40, 40});
        canvas.drawPath(all, opaque());
        const auto box = t.inkBounds();
        const int expected = region ? 10 : 20;
        EXPECT_EQ(box.right, expected) << (region ? "region" : "rect");
        EXPECT_EQ(box.bottom, expected) << (region ? "region" : "rect");
    }
}

TEST(CanvasClipTest, RestoreDropsTheClipAndInverseClipKeepsTheOutside) {
    PixelTarget t(40, 40);
    Canvas canvas(t.data(), 40, 40, t.rowBytes());
    canvas.save();
    Path circle;
    circle.addCircle(20, 20, 10);
    circle.setFillType(FillType::InverseWinding);
    canvas.clipPath(circle, ClipOp::Intersect, true);
    Path all;
    all.addRect({0, 0, 40, 40});
    canvas.drawPath(all, opaque());
    EXPECT_EQ(t.at(20, 20)[3], 0);
    EXPECT_EQ(t.at(2, 2)[3], 255);
    canvas.restore();
    canvas.drawPath(all, opaque());
    EXPECT_EQ(t.at(20, 20)[3], 255);
}

TEST(CanvasClipTest, OutOfTableOperationChangesNothing) {
    PixelTarget t(20, 20);
    Canvas canvas(t.data(), 20, 20, t.rowBytes());
    canvas.clipRect({0, 0, 2, 2}, static_cast<ClipOp>(7), false);
    Path all;
    all.addRect({0, 0, 20, 20});
    canvas.drawPath(all, opaque());
    EXPECT_NEAR(t.mass(), 400.0, 0.01);
}

} // namespace

} // namespace canvas_path_test
