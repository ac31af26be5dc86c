#include "toolkit_multiwindow/graphics/Path.h"
#include "toolkit_multiwindow/graphics/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace path_test {

using namespace Toolkit::graphics;
using Toolkit::drawing::FillType;
using Toolkit::drawing::PathDirection;

namespace {

constexpr double kTolerance = 1e-9;

TEST(PathTest, SegmentAfterCloseStartsAtTheContourStart) {
    Path p;
    p.moveTo(1, 2);
    p.lineTo(5, 2);
    p.close();
    p.lineTo(7, 7);
    ASSERT_EQ(p.verbs().size(), 5u);
    EXPECT_EQ(p.verbs()[3], Path::Verb::Move);
    EXPECT_DOUBLE_EQ(p.points()[2].x, 1.0);
    EXPECT_DOUBLE_EQ(p.points()[2].y, 2.0);
}

TEST(PathTest, TangentArcTouchesBothLines) {
    Path p;
    p.moveTo(0, 0);
    p.arcTo(10, 0, 10, 10, 5);
    // The arc leaves the first line at (5, 0) and meets the second at (10, 5).
    ASSERT_EQ(p.verbs().back(), Path::Verb::Cubic);
    const auto& pts = p.points();
    const Point a = pts[pts.size() - 4], c1 = pts[pts.size() - 3], c2 = pts[pts.size() - 2], b = pts.back();
    EXPECT_NEAR(a.x, 5.0, kTolerance);
    EXPECT_NEAR(a.y, 0.0, kTolerance);
    EXPECT_NEAR(b.x, 10.0, kTolerance);
    EXPECT_NEAR(b.y, 5.0, kTolerance);
    EXPECT_NEAR(c1.y, 0.0, kTolerance);  // tangent to the first line
    EXPECT_NEAR(c2.x, 10.0, kTolerance); // tangent to the second line
    // The cubic's midpoint lies on the circle of radius 5 around (5, 5) (cubic arcs: 3e-4 error).
    const double mx = (a.x + 3 * c1.x + 3 * c2.x + b.x) / 8, my = (a.y + 3 * c1.y + 3 * c2.y + b.y) / 8;
    EXPECT_NEAR(std::hypot(mx - 5, my - 5), 5.0, 5e-3);
}

TEST(PathTest, ParallelTangentArcIsALine) {
    Path p;
    p.moveTo(0, 0);
    p.arcTo(10, 0, 20, 0, 5);
    EXPECT_EQ(p.verbs().back(), Path::Verb::Line);
}

TEST(PathTest, ShapesFollowDirectionAndStart) {
    Path cw, ccw;
    cw.addRect({0, 0, 10, 20}, PathDirection::CW);
    ccw.addRect({0, 0, 10, 20}, PathDirection::CCW);
    EXPECT_DOUBLE_EQ(cw.points()[1].x, 10.0);
    EXPECT_DOUBLE_EQ(ccw.points()[1].y, 20.0);
    Path oval;
    oval.addOval({0, 0, 10, 20});
    EXPECT_NEAR(oval.points()[0].x, 5.0, kTolerance); // default start: top middle
    EXPECT_NEAR(oval.points()[0].y, 0.0, kTolerance);
    Path circle;
    circle.addCircle(5, 5, 0);
    EXPECT_TRUE(circle.isEmpty());
    Path rr;
    rr.addRoundRect({0, 0, 10, 10}, -1, 2);
    EXPECT_TRUE(rr.isEmpty());
    rr.addRoundRect({0, 0, 10, 10}, 8, 8); // radii scaled to 5 so they fit
    const Bounds b = rr.bounds();
    EXPECT_NEAR(b.right, 10.0, kTolerance);
    EXPECT_NEAR(b.bottom, 10.0, kTolerance);
}

// Rectangle corners in order from the start corner (taken modulo 4), either way round.
TEST(PathTest, RectangleCornersFollowStartAndDirection) {
    const Point corners[4] = {{0, 0}, {10, 0}, {10, 20}, {0, 20}}; // clockwise from top left
    for (const PathDirection dir : {PathDirection::CW, PathDirection::CCW})
        for (const int start : {0, 1, 2, 3, 4, 7, -1}) {
            Path p;
            p.moveTo(50, 50); // an open contour before it stays as it is
            p.addRect({0, 0, 10, 20}, dir, start);
            ASSERT_EQ(p.points().size(), 5u);
            ASSERT_EQ(p.verbs().size(), 6u);
            EXPECT_EQ(p.verbs()[1], Path::Verb::Move);
            EXPECT_EQ(p.verbs()[5], Path::Verb::Close);
            const int step = dir == PathDirection::CW ? 1 : 3;
            for (int k = 0; k < 4; ++k) {
                const Point& want = corners[(start + k * step) & 3];
                EXPECT_EQ(p.points()[1 + k].x, want.x) << "start " << start << " corner " << k;
                EXPECT_EQ(p.points()[1 + k].y, want.y) << "start " << start << " corner " << k;
            }
            p.lineTo(5, 5); // a segment after the close starts at the rectangle's first corner
            EXPECT_EQ(p.points()[5].x, corners[start & 3].x);
            EXPECT_EQ(p.points()[5].y, corners[start & 3].y);
        }
}

TEST(PathTest, OvalArcJoinsTheCurrentPointWithALine) {
    Path p;
    p.moveTo(0, 0);
    p.arcTo({10, 10, 30, 30}, 0, 90);
    EXPECT_EQ(p.verbs()[1], Path::Verb::Line);
    EXPECT_NEAR(p.points()[1].x, 30.0, kTolerance);
    EXPECT_NEAR(p.points()[1].y, 20.0, kTolerance);
    EXPECT_NEAR(p.points().back().x, 20.0, kTolerance);
    EXPECT_NEAR(p.points().back().y, 30.0, kTolerance);
}

TEST(PathTest, NonFinitePointsAreDetected) {
    Path p;
    p.moveTo(0, 0);
    EXPECT_TRUE(p.isFinite());
    p.lineTo(std::numeric_limits<double>::infinity(), 1);
    EXPECT_FALSE(p.isFinite());
}

TEST(PathTest, ResetReturnsToWinding) {
    Path p;
    p.setFillType(FillType::InverseEvenOdd);
    EXPECT_TRUE(p.isInverseFill());
    p.rewind();
    EXPECT_EQ(p.fillType(), FillType::Winding);
}

TEST(MatrixTest, SingularAndNonFiniteAreNotInvertible) {
    EXPECT_TRUE(Matrix::scaling(2, 3).isInvertible());
    EXPECT_FALSE(Matrix::scaling(0, 3).isInvertible());
    EXPECT_FALSE(Matrix::scaling(std::nan(""), 1).isInvertible());
    Matrix m = Matrix::translation(3, 4) * Matrix::rotation(30) * Matrix::scaling(2, 0.5);
    Matrix inv;
    ASSERT_TRUE(m.invert(inv));
    double x = 7, y = -2;
    m.map(x, y);
    inv.map(x, y);
    EXPECT_NEAR(x, 7, kTolerance);
    EXPECT_NEAR(y, -2, kTolerance);
}

} // namespace

} // namespace path_test
