#include "toolkit_multiwindow/graphics/PathEffect.h"
#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace path_effect_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;

namespace {

// Lengths of the open pieces of a dashed path (lines only).
std::vector<double> runLengths(const Path& p) {
    std::vector<double> runs;
    size_t i = 0;
    Point last{};
    for (Path::Verb v : p.verbs()) {
        if (v == Path::Verb::Move) {
            runs.push_back(0.0);
            last = p.points()[i++];
        } else if (v == Path::Verb::Line) {
            runs.back() += std::hypot(p.points()[i].x - last.x, p.points()[i].y - last.y);
            last = p.points()[i++];
        }
    }
    return runs;
}

struct DashCase {
    double on, off, phase;
    std::vector<double> runs; // along a line of length 50
};

const DashCase kDashCases[] = {
    {10, 5, 0, {10, 10, 10, 5}},
    {10, 5, 3, {7, 10, 10, 8}},
    {10, 5, -3, {10, 10, 10, 2}}, // a negative phase counts back: it starts 3 before the end of "off"
    {10, 5, 33, {7, 10, 10, 8}},  // phases wrap around the pattern length
    {0, 5, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(PathEffectTest, DashRunLengths) {
    Path line;
    line.moveTo(0, 0);
    line.lineTo(50, 0);
    for (const DashCase& c : kDashCases) {
        const auto dash = PathEffect::dash(c.on, c.off, c.phase);
        ASSERT_TRUE(dash.has_value());
        const std::vector<double> runs = runLengths(dash->apply(line, 0.1));
        ASSERT_EQ(runs.size(), c.runs.size()) << c.on << "/" << c.off << " phase " << c.phase;
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_NEAR(runs[i], c.runs[i], 1e-9) << "run " << i << " phase " << c.phase;
    }
}

TEST(PathEffectTest, RejectedIntervalsGiveNoEffect) {
    EXPECT_FALSE(PathEffect::dash(0, 0, 0).has_value());
    EXPECT_FALSE(PathEffect::dash(-1, 5, 0).has_value());
    EXPECT_FALSE(PathEffect::dash(std::nan(""), 5, 0).has_value());
    EXPECT_FALSE(PathEffect::corner(0).has_value());
}

TEST(PathEffectTest, DrawnDashesMatchTheirRunLengths) {
    PixelTarget t(60, 10);
    Canvas canvas(t.data(), 60, 10, t.rowBytes());
    Paint p;
    p.style = Toolkit::drawing::PaintStyle::Stroke;
    p.strokeWidth = 4;
    p.pathEffects.push_back(*PathEffect::dash(10, 5, 0));
    Path line;
    line.moveTo(0, 5);
    line.lineTo(50, 5);
    canvas.drawPath(line, p);
    // Row 5: ink on [0, 10), [15, 25), [30, 40), [45, 50).
    for (int x = 0; x < 55; ++x) {
        const bool inDash = x < 50 && (x % 15) < 10;
        EXPECT_EQ(t.at(x, 5)[3], inDash ? 255 : 0) << "x " << x;
    }
}

TEST(PathEffectTest, CornersAreRoundedBeforeDashing) {
    // A square rounded with radius 10, then dashed: no dash may reach the sharp corner.
    Path square;
    square.addRect({0, 0, 40, 40});
    const Path rounded = PathEffect::corner(10)->apply(square, 0.1);
    const Path dashed = PathEffect::dash(3, 1, 0)->apply(rounded, 0.05);
    ASSERT_FALSE(dashed.isEmpty());
    double nearest = 1e9;
    for (const Point& pt : dashed.points())
        nearest = std::min(nearest, std::hypot(pt.x, pt.y));
    // The quadratic through the corner passes sqrt(2) * 10 / 4 ~ 3.5 away from it.
    EXPECT_GT(nearest, 3.0);
    // Dashing first and rounding afterwards leaves dashes along the straight sides reaching it.
    const Path other = PathEffect::corner(10)->apply(PathEffect::dash(3, 1, 0)->apply(square, 0.05), 0.1);
    double nearestOther = 1e9;
    for (const Point& pt : other.points())
        nearestOther = std::min(nearestOther, std::hypot(pt.x, pt.y));
    EXPECT_LT(nearestOther, 1.6);
}

} // namespace

} // namespace path_effect_test
