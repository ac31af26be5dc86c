#include "toolkit_multiwindow/svg/SvgParser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace svg_parser_test {

namespace {

using namespace Toolkit::svg;

std::unique_ptr<NSVGimage> read(const std::string& text) {
    auto image = SvgParser::parse(text);
    EXPECT_NE(image, nullptr) << text;
    return image;
}

std::string doc(const std::string& body, const std::string& rootAttributes = "width=\"100\" height=\"100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + body + "</svg>";
}

// The first shape's on-curve points of its first path.
std::vector<std::array<float, 2>> anchorsOf(const NSVGshape& shape, size_t path = 0) {
    std::vector<std::array<float, 2>> out;
    const NSVGpath& p = shape.paths.at(path);
    for (int i = 0; i < p.npts(); i += 3)
        out.push_back({p.pts[2 * i], p.pts[2 * i + 1]});
    return out;
}

struct UnitCase {
    const char* width;
    float pixels;
};

TEST(SvgParserTest, RootSizeUnitsAt96Dpi) {
    const UnitCase cases[] = {
        {"24", 24},     {"24px", 24},   {"1in", 96}, {"72pt", 96},      {"6pc", 96},
        {"25.4mm", 96}, {"2.54cm", 96}, {"2em", 32}, {"1.5ex", 12.48f},
    };
    // Single precision unit factors: within 1e-4 relative.
    for (const auto& c : cases) {
        const auto image = read(doc("", std::string("width=\"") + c.width + "\" height=\"" + c.width + "\""));
        EXPECT_NEAR(image->width, c.pixels, c.pixels * 1e-4f) << c.width;
        EXPECT_NEAR(image->height, c.pixels, c.pixels * 1e-4f) << c.width;
    }
    const auto image = read(doc("<rect x=\"1in\" y=\"10mm\" width=\"1pt\" height=\"1pc\"/>"));
    ASSERT_EQ(image->shapes.size(), 1u);
    const auto a = anchorsOf(image->shapes[0]);
    EXPECT_NEAR(a[0][0], 96.0f, 1e-3f);
    EXPECT_NEAR(a[0][1], 37.795f, 1e-3f);
    EXPECT_NEAR(a[1][0], 96.0f + 4.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(a[2][1], 37.795f + 16.0f, 1e-3f);
}

TEST(SvgParserTest, OutputUnitsScaleEverything) {
    const auto image = SvgParser::parse(
        doc("<rect x=\"96\" y=\"0\" width=\"96\" height=\"96\"/>", "width=\"1in\" height=\"2in\""), "in",
        96.0f);
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->width, 1.0f);
    EXPECT_FLOAT_EQ(image->height, 2.0f);
    EXPECT_FLOAT_EQ(anchorsOf(image->shapes.at(0))[0][0], 1.0f);
}

struct ViewBoxCase {
    const char* root;
    float width, height;
    std::array<float, 4>
        rect; // the image of the viewBox's unit square (0,0)-(20,20): left, top, right, bottom
};

TEST(SvgParserTest, ViewBoxAndPreserveAspectRatio) {
    const ViewBoxCase cases[] = {
        {R"~(width="200" height="100" viewBox="0 0 20 20")~", 200, 100, {50, 0, 150, 100}},
        {R"~(width="200" height="100" viewBox="0 0 20 20" preserveAspectRatio="xMinYMin meet")~",
         200,
         100,
         {0, 0, 100, 100}},
        {R"~(width="200" height="100" viewBox="0 0 20 20" preserveAspectRatio="xMaxYMax")~",
         200,
         100,
         {100, 0, 200, 100}},
        {R"~(width="200" height="100" viewBox="0 0 20 20" preserveAspectRatio="xMidYMid slice")~",
         200,
         100,
         {0, -50, 200, 150}},
        {R"~(width="200" height="100" viewBox="0 0 20 20" preserveAspectRatio="none")~",
         200,
         100,
         {0, 0, 200, 100}},
        {R"~(width="40" height="40" viewBox="-10 -10 40 40")~", 40, 40, {10, 10, 30, 30}},
        {R"~(width="40" height="40" viewBox="0,0,20,20")~", 40, 40, {0, 0, 40, 40}},
        {R"~(viewBox="0 0 20 20")~", 20, 20, {0, 0, 20, 20}},
        {R"~(width="24" height="24")~", 24, 24, {0, 0, 20, 20}},
        // A viewBox without area is ignored.
        {R"~(width="24" height="24" viewBox="0 0 0 20")~", 24, 24, {0, 0, 20, 20}},
    };
    for (const auto& c : cases) {
        const auto image = read(doc("<rect width=\"20\" height=\"20\"/>", c.root));
        EXPECT_NEAR(image->width, c.width, 1e-4f) << c.root;
        EXPECT_NEAR(image->height, c.height, 1e-4f) << c.root;
        ASSERT_EQ(image->shapes.size(), 1u) << c.root;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(image->shapes[0].bounds[i], c.rect[i], 1e-3f) << c.root << " bound " << i;
    }
}

TEST(SvgParserTest, MissingSizeComesFromTheDrawing) {
    const auto image = read("<svg><rect x=\"10\" y=\"5\" width=\"20\" height=\"30\"/></svg>");
    EXPECT_FLOAT_EQ(image->width, 20.0f);
    EXPECT_FLOAT_EQ(image->height, 30.0f);
    EXPECT_FLOAT_EQ(image->shapes.at(0).paths.at(0).pts[0], 0.0f);
    EXPECT_FLOAT_EQ(image->shapes.at(0).paths.at(0).pts[1], 0.0f);
}

struct StyleCase {
    const char* name;
    std::string body;
    uint32_t fill;
};

TEST(SvgParserTest, StylePrecedenceFollowsCss) {
    const std::string sheet = "<style>.green{fill:lime} #blue{fill:blue} rect.red{fill:red} .late{fill:blue} "
                              ".late{fill:yellow}</style>";
    const StyleCase cases[] = {
        {"attribute", R"~(<rect fill="red" width="1" height="1"/>)~", 0xFF0000FFu},
        {"style beats attribute", R"~(<rect fill="red" style="fill:blue" width="1" height="1"/>)~",
         0xFFFF0000u},
        {"sheet beats attribute", sheet + R"~(<rect fill="red" class="green" width="1" height="1"/>)~",
         0xFF00FF00u},
        {"style beats sheet", sheet + R"~(<rect class="green" style="fill:red" width="1" height="1"/>)~",
         0xFF0000FFu},
        {"id beats class whatever the order",
         sheet + R"~(<rect id="blue" class="green" width="1" height="1"/>)~", 0xFFFF0000u},
        {"tag and class beat class", sheet + R"~(<rect class="green red" width="1" height="1"/>)~",
         0xFF0000FFu},
        {"later rule wins", sheet + R"~(<rect class="late" width="1" height="1"/>)~", 0xFF00FFFFu},
        {"sheet after the shape", R"~(<rect class="x" width="1" height="1"/><style>.x{fill:red}</style>)~",
         0xFF0000FFu},
        {"inherited from the group", R"~(<g fill="red"><rect width="1" height="1"/></g>)~", 0xFF0000FFu},
        {"own attribute beats inherited style",
         R"~(<g style="fill:red"><rect fill="blue" width="1" height="1"/></g>)~", 0xFFFF0000u},
        {"invalid value keeps inherited", R"~(<g fill="red"><rect fill="bogus" width="1" height="1"/></g>)~",
         0xFF0000FFu},
        {"default is black", R"~(<rect width="1" height="1"/>)~", 0xFF000000u},
        {"currentColor", R"~(<g color="lime"><rect fill="currentColor" width="1" height="1"/></g>)~",
         0xFF00FF00u},
        {"fill-opacity truncates", R"~(<rect fill="#ff0000" fill-opacity="0.5" width="1" height="1"/>)~",
         0x7F0000FFu},
        {"rgba alpha times fill-opacity",
         R"~(<rect fill="rgba(255,0,0,0.5)" fill-opacity="0.5" width="1" height="1"/>)~", 0x400000FFu},
        {"CDATA sheet and important",
         "<style><![CDATA[ /* c */ rect { fill: blue !important; } ]]></style><rect width=\"1\" "
         "height=\"1\"/>",
         0xFFFF0000u},
        {"combinator rules are skipped",
         "<style>g rect{fill:red}</style><g><rect width=\"1\" height=\"1\"/></g>", 0xFF000000u},
    };
    for (const auto& c : cases) {
        const auto image = read(doc(c.body));
        ASSERT_EQ(image->shapes.size(), 1u) << c.name;
        EXPECT_EQ(image->shapes[0].fill.type, NSVG_PAINT_COLOR) << c.name;
        EXPECT_EQ(image->shapes[0].fill.color, c.fill) << c.name;
    }
}

TEST(SvgParserTest, StrokeAttributesAndOpacity) {
    const auto image =
        read(doc(R"~(<g opacity="0.5" transform="scale(3)"><path d="M0 0 L1 1" stroke="red" stroke-width="2"
        stroke-linecap="round" stroke-linejoin="bevel" stroke-miterlimit="7" stroke-dasharray="1 2 3"
        stroke-dashoffset="1" fill-rule="evenodd" opacity="0.5"/></g>)~"));
    ASSERT_EQ(image->shapes.size(), 1u);
    const NSVGshape& s = image->shapes[0];
    EXPECT_EQ(s.stroke.type, NSVG_PAINT_COLOR);
    EXPECT_EQ(s.stroke.color, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(s.strokeWidth, 6.0f);
    EXPECT_EQ(s.strokeLineCap, NSVG_CAP_ROUND);
    EXPECT_EQ(s.strokeLineJoin, NSVG_JOIN_BEVEL);
    EXPECT_FLOAT_EQ(s.miterLimit, 7.0f);
    EXPECT_EQ(s.strokeDashArray, (std::vector<float>{3, 6, 9, 3, 6, 9}));
    EXPECT_FLOAT_EQ(s.strokeDashOffset, 3.0f);
    EXPECT_EQ(s.fillRule, NSVG_FILLRULE_EVENODD);
    EXPECT_FLOAT_EQ(s.opacity, 0.25f);
    EXPECT_FLOAT_EQ(anchorsOf(s)[1][0], 3.0f);
}

TEST(SvgParserTest, HiddenContainersAndDisplay) {
    const auto image =
        read(doc(R"~(<defs><rect width="1" height="1"/></defs><clipPath><circle r="5"/></clipPath>
        <rect id="shown" width="1" height="1"/><rect id="none" display="none" width="1" height="1"/>
        <g visibility="hidden"><rect id="hidden" width="1" height="1"/></g><text>hi</text>)~"));
    ASSERT_EQ(image->shapes.size(), 3u);
    EXPECT_EQ(image->shapes[0].id, "shown");
    EXPECT_EQ(image->shapes[0].flags, NSVG_FLAGS_VISIBLE);
    EXPECT_EQ(image->shapes[1].id, "none");
    EXPECT_EQ(image->shapes[1].flags, 0);
    EXPECT_EQ(image->shapes[2].flags, 0);
}

struct ShapeCase {
    const char* name;
    std::string element;
    std::vector<std::array<float, 2>> anchors;
    bool closed;
};

TEST(SvgParserTest, EveryBasicShapeAsCubics) {
    const ShapeCase cases[] = {
        {"rect",
         R"~(<rect x="1" y="2" width="3" height="4"/>)~",
         {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}},
         true},
        {"rounded rect",
         R"~(<rect x="0" y="0" width="10" height="6" rx="2"/>)~",
         {{2, 0}, {8, 0}, {10, 2}, {10, 4}, {8, 6}, {2, 6}, {0, 4}, {0, 2}, {2, 0}},
         true},
        {"rx clamped to half",
         R"~(<rect width="10" height="6" ry="5"/>)~",
         {{5, 0}, {5, 0}, {10, 3}, {10, 3}, {5, 6}, {5, 6}, {0, 3}, {0, 3}, {5, 0}},
         true},
        {"circle", R"~(<circle cx="5" cy="5" r="2"/>)~", {{7, 5}, {5, 7}, {3, 5}, {5, 3}, {7, 5}}, true},
        {"ellipse",
         R"~(<ellipse cx="5" cy="5" rx="3" ry="1"/>)~",
         {{8, 5}, {5, 6}, {2, 5}, {5, 4}, {8, 5}},
         true},
        {"line", R"~(<line x1="1" y1="2" x2="3" y2="4"/>)~", {{1, 2}, {3, 4}}, false},
        {"polyline", R"~(<polyline points="0,0 5,0 5,5 7"/>)~", {{0, 0}, {5, 0}, {5, 5}}, false},
        {"polygon", R"~(<polygon points="0 0 5 0 5 5"/>)~", {{0, 0}, {5, 0}, {5, 5}, {0, 0}}, true},
        {"path", R"~(<path d="M1 1 h2 v2 z"/>)~", {{1, 1}, {3, 1}, {3, 3}, {1, 1}}, true},
    };
    for (const auto& c : cases) {
        const auto image = read(doc(c.element));
        ASSERT_EQ(image->shapes.size(), 1u) << c.name;
        const auto got = anchorsOf(image->shapes[0]);
        EXPECT_EQ(image->shapes[0].paths[0].closed, c.closed) << c.name;
        ASSERT_EQ(got.size(), c.anchors.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i][0], c.anchors[i][0], 1e-5f) << c.name << " point " << i;
            EXPECT_NEAR(got[i][1], c.anchors[i][1], 1e-5f) << c.name << " point " << i;
        }
    }
    // A circle's cubics stay within the approximation's 0.03% of the radius.
    const auto circle = read(doc(R"~(<circle cx="0" cy="0" r="100"/>)~"));
    const NSVGpath& p = circle->shapes.at(0).paths.at(0);
    for (int s = 0; s < 4; ++s) {
        const float* q = p.pts.data() + s * 6;
        const double x = 0.125 * (q[0] + 3 * q[2] + 3 * q[4] + q[6]);
        const double y = 0.125 * (q[1] + 3 * q[3] + 3 * q[5] + q[7]);
        EXPECT_NEAR(std::hypot(x, y), 100.0, 0.03);
    }
}

TEST(SvgParserTest, ShapesWithoutAreaOrInvalidSizesAreDropped) {
    for (const char* element :
         {R"~(<rect width="0" height="5"/>)~", R"~(<rect width="-1" height="5"/>)~", R"~(<circle r="0"/>)~",
          R"~(<circle r="-2"/>)~", R"~(<ellipse rx="0" ry="3"/>)~", R"~(<polyline points="1 1"/>)~",
          R"~(<path d="M0 0"/>)~", R"~(<path/>)~", R"~(<rect width="1e39" height="5"/>)~",
          R"~(<use href="#a"/>)~"}) {
        const auto image = read(doc(element));
        EXPECT_TRUE(image->shapes.empty()) << element;
    }
}

struct GradientCase {
    const char* name;
    std::string body;
    int32_t type;
    std::array<float, 6> xform;
};

TEST(SvgParserTest, GradientForwardTransform) {
    const std::string stops = R"~(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>)~";
    const GradientCase cases[] = {
        {"user space linear",
         R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="10" y1="20" x2="110" y2="20">)~" +
             stops + R"~(</linearGradient><rect width="10" height="10" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {0, -100, 100, 0, 10, 20}},
        {"bounding box linear by default",
         R"~(<linearGradient id="g">)~" + stops +
             R"~(</linearGradient><rect x="10" y="20" width="100" height="50" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {0, -50, 100, 0, 10, 20}},
        {"bounding box percentages",
         R"~(<linearGradient id="g" x1="0%" y1="0%" x2="0%" y2="100%">)~" + stops +
             R"~(</linearGradient><rect x="10" y="20" width="100" height="50" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {100, 0, 0, 50, 10, 20}},
        {"user space radial",
         R"~(<radialGradient id="g" gradientUnits="userSpaceOnUse" cx="50" cy="40" r="30">)~" + stops +
             R"~(</radialGradient><rect width="10" height="10" fill="url(#g)"/>)~",
         NSVG_PAINT_RADIAL_GRADIENT,
         {30, 0, 0, 30, 50, 40}},
        {"bounding box radial by default",
         R"~(<radialGradient id="g">)~" + stops +
             R"~(</radialGradient><rect width="40" height="40" fill="url(#g)"/>)~",
         NSVG_PAINT_RADIAL_GRADIENT,
         {20, 0, 0, 20, 20, 20}},
        {"gradient transform",
         R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x2="10" gradientTransform="translate(5,5)">)~" +
             stops + R"~(</linearGradient><rect width="10" height="10" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {0, -10, 10, 0, 5, 5}},
        {"shape transform",
         R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="1" x2="11">)~" + stops +
             R"~(</linearGradient><rect transform="scale(2)" width="10" height="10" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {0, -20, 20, 0, 2, 0}},
        {"viewBox scale",
         R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="1" x2="11">)~" + stops +
             R"~(</linearGradient><rect width="10" height="10" fill="url(#g)"/>)~",
         NSVG_PAINT_LINEAR_GRADIENT,
         {0, -20, 20, 0, 2, 0}},
        {"defined after use, attributes through href",
         R"~(<rect x="10" y="20" width="100" height="50" fill="url(#b)"/><linearGradient id="b" href="#a"/>)~"
         R"~(<linearGradient id="a" x2="0" y2="1">)~" +
             stops + "</linearGradient>",
         NSVG_PAINT_LINEAR_GRADIENT,
         {100, 0, 0, 50, 10, 20}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const bool viewBox = std::string(c.name) == "viewBox scale";
        const auto image = read(doc(c.body, viewBox ? R"~(width="40" height="40" viewBox="0 0 20 20")~"
                                                    : R"~(width="100" height="100")~"));
        ASSERT_EQ(image->shapes.size(), 1u) << c.name;
        const NSVGpaint& fill = image->shapes[0].fill;
        ASSERT_EQ(fill.type, c.type) << c.name;
        ASSERT_NE(fill.gradient, nullptr) << c.name;
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(fill.gradient->xform[k], c.xform[k], 1e-4f) << c.name << " element " << k;
        ASSERT_EQ(fill.gradient->nstops(), 2) << c.name;
        EXPECT_EQ(fill.gradient->stops[0].color, 0xFF0000FFu) << c.name;
        EXPECT_EQ(fill.gradient->stops[1].color, 0xFFFF0000u) << c.name;
    }
}

TEST(SvgParserTest, GradientStopsAndFallbacks) {
    // Offsets clamp and never decrease; stop-opacity, then fill-opacity, multiply the alpha.
    const auto image = read(doc(R"~(<linearGradient id="g">
        <stop offset="-1" style="stop-color:#00ff00; stop-opacity:0.5"/>
        <stop offset="80%" stop-color="red"/><stop offset="0.5" stop-color="blue"/><stop offset="7"/></linearGradient>
        <rect width="10" height="10" fill="url(#g)" fill-opacity="0.5" stroke="url(#g)"/>)~"));
    ASSERT_EQ(image->shapes.size(), 1u);
    const auto& g = image->shapes[0].fill.gradient;
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nstops(), 4);
    const float offsets[] = {0.0f, 0.8f, 0.8f, 1.0f};
    const uint32_t colours[] = {0x3F00FF00u, 0x7F0000FFu, 0x7FFF0000u, 0x7F000000u};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(g->stops[i].offset, offsets[i]) << i;
        EXPECT_EQ(g->stops[i].color, colours[i]) << i;
    }
    // A gradient stroke keeps its gradient.
    EXPECT_EQ(image->shapes[0].stroke.type, NSVG_PAINT_LINEAR_GRADIENT);
    ASSERT_NE(image->shapes[0].stroke.gradient, nullptr);
    EXPECT_EQ(image->shapes[0].stroke.gradient->stops[1].color, 0xFF0000FFu);

    struct Case {
        const char* body;
        int32_t type;
        uint32_t color;
    } const cases[] = {
        {R"~(<linearGradient id="g"/><rect width="1" height="1" fill="url(#g)"/>)~", NSVG_PAINT_NONE, 0},
        {R"~(<linearGradient id="g"><stop stop-color="lime"/></linearGradient><rect width="1" height="1" fill="url(#g)"/>)~",
         NSVG_PAINT_COLOR, 0xFF00FF00u},
        {R"~(<rect width="1" height="1" fill="url(#missing)"/>)~", NSVG_PAINT_NONE, 0},
        {R"~(<rect width="1" height="1" fill="url(#missing) red"/>)~", NSVG_PAINT_COLOR, 0xFF0000FFu},
        {R"~(<linearGradient id="a" href="#b"/><linearGradient id="b" xlink:href="#a"/><rect width="1" height="1" fill="url(#a)"/>)~",
         NSVG_PAINT_NONE, 0},
        // A bounding box without area has no gradient space.
        {R"~(<linearGradient id="g"><stop/><stop offset="1"/></linearGradient><line x2="10" stroke="url(#g)" fill="url(#g)"/>)~",
         NSVG_PAINT_NONE, 0},
    };
    for (const auto& c : cases) {
        const auto img = read(doc(c.body));
        ASSERT_EQ(img->shapes.size(), 1u) << c.body;
        EXPECT_EQ(img->shapes[0].fill.type, c.type) << c.body;
        if (c.type == NSVG_PAINT_COLOR) {
            EXPECT_EQ(img->shapes[0].fill.color, c.color) << c.body;
        }
    }
}

TEST(SvgParserTest, TextThatIsNotSvgStillParses) {
    for (const std::string& text :
         {std::string("hello"), std::string(""), std::string("<html><rect width='1' height='1'/></html>"),
          std::string("\x89PNG\r\n\x1a\n\0\0\0", 12)}) {
        const auto image = read(text);
        EXPECT_TRUE(image->shapes.empty());
        EXPECT_FLOAT_EQ(image->width, 0.0f);
    }
    // A zero byte ends the document.
    const std::string withNul = doc("<rect width=\"1\" height=\"1\"/>") + std::string("\0<rect/>", 8);
    EXPECT_EQ(read(std::string(withNul.data(), withNul.size()))->shapes.size(), 1u);
    const std::string cut = std::string(
        "<svg width=\"10\" height=\"10\"><rect width=\"1\" height=\"1\"/>\0<circle r=\"3\"/></svg>", 77);
    EXPECT_EQ(read(cut)->shapes.size(), 1u);
}

TEST(SvgParserTest, HostileInputsAreBounded) {
    // Too large: refused.
    EXPECT_EQ(SvgParser::parse(std::string(SvgParser::kMaxInputBytes + 1, ' ')), nullptr);

    // Huge numbers: the attribute is ignored; a transform that overflows drops the points.
    const auto big =
        read(doc(R"~(<rect width="1e38" height="1e38" transform="scale(1e10)"/><rect width="nan" height="1"/>
        <rect width="inf" height="1"/><rect width="1" height="1" transform="scale(1e39)"/>)~"));
    ASSERT_EQ(big->shapes.size(), 1u); // only the last, its transform ignored
    for (const auto& s : big->shapes)
        for (const auto& p : s.paths)
            for (float v : p.pts)
                EXPECT_TRUE(std::isfinite(v));

    // Deep nesting: shapes beyond the depth limit are skipped, the rest still read.
    std::string deep = "<svg width=\"10\" height=\"10\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<g>";
    deep += "<rect width=\"1\" height=\"1\"/>";
    for (int i = 0; i < 5000; ++i)
        deep += "</g>";
    deep += "<rect width=\"2\" height=\"2\"/></svg>";
    const auto nested = read(deep);
    ASSERT_EQ(nested->shapes.size(), 1u);
    EXPECT_FLOAT_EQ(nested->shapes[0].bounds[2], 2.0f);

    // Many stops: bounded.
    std::string manyStops = "<linearGradient id=\"g\">";
    for (size_t i = 0; i < SvgParser::kMaxStops + 100; ++i)
        manyStops += "<stop offset=\"1\"/>";
    manyStops += "</linearGradient><rect width=\"1\" height=\"1\" fill=\"url(#g)\"/>";
    const auto stops = read(doc(manyStops));
    ASSERT_NE(stops->shapes.at(0).fill.gradient, nullptr);
    EXPECT_EQ(stops->shapes[0].fill.gradient->stops.size(), SvgParser::kMaxStops);

    // A billion laughs stays unexpanded.
    const auto laughs =
        read("<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
             "<svg width=\"&b;\" height=\"10\"><rect width=\"1\" height=\"1\" fill=\"&b;\"/></svg>");
    ASSERT_EQ(laughs->shapes.size(), 1u);
    EXPECT_EQ(laughs->shapes[0].fill.color, 0xFF000000u);
}

TEST(SvgParserTest, ParseFileReadsTheWholeFile) {
    EXPECT_EQ(SvgParser::parseFile("/nonexistent/for/sure.svg"), nullptr);
    EXPECT_EQ(SvgParser::parseFile(nullptr), nullptr);
}

} // namespace

} // namespace svg_parser_test
