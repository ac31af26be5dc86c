#include "PixelTarget.h"
#include "support/BlendReference.h"
#include "toolkit_multiwindow/graphics/Canvas.h"
#include "toolkit_multiwindow/graphics/Font.h"
#include "toolkit_multiwindow/graphics/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace canvas_blend_test {

using namespace Toolkit::graphics;
using halvo::test::BlendReference;
using halvo::test::PixelTarget;
using halvo::test::Rgba;
using Toolkit::drawing::BlendMode;

namespace {

// A destination and a source whose red and blue differ a lot, so an exchange shows in every mode.
constexpr uint8_t kDst[4] = {31, 92, 138, 153}; // premultiplied (0.2, 0.6, 0.9) at alpha 0.6
constexpr uint32_t kSrc = 0xC0CC4D1Au;          // unpremultiplied (0.8, 0.3, 0.1) at alpha 0.75
// A covered probe may differ from the double reference by this much (8-bit colour steps).
constexpr double kCoveredTolerance = 2.0 / 255.0;
// An edge pixel also carries the rasteriser's 8-bit coverage step.
constexpr double kEdgeTolerance = 3.0 / 255.0;

Rgba srcPremultiplied() {
    const double a = ((kSrc >> 24) & 0xff) / 255.0;
    return {((kSrc >> 16) & 0xff) / 255.0 * a, ((kSrc >> 8) & 0xff) / 255.0 * a, (kSrc & 0xff) / 255.0 * a,
            a};
}

Rgba dstValue() {
    return {kDst[0] / 255.0, kDst[1] / 255.0, kDst[2] / 255.0, kDst[3] / 255.0};
}

void expectPixel(const uint8_t* p, const Rgba& want, double tolerance, const std::string& where) {
    EXPECT_NEAR(p[0] / 255.0, want.r, tolerance) << where << " red";
    EXPECT_NEAR(p[1] / 255.0, want.g, tolerance) << where << " green";
    EXPECT_NEAR(p[2] / 255.0, want.b, tolerance) << where << " blue";
    EXPECT_NEAR(p[3] / 255.0, want.a, tolerance) << where << " alpha";
}

class CanvasBlendTest : public ::testing::TestWithParam<int> {};

TEST_P(CanvasBlendTest, CoveredEdgeAndOutsidePixelsFollowTheReference) {
    const int mode = GetParam();
    PixelTarget target(32, 32);
    target.fill(kDst[0], kDst[1], kDst[2], kDst[3]);
    Canvas canvas(target.data(), target.width(), target.height(), target.rowBytes());
    Paint paint;
    paint.color = kSrc;
    paint.blendMode = static_cast<BlendMode>(mode);
    // The left edge halves column 4; rows 4..19 are fully covered.
    canvas.drawRect({4.5, 4.0, 20.0, 20.0}, paint);

    expectPixel(target.at(10, 10), BlendReference::blend(mode, srcPremultiplied(), dstValue()),
                kCoveredTolerance, std::string(BlendReference::name(mode)) + " covered");
    expectPixel(target.at(4, 10),
                BlendReference::blendWithCoverage(mode, srcPremultiplied(), dstValue(), 0.5), kEdgeTolerance,
                std::string(BlendReference::name(mode)) + " edge");
    for (auto [x, y] : {std::pair{2, 2}, std::pair{25, 10}, std::pair{10, 28}, std::pair{31, 31}}) {
        const uint8_t* p = target.at(x, y);
        EXPECT_TRUE(p[0] == kDst[0] && p[1] == kDst[1] && p[2] == kDst[2] && p[3] == kDst[3])
            << BlendReference::name(mode) << " touched outside at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, CanvasBlendTest, ::testing::Range(0, 29),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(BlendReference::name(info.param));
                         });

// Red must land in our red byte whichever way a draw reaches the pixels.
struct RedCase {
    const char* name;
    std::function<void(Canvas&, PixelTarget&)> draw;
};

Path square() {
    Path p;
    p.addRect({8, 8, 32, 32});
    return p;
}

const RedCase kRedCases[] = {
    {"fill",
     [](Canvas& c, PixelTarget&) {
         Paint p;
         p.color = 0xffff0000u;
         c.drawPath(square(), p);
     }},
    {"stroke",
     [](Canvas& c, PixelTarget&) {
         Paint p;
         p.color = 0xffff0000u;
         p.style = Toolkit::drawing::PaintStyle::Stroke;
         p.strokeWidth = 30;
         c.drawPath(square(), p);
     }},
    {"strokeAndFill",
     [](Canvas& c, PixelTarget&) {
         Paint p;
         p.color = 0xffff0000u;
         p.style = Toolkit::drawing::PaintStyle::StrokeAndFill;
         p.strokeWidth = 2;
         c.drawPath(square(), p);
     }},
    {"ourBlendMode",
     [](Canvas& c, PixelTarget& t) {
         t.fill(255, 255, 255, 255);
         Paint p;
         p.color = 0xffff0000u;
         p.blendMode = BlendMode::Modulate;
         c.drawPath(square(), p);
     }},
    {"hue",
     [](Canvas& c, PixelTarget& t) {
         t.fill(255, 0, 0, 255);
         Paint p;
         p.color = 0xffff0000u;
         p.blendMode = BlendMode::Hue;
         c.drawPath(square(), p);
     }},
    {"blurred",
     [](Canvas& c, PixelTarget&) {
         Paint p;
         p.color = 0xffff0000u;
         p.imageFilter.addBlur(1.0, 1.0);
         c.drawPath(square(), p);
     }},
    {"gradient",
     [](Canvas& c, PixelTarget&) {
         GradientDescription d;
         d.x1 = 40;
         d.colors = {0xffff0000u, 0xffff0000u};
         d.positions = {0.0f, 1.0f};
         Paint p;
         p.shader = Gradient::make(d);
         c.drawPath(square(), p);
     }},
    {"sweep",
     [](Canvas& c, PixelTarget&) {
         GradientDescription d;
         d.kind = GradientDescription::Kind::Sweep;
         d.x0 = d.y0 = 20;
         d.colors = {0xffff0000u, 0xffff0000u};
         Paint p;
         p.shader = Gradient::make(d);
         c.drawPath(square(), p);
     }},
    {"image",
     [](Canvas& c, PixelTarget&) {
         PixelTarget image(4, 4);
         image.fill(255, 0, 0, 255);
         c.drawImageRect(image.view(), {0, 0, 4, 4}, {8, 8, 32, 32}, Toolkit::drawing::FilterMode::Linear,
                         nullptr);
     }},
    {"clipDifference",
     [](Canvas& c, PixelTarget&) {
         c.clipRect({0, 0, 4, 4}, Toolkit::drawing::ClipOp::Difference, true);
         Paint p;
         p.color = 0xffff0000u;
         c.drawPath(square(), p);
     }},
    {"text",
     [](Canvas& c, PixelTarget&) {
         Font f;
         f.typeface = Typeface::makeFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
         f.size = 40;
         Paint p;
         p.color = 0xffff0000u;
         c.drawText("\xe2\x96\x88", 3, 4, 36, f, p); // a full block
     }},
};

TEST(CanvasRedTest, RedStaysRedOnEveryPath) {
    for (const RedCase& rc : kRedCases) {
        PixelTarget target(40, 40);
        Canvas canvas(target.data(), 40, 40, target.rowBytes());
        rc.draw(canvas, target);
        canvas.flush();
        const uint8_t* p = target.at(20, 20);
        EXPECT_GE(p[0], 250) << rc.name;
        EXPECT_LE(p[1], 3) << rc.name;
        EXPECT_LE(p[2], 3) << rc.name;
        EXPECT_GE(p[3], 250) << rc.name;
    }
}

} // namespace

} // namespace canvas_blend_test
