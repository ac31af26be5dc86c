#include "toolkit_multiwindow/drawing/Rect.h"

#include <gtest/gtest.h>

namespace rect_test {

namespace {

using Toolkit::Rect;

void expectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

struct PointCase {
    Rect rect;
    float px, py;
    bool inside;
};

TEST(RectTest, ContainsPointNormalisesAndExcludesFarEdges) {
    const PointCase cases[] = {
        {{10, 10, -4, 6}, 8, 12, true},       {{10, 10, -4, 6}, 6, 10, true},
        {{10, 10, -4, 6}, 10, 12, false},     {{0, 0, 10, 10}, 0, 0, true},
        {{0, 0, 10, 10}, 9.99f, 9.99f, true}, {{0, 0, 10, 10}, 10, 5, false},
        {{0, 0, 10, 10}, 5, 10, false},       {{0, 0, 0, 10}, 0, 5, false},
        {{0, 10, 10, -10}, 5, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rect.contains(c.px, c.py), c.inside) << c.px << "," << c.py;
}

struct RectCase {
    Rect rect;
    Rect other;
    bool contains;
    bool intersects;
};

TEST(RectTest, ContainsAndIntersectsRectangles) {
    const RectCase cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true, true},   {{0, 0, 10, 10}, {2, 2, 0, 5}, false, false},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, false},  {{0, 0, 10, 10}, {9, 9, 5, 5}, false, true},
        {{0, 0, 10, 10}, {8, 8, -4, -4}, true, true},   {{10, 10, -10, -10}, {1, 1, 2, 2}, true, true},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false, false},     {{0, 0, 10, 10}, {-5, -5, 30, 30}, false, true},
        {{0, 0, 10, 10}, {0, 10, 10, 1}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.contains(c.other.x, c.other.y, c.other.width, c.other.height), c.contains)
            << c.other.x << "," << c.other.y << "," << c.other.width << "," << c.other.height;
        EXPECT_EQ(c.rect.intersects(c.other.x, c.other.y, c.other.width, c.other.height), c.intersects)
            << c.other.x << "," << c.other.y << "," << c.other.width << "," << c.other.height;
    }
}

TEST(RectTest, EdgesMoveAndScale) {
    Rect r = Rect::create(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(r.x2(), 4.0f);
    EXPECT_FLOAT_EQ(r.y2(), 6.0f);
    const Rect copy = r.copy();
    r.move(10, 20);
    expectRect(r, 11, 22, 3, 4);
    expectRect(copy, 1, 2, 3, 4);
    expectRect(copy.moved(-1, -2), 0, 0, 3, 4);
    expectRect(copy, 1, 2, 3, 4);
    r.scale(2, -1);
    expectRect(r, 11, 22, 6, -4);
    expectRect(copy.scaled(0.5f, 3), 1, 2, 1.5f, 12);
}

TEST(RectTest, RemoveFromEachSide) {
    Rect r(0, 0, 100, 20);
    expectRect(r.removeFromLeft(30), 0, 0, 30, 20);
    expectRect(r, 30, 0, 70, 20);
    expectRect(r.removeFromRight(20), 80, 0, 20, 20);
    expectRect(r, 30, 0, 50, 20);
    expectRect(r.removeFromTop(5), 30, 0, 50, 5);
    expectRect(r, 30, 5, 50, 15);
    expectRect(r.removeFromBottom(10), 30, 10, 50, 10);
    expectRect(r, 30, 5, 50, 5);

    Rect all(0, 0, 100, 20);
    expectRect(all.removeFromLeft(500), 0, 0, 100, 20);
    expectRect(all, 100, 0, 0, 20);
    Rect tall(0, 0, 10, 10);
    expectRect(tall.removeFromBottom(50), 0, 0, 10, 10);
    expectRect(tall, 0, 0, 10, 0);
}

TEST(RectTest, NegativeRemoveAmountGrowsTheRest) {
    Rect r(0, 0, 100, 20);
    expectRect(r.removeFromLeft(-10), 0, 0, -10, 20);
    expectRect(r, -10, 0, 110, 20);
    expectRect(r.removeFromRight(-5), 105, 0, -5, 20);
    expectRect(r, -10, 0, 115, 20);
}

TEST(RectTest, UnionExpandedReduced) {
    expectRect(Rect(5, 5, 1, 1).getUnion(Rect(0, 0, 0, 0)), 0, 0, 6, 6);
    expectRect(Rect(0, 0, 10, 10).getUnion(Rect(20, -5, 5, 5)), 0, -5, 25, 15);
    // Not normalised: a negative width enters as it is.
    expectRect(Rect(10, 0, -5, 5).getUnion(Rect(0, 0, 1, 1)), 0, 0, 5, 5);
    expectRect(Rect(0, 0, 10, 10).reduced(6), 6, 6, 0, 0);
    expectRect(Rect(0, 0, 10, 10).expanded(-6), 6, 6, 0, 0);
    expectRect(Rect(0, 0, 10, 10).expanded(2), -2, -2, 14, 14);
    expectRect(Rect(0, 0, 10, 10).reduced(2), 2, 2, 6, 6);
}

} // namespace

} // namespace rect_test
