#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SVG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace painter_test {
namespace painter_svg_test {
namespace {

using Toolkit::SVG;

SVG document(const std::string& body, int width = 24, int height = 24) {
    SVG svg;
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                             "\" height=\"" + std::to_string(height) + "\">" + body + "</svg>";
    EXPECT_TRUE(svg.initFromString(text.c_str()));
    return svg;
}

SVG square(const std::string& fill) {
    return document("<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" " + fill + "/>");
}

TEST(PainterSvgTest, FillAlphaScalesByOpacityInSinglePrecision) {
    struct Case {
        const char* attributes;
        float opacity;
        uint32_t expected; // the paint's colour after the draw, 0xAARRGGBB
    } const cases[] = {
        {"fill=\"#112233\" fill-opacity=\"0.502\"", 0.5f, 0x40112233u}, // 128 at one half: 64
        {"fill=\"#112233\"", 0.5f, 0x7F112233u},                        // 127.5 truncated
        {"fill=\"#112233\"", 1.0f, 0xFF112233u},
        {"fill=\"#112233\" opacity=\"0.5\"", 1.0f, 0x7F112233u}, // the shape's opacity
        {"fill=\"#112233\"", 2.0f, 0xFF112233u},                 // kept within 0..255
        {"fill=\"#112233\"", 1000.0f, 0xFF112233u},
        {"fill=\"#112233\"", -1.0f, 0x00112233u},
        {"fill=\"#112233\"", NAN, 0x00112233u},
    };
    for (const Case& c : cases) {
        Scene s(24, 24);
        const SVG svg = square(c.attributes);
        s.painter.drawSVG(svg, 0, 0, c.opacity, 1.0f);
        EXPECT_EQ(s.painter.currentPaint().color, c.expected) << c.attributes << " at " << c.opacity;
        EXPECT_NEAR(s.alpha(12, 12), static_cast<int>(c.expected >> 24), 1) << c.attributes;
    }
}

TEST(PainterSvgTest, OriginScaleAndRestoredCanvas) {
    Scene s(100, 100);
    const SVG svg = square("fill=\"#ff0000\"");
    s.painter.drawSVG(svg, 10, 20, 1.0f, 2.0f);
    EXPECT_EQ(s.inkBounds(), (Box{10, 20, 58, 68}));
    EXPECT_EQ(s.bitmap.color(30, 30), 0xFFFF0000u);
    EXPECT_TRUE(s.painter.currentPath().isEmpty());
    s.bitmap.fillColor(0);
    s.painter.rect(0, 0, 4, 4); // the translation did not outlive the call
    s.painter.fill();
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 4, 4}));
}

TEST(PainterSvgTest, RectFitsUniformlyAtTheTopLeft) {
    Scene s(100, 100);
    const SVG svg = square("fill=\"#0000ff\"");
    s.painter.drawSVGRect(svg, 0, 0, 48, 96);
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 48, 48}));
    s.bitmap.fillColor(0);
    s.painter.drawSVGRect(svg, 10, 10, 30, 12, 0.5f);
    EXPECT_EQ(s.inkBounds(), (Box{10, 10, 22, 22}));
    EXPECT_EQ(s.alpha(15, 15), 127);
}

TEST(PainterSvgTest, RectWithoutSizeOrFactorDrawsNothing) {
    Scene s(50, 50);
    const SVG svg = square("fill=\"#0000ff\"");
    s.painter.drawSVGRect(svg, 0, 0, NAN, 10);
    s.painter.drawSVGRect(svg, 0, 0, INFINITY, INFINITY);
    const SVG none;
    s.painter.drawSVGRect(none, 0, 0, 10, 10);
    s.painter.drawSVG(none, 0, 0);
    SVG flat;
    ASSERT_TRUE(flat.initFromString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\">"
                                    "<rect width=\"10\" height=\"10\"/></svg>"));
    if (flat.width() <= 0.0f || flat.height() <= 0.0f)
        s.painter.drawSVGRect(flat, 0, 0, 10, 10);
    EXPECT_TRUE(s.isBlank());
}

TEST(PainterSvgTest, StrokeWidthIsNotScaledAndThinStrokesAreSkipped) {
    const SVG svg = square("fill=\"none\" stroke=\"#00ff00\" stroke-width=\"1\" stroke-linecap=\"round\" "
                           "stroke-linejoin=\"bevel\"");
    Scene s(100, 100);
    s.painter.drawSVG(svg, 0, 0, 1.0f, 0.005f);
    EXPECT_TRUE(s.isBlank());
    EXPECT_EQ(s.painter.currentPaint().color, 0xFF000000u); // the stroke's paint was never set
    s.painter.drawSVG(svg, 2, 2, 1.0f, 4.0f);
    EXPECT_EQ(s.painter.currentPaint().strokeWidth, 1.0);
    EXPECT_EQ(s.painter.currentPaint().cap, Toolkit::drawing::StrokeCap::Round);
    EXPECT_EQ(s.painter.currentPaint().join, Toolkit::drawing::StrokeJoin::Bevel);
    // An outline one unit wide around 96 by 96: about 4 * 96 pixels.
    EXPECT_NEAR(s.mass(), 4 * 96.0, 6.0);
    EXPECT_EQ(s.alpha(50, 50), 0);
}

TEST(PainterSvgTest, GradientFillStaysInThePaint) {
    const SVG svg = document("<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">"
                             "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" "
                             "stop-color=\"#0000ff\"/></linearGradient></defs>"
                             "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" fill=\"url(#g)\"/>");
    Scene s(48, 24);
    s.painter.drawSVG(svg, 0, 0);
    // Red to blue across the 24 units, at pixel centres, within 3/255.
    EXPECT_NEAR(s.at(1, 12)[0], 255.0 * (1.0 - 1.5 / 24.0), 3.0);
    EXPECT_NEAR(s.at(22, 12)[2], 255.0 * (22.5 / 24.0), 3.0);
    ASSERT_NE(s.painter.currentPaint().shader, nullptr);
    // A following fill of another path paints with the same gradient until setColor.
    s.painter.rect(24, 0, 24, 24);
    s.painter.fill();
    EXPECT_EQ(s.bitmap.color(40, 12), 0xFF0000FFu); // clamped beyond its end
    s.painter.setColor(0xFF00FF00u);
    EXPECT_EQ(s.painter.currentPaint().shader, nullptr);
}

TEST(PainterSvgTest, RadialGradientCentreAndRim) {
    const SVG svg = document("<defs><radialGradient id=\"r\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">"
                             "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" "
                             "stop-color=\"#000000\"/></radialGradient></defs>"
                             "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" fill=\"url(#r)\"/>");
    Scene s(48, 48);
    s.painter.drawSVG(svg, 0, 0, 1.0f, 2.0f);
    EXPECT_GT(s.at(24, 24)[0], 230);
    EXPECT_LT(s.at(1, 24)[0], 20);
    EXPECT_NEAR(s.at(36, 24)[0], 128, 12); // half way out
}

TEST(PainterSvgTest, GradientStrokeUsesItsGradient) {
    const SVG svg = document("<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"2\" "
                             "y1=\"0\" x2=\"22\" y2=\"0\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
                             "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient></defs>"
                             "<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" fill=\"none\" "
                             "stroke=\"url(#g)\" stroke-width=\"4\"/>");
    Scene s(24, 24);
    s.painter.drawSVG(svg, 0, 0);
    const uint8_t* left = s.at(3, 12);
    const uint8_t* right = s.at(20, 12);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_EQ(right[3], 255);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_EQ(s.alpha(12, 12), 0); // no fill
}

TEST(PainterSvgTest, PendingPathIsPaintedWithTheFirstShape) {
    Scene s(64, 64);
    s.painter.rect(40, 40, 8, 8);
    const SVG svg = square("fill=\"#ff0000\"");
    s.painter.drawSVG(svg, 0, 0);
    EXPECT_EQ(s.bitmap.color(44, 44), 0xFFFF0000u);
    EXPECT_TRUE(s.painter.currentPath().isEmpty());
}

TEST(PainterSvgTest, ShapesPaintInDocumentOrder) {
    const SVG svg = document("<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" fill=\"#ff0000\"/>"
                             "<circle cx=\"12\" cy=\"12\" r=\"6\" fill=\"#00ff00\"/>");
    Scene s(24, 24);
    s.painter.drawSVG(svg, 0, 0);
    EXPECT_EQ(s.bitmap.color(12, 12), 0xFF00FF00u);
    EXPECT_EQ(s.bitmap.color(2, 2), 0xFFFF0000u);
    EXPECT_EQ(s.painter.currentPaint().color, 0xFF00FF00u);
}

} // namespace
} // namespace painter_svg_test
} // namespace painter_test
