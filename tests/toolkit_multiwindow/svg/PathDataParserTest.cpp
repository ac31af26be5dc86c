#include "toolkit_multiwindow/svg/PathDataParser.h"
#include "toolkit_multiwindow/svg/PathBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace path_data_parser_test {

namespace {

using Toolkit::svg::NSVGpath;
using Toolkit::svg::PathBuilder;
using Toolkit::svg::PathDataParser;
using Toolkit::svg::Transform;

std::vector<NSVGpath> parsePath(const std::string& d, std::size_t budget = 1u << 20) {
    PathBuilder b(budget);
    PathDataParser::parse(d, b);
    std::array<float, 4> local{};
    return b.finish(Transform::identity(), local);
}

struct Pt {
    double x, y;
};

Pt cubicAt(const NSVGpath& p, int segment, double t) {
    const float* q = p.pts.data() + segment * 6;
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * q[0] + b * q[2] + c * q[4] + d * q[6], a * q[1] + b * q[3] + c * q[5] + d * q[7]};
}

int segments(const NSVGpath& p) {
    return (p.npts() - 1) / 3;
}

// The on-curve points of each subpath (start, then every segment's end).
std::vector<std::vector<Pt>> anchors(const std::vector<NSVGpath>& paths) {
    std::vector<std::vector<Pt>> out;
    for (const auto& p : paths) {
        std::vector<Pt> a;
        for (int i = 0; i < p.npts(); i += 3)
            a.push_back({p.pts[2 * i], p.pts[2 * i + 1]});
        out.push_back(a);
    }
    return out;
}

struct PathCase {
    const char* d;
    std::vector<std::vector<Pt>> anchors;
    std::vector<bool> closed;
};

TEST(PathDataParserTest, CommandsAndTheirAnchors) {
    const PathCase cases[] = {
        {"M1 2 L3 4", {{{1, 2}, {3, 4}}}, {false}},
        {"m1 2 l3 4", {{{1, 2}, {4, 6}}}, {false}},
        {"M0 0 H10 V5 h-2 v-1", {{{0, 0}, {10, 0}, {10, 5}, {8, 5}, {8, 4}}}, {false}},
        {"M0 0 10 0 10 10z", {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, {true}},
        {"m1 1 2 0 0 2", {{{1, 1}, {3, 1}, {3, 3}}}, {false}},
        {"M0,0L10,0Z M20,0 L30,0", {{{0, 0}, {10, 0}, {0, 0}}, {{20, 0}, {30, 0}}}, {true, false}},
        // After a close the next command starts from the subpath's start.
        {"M5 5 L10 5 z l0 5", {{{5, 5}, {10, 5}, {5, 5}}, {{5, 5}, {5, 10}}}, {true, false}},
        {"M0 0C1 2 3 4 5 6S9 10 11 12", {{{0, 0}, {5, 6}, {11, 12}}}, {false}},
        {"M0 0Q5 5 10 0T20 0", {{{0, 0}, {10, 0}, {20, 0}}}, {false}},
        {"M1.5.5.5-1e1", {{{1.5, 0.5}, {0.5, -10}}}, {false}},
        // Drawn up to the first error.
        {"M0 0 L10 0 L20 x L30 0", {{{0, 0}, {10, 0}}}, {false}},
        {"L10 0 M0 0 L5 5", {}, {}},
        {"M0 0 L10 0 Z 5 5", {{{0, 0}, {10, 0}, {0, 0}}}, {true}},
        {"M0 0 L1e39 0 L5 5", {}, {}},
        {"M0 0", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        const auto paths = parsePath(c.d);
        const auto got = anchors(paths);
        ASSERT_EQ(got.size(), c.anchors.size()) << c.d;
        for (size_t s = 0; s < got.size(); ++s) {
            ASSERT_EQ(got[s].size(), c.anchors[s].size()) << c.d << " subpath " << s;
            EXPECT_EQ(paths[s].closed, c.closed[s]) << c.d;
            for (size_t i = 0; i < got[s].size(); ++i) {
                EXPECT_NEAR(got[s][i].x, c.anchors[s][i].x, 1e-5) << c.d << " point " << i;
                EXPECT_NEAR(got[s][i].y, c.anchors[s][i].y, 1e-5) << c.d << " point " << i;
            }
        }
    }
}

TEST(PathDataParserTest, LinesAndQuadraticsBecomeExactCubics) {
    const auto line = parsePath("M0 0 L9 3");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].pts, (std::vector<float>{0, 0, 3, 1, 6, 2, 9, 3}));
    // Quadratic (0,0) (6,6) (12,0): cubic handles at 2/3 towards the control point.
    const auto quad = parsePath("M0 0 Q6 6 12 0");
    ASSERT_EQ(quad.size(), 1u);
    EXPECT_EQ(quad[0].pts, (std::vector<float>{0, 0, 4, 4, 8, 4, 12, 0}));
    // The smooth cubic reflects the previous second handle.
    const auto smooth = parsePath("M0 0 C0 1 2 1 2 0 S4 -1 4 0");
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_FLOAT_EQ(smooth[0].pts[8], 2.0f);
    EXPECT_FLOAT_EQ(smooth[0].pts[9], -1.0f);
}

struct ArcCase {
    const char* d;
    double cx, cy, rx, ry, phiDegrees;
    int segments;
    Pt end;
    Pt mid; // the on-curve point halfway through, as a check of the direction
};

TEST(PathDataParserTest, ArcsLieOnTheirEllipseAndEndExactly) {
    const ArcCase cases[] = {
        {"M0 0 A10 10 0 0 1 20 0", 10, 0, 10, 10, 0, 2, {20, 0}, {10, -10}},
        {"M0 0 A10 10 0 0 0 20 0", 10, 0, 10, 10, 0, 2, {20, 0}, {10, 10}},
        {"M0 0 A5 5 0 0 1 20 0", 10, 0, 10, 10, 0, 2, {20, 0}, {10, -10}}, // radii grown to fit
        {"M0 0 A10 10 0 1 1 10 10",
         10,
         0,
         10,
         10,
         0,
         3,
         {10, 10},
         {10 + 10 * std::cos(1.75 * std::numbers::pi), 10 * std::sin(1.75 * std::numbers::pi)}},
        {"M0 0 A20 10 90 0 1 0 40", 0, 20, 20, 10, 90, 2, {0, 40}, {10, 20}},
        {"M0 0a5 5 0 0110 0", 5, 0, 5, 5, 0, 2, {10, 0}, {5, -5}},            // compact flags
        {"M3 4 A-10 -10 0 0 1 23 4", 13, 4, 10, 10, 0, 2, {23, 4}, {13, -6}}, // negative radii taken absolute
    };
    for (const auto& c : cases) {
        const auto paths = parsePath(c.d);
        ASSERT_EQ(paths.size(), 1u) << c.d;
        const NSVGpath& p = paths[0];
        ASSERT_EQ(segments(p), c.segments) << c.d;
        // The last point is the one asked for, bit for bit.
        EXPECT_EQ(p.pts[p.pts.size() - 2], float(c.end.x)) << c.d;
        EXPECT_EQ(p.pts[p.pts.size() - 1], float(c.end.y)) << c.d;
        // Every sample within the cubic approximation's error (2.7e-4 of the radius) of the
        // double-precision ellipse.
        const double phi = c.phiDegrees * std::numbers::pi / 180.0;
        for (int s = 0; s < segments(p); ++s) {
            for (double t = 0.0; t <= 1.0; t += 0.125) {
                const Pt q = cubicAt(p, s, t);
                const double dx = q.x - c.cx, dy = q.y - c.cy;
                const double u = (dx * std::cos(phi) + dy * std::sin(phi)) / c.rx;
                const double v = (-dx * std::sin(phi) + dy * std::cos(phi)) / c.ry;
                EXPECT_NEAR(std::sqrt(u * u + v * v), 1.0, 3e-4) << c.d << " segment " << s << " t " << t;
            }
        }
        const Pt mid =
            segments(p) % 2 == 0 ? cubicAt(p, segments(p) / 2, 0.0) : cubicAt(p, segments(p) / 2, 0.5);
        EXPECT_NEAR(mid.x, c.mid.x, 1e-2) << c.d;
        EXPECT_NEAR(mid.y, c.mid.y, 1e-2) << c.d;
    }
}

TEST(PathDataParserTest, DegenerateArcs) {
    // Zero radius: a straight line. Same end point: nothing.
    const auto line = parsePath("M0 0 A0 5 0 0 1 9 0");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].pts, (std::vector<float>{0, 0, 3, 0, 6, 0, 9, 0}));
    const auto none = parsePath("M1 1 A5 5 0 0 1 1 1 L4 1");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(segments(none[0]), 1);
}

TEST(PathDataParserTest, PointBudgetBoundsTheDocument) {
    std::string d = "M0 0";
    for (int i = 0; i < 1000; ++i)
        d += " L" + std::to_string(i) + " 1";
    const auto paths = parsePath(d, 31);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(segments(paths[0]), 10); // 1 + 3 x 10 points spent
}

TEST(PathDataParserTest, NonFiniteImagesDropTheSubpath) {
    std::size_t budget = 100;
    PathBuilder b(budget);
    PathDataParser::parse("M0 0 L3e38 0 M0 0 L1 1", b);
    Transform t = Transform::scaling(10.0f, 10.0f);
    std::array<float, 4> local{};
    const auto paths = b.finish(t, local);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_FLOAT_EQ(paths[0].pts.back(), 10.0f);
    EXPECT_FLOAT_EQ(local[2], 1.0f);
}

} // namespace

} // namespace path_data_parser_test
