#include "toolkit_multiwindow/svg/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace transform_test {

namespace {

using Toolkit::svg::Transform;

struct TransformCase {
    const char* text;
    std::array<double, 6> expected;
};

TEST(TransformTest, ParsesEveryFormAndComposesLeftToRight) {
    const double r45 = std::tan(std::numbers::pi / 4.0);
    const TransformCase cases[] = {
        {"translate(10)", {1, 0, 0, 1, 10, 0}},
        {"translate(10, 20)", {1, 0, 0, 1, 10, 20}},
        {"scale(2)", {2, 0, 0, 2, 0, 0}},
        {"scale(2 3)", {2, 0, 0, 3, 0, 0}},
        {"rotate(90)", {0, 1, -1, 0, 0, 0}},
        {"rotate(90 10 10)", {0, 1, -1, 0, 20, 0}},
        {"skewX(45)", {1, 0, r45, 1, 0, 0}},
        {"skewY(45)", {1, r45, 0, 1, 0, 0}},
        {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}},
        {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
        {"translate(10,0) scale(2)", {2, 0, 0, 2, 10, 0}},
        {"scale(2),translate(10,0)", {2, 0, 0, 2, 20, 0}},
        {"  translate( 1e1 , -2.5e-1 )  ", {1, 0, 0, 1, 10, -0.25}},
        {"", {1, 0, 0, 1, 0, 0}},
    };
    // Single-precision trigonometry: within 1e-6 of the double-precision reference.
    for (const auto& c : cases) {
        const auto t = Transform::parse(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(t->m[i], c.expected[i], 1e-6) << c.text << " element " << i;
    }
}

TEST(TransformTest, MalformedOrNonFiniteIsRejectedWhole) {
    for (const char* text :
         {"rotate(1 2)", "foo(1)", "scale()", "translate(1e39)", "scale(1e30) scale(1e30)", "translate(1,2",
          "matrix(1 2 3 4 5)", "scale(nan)", "translate(inf)", "scale(2) x"}) {
        EXPECT_FALSE(Transform::parse(text).has_value()) << text;
    }
}

TEST(TransformTest, ApplyAndAverageScale) {
    const auto t = Transform::parse("translate(5 6) rotate(90) scale(2 4)");
    ASSERT_TRUE(t.has_value());
    float x = 0, y = 0;
    t->apply(1, 1, x, y);
    // (1,1) -> scale (2,4) -> rotate 90 (-4,2) -> translate (1,8)
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, 8.0f, 1e-5f);
    EXPECT_NEAR(t->averageScale(), 3.0f, 1e-6f);
}

} // namespace

} // namespace transform_test
