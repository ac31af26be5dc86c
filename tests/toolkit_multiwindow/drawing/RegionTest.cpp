#include "toolkit_multiwindow/drawing/Region.h"

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace region_test {

namespace {

using Toolkit::Region;
using Toolkit::drawing::RegionOp;

constexpr int32_t opNumber(RegionOp op) {
    return static_cast<int32_t>(op);
}

void expectBounds(const Region& r, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(r.boundsX(), x);
    EXPECT_EQ(r.boundsY(), y);
    EXPECT_EQ(r.boundsWidth(), w);
    EXPECT_EQ(r.boundsHeight(), h);
}

TEST(RegionTest, NewRegionIsEmptyWithZeroBounds) {
    Region r;
    EXPECT_TRUE(r.isEmpty());
    expectBounds(r, 0, 0, 0, 0);
    EXPECT_FALSE(r.contains(0, 0));
    EXPECT_FALSE(r.intersects(-10, -10, 20, 20));
}

TEST(RegionTest, DifferenceCutsACornerAndKeepsTheBounds) {
    Region r;
    r.addRect(0, 0, 10, 10);
    r.op(5, 5, 10, 10, opNumber(RegionOp::Difference));
    EXPECT_TRUE(r.contains(2, 2));
    EXPECT_FALSE(r.contains(7, 7));
    expectBounds(r, 0, 0, 10, 10);
}

// Region A = (0,0)-(10,10); operand B = (5,0)-(15,10). Probes at x = 2 (A only), 7 (both), 12 (B only).
struct OpCase {
    RegionOp op;
    bool aOnly;
    bool both;
    bool bOnly;
};

class RegionOpTest : public ::testing::TestWithParam<OpCase> {};

TEST_P(RegionOpTest, RectangleAndRegionOperandsAgree) {
    const OpCase c = GetParam();
    Region byRect;
    byRect.addRect(0, 0, 10, 10);
    byRect.op(5, 0, 10, 10, opNumber(c.op));

    Region byRegion;
    byRegion.addRect(0, 0, 10, 10);
    Region operand;
    operand.addRect(5, 0, 10, 10);
    byRegion.op(operand, opNumber(c.op));

    for (const Region* r : {&byRect, &byRegion}) {
        EXPECT_EQ(r->contains(2, 5), c.aOnly);
        EXPECT_EQ(r->contains(7, 5), c.both);
        EXPECT_EQ(r->contains(12, 5), c.bOnly);
        EXPECT_FALSE(r->contains(20, 5));
    }
}

INSTANTIATE_TEST_SUITE_P(AllOps, RegionOpTest,
                         ::testing::Values(OpCase{RegionOp::Difference, true, false, false},
                                           OpCase{RegionOp::Intersect, false, true, false},
                                           OpCase{RegionOp::Union, true, true, true},
                                           OpCase{RegionOp::Xor, true, false, true},
                                           OpCase{RegionOp::ReverseDifference, false, false, true},
                                           OpCase{RegionOp::Replace, false, true, true}));

TEST(RegionTest, RectanglesCoverTheRegionWithoutOverlap) {
    Region r;
    r.addRect(0, 0, 10, 10);
    r.op(5, 5, 10, 10, opNumber(RegionOp::Xor));
    int64_t area = 0;
    for (const pixman_box32_t& b : r.rectangles()) {
        EXPECT_LT(b.x1, b.x2);
        EXPECT_LT(b.y1, b.y2);
        area += int64_t{b.x2 - b.x1} * (b.y2 - b.y1);
    }
    EXPECT_EQ(area, 100 + 100 - 2 * 25);
    EXPECT_TRUE(Region().rectangles().empty());
}

TEST(RegionTest, NumbersOutsideTheTableChangeNothing) {
    for (int32_t bad : {-1, 6, 100, std::numeric_limits<int32_t>::min()}) {
        Region r;
        r.addRect(0, 0, 10, 10);
        r.op(5, 5, 10, 10, bad);
        Region other;
        other.addRect(100, 100, 1, 1);
        r.op(other, bad);
        expectBounds(r, 0, 0, 10, 10);
        EXPECT_TRUE(r.contains(7, 7));
        EXPECT_FALSE(r.contains(12, 12));
    }
}

TEST(RegionTest, EmptyRectanglesAreEmptyOperands) {
    Region r;
    r.addRect(0, 0, 0, 10);
    r.addRect(0, 0, -5, -5);
    EXPECT_TRUE(r.isEmpty());
    r.addRect(0, 0, 4, 4);
    r.op(0, 0, -4, 4, opNumber(RegionOp::Replace));
    EXPECT_TRUE(r.isEmpty());
}

TEST(RegionTest, AddRegionTranslateIntersects) {
    Region a;
    a.addRect(0, 0, 4, 4);
    Region b;
    b.addRect(10, 10, 2, 2);
    a.addRegion(b);
    expectBounds(a, 0, 0, 12, 12);
    EXPECT_FALSE(a.contains(6, 6));
    a.translate(-1, 2);
    expectBounds(a, -1, 2, 12, 12);
    EXPECT_TRUE(a.contains(-1, 2));
    EXPECT_FALSE(a.contains(3, 2));
    EXPECT_TRUE(a.intersects(2, 5, 10, 1));
    EXPECT_FALSE(a.intersects(3, 2, 5, 5));
    EXPECT_FALSE(a.intersects(0, 2, 0, 5));
    // The whole region with itself as operand.
    a.op(a, opNumber(RegionOp::Xor));
    EXPECT_TRUE(a.isEmpty());
}

TEST(RegionTest, SizesSaturateAsTheLibraryDoes) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // A right edge that saturates onto INT32_MAX makes an empty operand.
    Region r;
    r.addRect(kMax - 10, 0, 1000, 5);
    EXPECT_TRUE(r.isEmpty());
    r.addRect(kMax - 10, 0, 9, 5);
    expectBounds(r, kMax - 10, 0, 9, 5);
    // The widest rectangle the library accepts, and one wider.
    Region wide;
    wide.addRect(kMin, 0, kMax, 1);
    EXPECT_EQ(wide.boundsWidth(), kMax);
    EXPECT_TRUE(wide.intersects(kMin, 0, kMax, 1));
    EXPECT_FALSE(wide.intersects(kMin, 0, kMax, 0));
    // Translating far away clips instead of wrapping.
    r.translate(kMax, 0);
    r.translate(kMin, 0);
    EXPECT_GE(r.boundsWidth(), 0);
}

TEST(RegionTest, CopiesAreIndependent) {
    Region a;
    a.addRect(0, 0, 5, 5);
    Region b = a;
    b.addRect(10, 0, 5, 5);
    expectBounds(a, 0, 0, 5, 5);
    expectBounds(b, 0, 0, 15, 5);
    a = b;
    b.reset();
    expectBounds(a, 0, 0, 15, 5);
    EXPECT_TRUE(b.isEmpty());
    Region moved = std::move(a);
    expectBounds(moved, 0, 0, 15, 5);
}

} // namespace

} // namespace region_test
