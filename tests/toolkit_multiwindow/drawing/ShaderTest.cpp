#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace shader_test {

namespace {

using Toolkit::Gradient;
using Toolkit::Shader;
using Kind = Gradient::Kind;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x8000FF00u;

TEST(ShaderTest, NoStopsBuildsNoShader) {
    Shader s;
    EXPECT_EQ(s.shader(), nullptr);
    s.createLinear(0, 0, 10, 0);
    EXPECT_EQ(s.shader(), nullptr);
}

TEST(ShaderTest, ResetKeepsTheBuiltGradientButEmptiesTheStops) {
    Shader s;
    s.addColor(0, kRed);
    s.addColor(1, kBlue);
    s.createRadial(5, 5, 10);
    ASSERT_NE(s.shader(), nullptr);
    s.reset();
    EXPECT_TRUE(s.colors().empty());
    EXPECT_TRUE(s.positions().empty());
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Radial);
    s.createSweep(0, 0);
    EXPECT_EQ(s.shader(), nullptr);
}

TEST(ShaderTest, OneStopIsASolidColour) {
    Shader s;
    s.addColor(0.3f, kGreen);
    s.createLinear(0, 0, 10, 10, 1);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Solid);
    ASSERT_EQ(s.shader()->colors.size(), 1u);
    EXPECT_EQ(s.shader()->colors[0], kGreen);
}

TEST(ShaderTest, EachKindRecordsItsGeometryAndTileMode) {
    Shader s;
    s.addColor(0, kRed);
    s.addColor(1, kBlue);

    s.createLinear(1, 2, 3, 4, 2);
    const auto linear = s.shader();
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->kind, Kind::Linear);
    EXPECT_EQ(linear->tileMode, Toolkit::drawing::TileMode::Mirror);
    EXPECT_FLOAT_EQ(linear->x0, 1);
    EXPECT_FLOAT_EQ(linear->y0, 2);
    EXPECT_FLOAT_EQ(linear->x1, 3);
    EXPECT_FLOAT_EQ(linear->y1, 4);

    s.createRadial(5, 6, 7);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Radial);
    EXPECT_EQ(s.shader()->tileMode, Toolkit::drawing::TileMode::Clamp);
    EXPECT_FLOAT_EQ(s.shader()->r0, 7);

    s.createTwoPointConical(0, 0, 1, 10, 0, 5, 1);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::TwoPointConical);
    EXPECT_FLOAT_EQ(s.shader()->r0, 1);
    EXPECT_FLOAT_EQ(s.shader()->x1, 10);
    EXPECT_FLOAT_EQ(s.shader()->r1, 5);

    s.createSweep(3, 4);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Sweep);
    EXPECT_FLOAT_EQ(s.shader()->startAngle, 0);
    EXPECT_FLOAT_EQ(s.shader()->endAngle, 360);

    // A painter holding the earlier gradient keeps it whatever happens to the stops.
    s.addColor(0.5f, kGreen);
    EXPECT_EQ(linear->colors.size(), 2u);
}

struct StopCase {
    const char* name;
    std::vector<float> in;
    std::vector<float> expected;
    std::vector<int> colourIndex; // which input colour each normalised stop carries
};

TEST(ShaderTest, StopsAreNormalisedAsTheLibraryDoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const StopCase cases[] = {
        {"already normal", {0, 0.5f, 1}, {0, 0.5f, 1}, {0, 1, 2}},
        {"extra first and last", {0.25f, 0.75f}, {0, 0.25f, 0.75f, 1}, {0, 0, 1, 1}},
        {"out of range pinned", {-1, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"decreasing pinned up", {0, 0.8f, 0.2f, 1}, {0, 0.8f, 0.8f, 1}, {0, 1, 2, 3}},
        {"NaN pinned to predecessor", {0, nan, 1}, {0, 0, 1}, {0, 1, 2}},
    };
    const uint32_t palette[] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    for (const auto& c : cases) {
        Shader s;
        for (size_t i = 0; i < c.in.size(); ++i)
            s.addColor(c.in[i], palette[i]);
        s.createLinear(0, 0, 10, 0);
        ASSERT_NE(s.shader(), nullptr) << c.name;
        const Gradient& g = *s.shader();
        ASSERT_EQ(g.positions.size(), c.expected.size()) << c.name;
        ASSERT_EQ(g.colors.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(g.positions[i], c.expected[i]) << c.name << " stop " << i;
            EXPECT_EQ(g.colors[i], palette[c.colourIndex[i]]) << c.name << " stop " << i;
        }
    }
}

struct InvalidCase {
    const char* name;
    void (*build)(Shader&);
};

TEST(ShaderTest, InvalidArgumentsBuildNoShader) {
    const float inf = std::numeric_limits<float>::infinity();
    static float sInf;
    sInf = inf;
    const InvalidCase cases[] = {
        {"tile mode 4", [](Shader& s) { s.createLinear(0, 0, 10, 0, 4); }},
        {"tile mode -1", [](Shader& s) { s.createRadial(0, 0, 10, -1); }},
        {"negative radius", [](Shader& s) { s.createRadial(0, 0, -1); }},
        {"negative conical radius", [](Shader& s) { s.createTwoPointConical(0, 0, -1, 5, 5, 1); }},
        {"infinite point", [](Shader& s) { s.createLinear(0, 0, sInf, 0); }},
        {"NaN centre", [](Shader& s) { s.createSweep(std::nanf(""), 0); }},
    };
    for (const auto& c : cases) {
        Shader s;
        s.addColor(0, kRed);
        s.addColor(1, kBlue);
        s.createLinear(0, 0, 1, 1);
        ASSERT_NE(s.shader(), nullptr);
        c.build(s);
        EXPECT_EQ(s.shader(), nullptr) << c.name;
    }
}

struct DegenerateCase {
    int tileMode;
    Kind kind;
    uint32_t colour;
};

TEST(ShaderTest, GradientsWithoutExtentDegenerateByTileMode) {
    // Red to blue, both opaque: the average is half of each, 127.5 rounded to 128.
    const DegenerateCase cases[] = {
        {0, Kind::Solid, kBlue},
        {1, Kind::Solid, 0xFF800080u},
        {2, Kind::Solid, 0xFF800080u},
        {3, Kind::Empty, 0},
    };
    for (const auto& c : cases) {
        Shader s;
        s.addColor(0, kRed);
        s.addColor(1, kBlue);
        s.createLinear(5, 5, 5, 5, c.tileMode);
        ASSERT_NE(s.shader(), nullptr);
        EXPECT_EQ(s.shader()->kind, c.kind) << c.tileMode;
        if (c.kind == Kind::Solid) {
            EXPECT_EQ(s.shader()->colors[0], c.colour) << c.tileMode;
        }
        s.createRadial(5, 5, 0, c.tileMode);
        ASSERT_NE(s.shader(), nullptr);
        EXPECT_EQ(s.shader()->kind, c.kind) << c.tileMode;
    }
}

TEST(ShaderTest, ConicalSpecialCases) {
    Shader s;
    s.addColor(0, kRed);
    s.addColor(0.5f, kGreen);
    s.addColor(1, kBlue);
    // Same centre, from a point: a radial gradient of the outer radius.
    s.createTwoPointConical(4, 4, 0, 4, 4, 9);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Radial);
    EXPECT_FLOAT_EQ(s.shader()->r0, 9);
    // Same circle twice under clamp: first colour inside the ring, last outside.
    s.createTwoPointConical(4, 4, 6, 4, 4, 6);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Radial);
    EXPECT_EQ(s.shader()->colors, (std::vector<uint32_t>{kRed, kRed, kBlue}));
    EXPECT_EQ(s.shader()->positions, (std::vector<float>{0, 1, 1}));
    // Same circle under repeat: the average colour.
    s.createTwoPointConical(4, 4, 6, 4, 4, 6, 1);
    ASSERT_NE(s.shader(), nullptr);
    EXPECT_EQ(s.shader()->kind, Kind::Solid);
}

} // namespace

} // namespace shader_test
