// Knob-style partial arcs: only the swept part of the ellipse is inked, with no chord back to the
// start and no line from an earlier pen position.

#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace painter_test {
namespace painter_arc_test {
namespace {

using Toolkit::Painter;
using Verb = Toolkit::graphics::Path::Verb;

// The knob's track: a circle of radius 24 around (32, 32) in a 64 x 64 bitmap, stroked 4 wide.
constexpr double kCentre = 32.0;
constexpr double kRadius = 24.0;

// Alpha on the track's centre line at an angle in degrees (0 at 3 o'clock, clockwise on screen).
int trackAlpha(const Scene& s, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return s.alpha(static_cast<int>(kCentre + kRadius * std::cos(a)),
                   static_cast<int>(kCentre + kRadius * std::sin(a)));
}

void strokeKnobArc(Scene& s, float sweep) {
    s.painter.setStrokeWidth(4);
    s.painter.arc(8, 8, 48, 48, 135, sweep);
    s.painter.stroke();
}

TEST(PainterArcTest, KnobArcInksOnlyItsSweep) {
    // Probes sit on the track's centre line (2 px from either edge of the stroke, so inked probes
    // are fully covered, alpha >= 250) or at least 8 px along the track from the arc's butt ends
    // (alpha exactly 0).
    struct Case {
        float sweep;
        double inked[3];
        double blank[3];
    } const cases[] = {
        {270.0f * 0.5f, {150, 200, 255}, {290, 0, 90}}, // ends at 12 o'clock
        {270.0f * 0.25f, {145, 170, 190}, {225, 270, 45}},
        {270.0f, {150, 270, 390}, {90, 75, 105}}, // the full track leaves the bottom gap
        {-90.0f, {125, 90, 55}, {155, 200, 270}}, // a negative sweep runs anticlockwise
    };
    for (const Case& c : cases) {
        Scene s(64, 64);
        strokeKnobArc(s, c.sweep);
        for (double a : c.inked)
            EXPECT_GE(trackAlpha(s, a), 250) << "sweep " << c.sweep << " at " << a;
        for (double a : c.blank)
            EXPECT_EQ(trackAlpha(s, a), 0) << "sweep " << c.sweep << " at " << a;
        EXPECT_EQ(s.alpha(32, 32), 0) << c.sweep; // no chord or fill through the centre
    }
}

TEST(PainterArcTest, ArcStartsItsOwnOpenContour) {
    Painter p;
    p.moveTo(0, 0);
    p.lineTo(4, 0);
    p.arc(8, 8, 48, 48, 135, 135);
    const auto& verbs = p.currentPath().verbs();
    const auto& points = p.currentPath().points();
    ASSERT_GE(verbs.size(), 4u);
    EXPECT_EQ(verbs[2], Verb::Move); // a move, not a line from (4, 0)
    EXPECT_NE(verbs.back(), Verb::Close);
    const double r = kRadius / std::numbers::sqrt2;
    EXPECT_NEAR(points[2].x, kCentre - r, 1e-4);
    EXPECT_NEAR(points[2].y, kCentre + r, 1e-4);
    EXPECT_NEAR(points.back().x, kCentre, 1e-4); // 135 + 135 = 270 degrees: 12 o'clock
    EXPECT_NEAR(points.back().y, kCentre - kRadius, 1e-4);
}

TEST(PainterArcTest, StrokedArcAfterAPenMoveDrawsNoJoiningLine) {
    Scene s(64, 64);
    s.painter.moveTo(60, 60);
    strokeKnobArc(s, 90.0f);
    // The segment from (60, 60) to the arc's start at about (15, 49) would cross (40, 55).
    EXPECT_EQ(s.alpha(40, 55), 0);
    EXPECT_EQ(s.alpha(56, 58), 0);
    EXPECT_GE(trackAlpha(s, 180), 250);
}

TEST(PainterArcTest, SweepOfAFullTurnOrMoreIsTheWholeOval) {
    // An end angle passed where the sweep belongs (135 + 270 = 405) closes the track's gap.
    for (float sweep : {360.0f, 405.0f, -500.0f}) {
        Scene s(64, 64);
        strokeKnobArc(s, sweep);
        for (double a : {0.0, 45.0, 90.0, 180.0, 270.0})
            EXPECT_GE(trackAlpha(s, a), 250) << "sweep " << sweep << " at " << a;
    }
}

TEST(PainterArcTest, ZeroSweepAddsNothing) {
    Painter p;
    p.arc(8, 8, 48, 48, 135, 0);
    EXPECT_TRUE(p.currentPath().isEmpty());
}

} // namespace
} // namespace painter_arc_test
} // namespace painter_test
