#include "toolkit_multiwindow/drawing/Painter.h"
#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace painter_test {
namespace {

using Toolkit::Bitmap;
using Toolkit::Painter;
using Toolkit::Shader;

constexpr uint32_t kOpaqueRed = 0xFFFF0000u;
constexpr uint32_t kOpaqueBlue = 0xFF0000FFu;

TEST(PainterTest, NewPainterHasTheOriginalDefaults) {
    const Painter p;
    const auto& paint = p.currentPaint();
    EXPECT_EQ(paint.color, 0xFF000000u);
    EXPECT_EQ(paint.style, Toolkit::drawing::PaintStyle::Fill);
    EXPECT_EQ(paint.strokeWidth, 0.0);
    EXPECT_TRUE(paint.antiAlias);
    EXPECT_EQ(paint.shader, nullptr);
    EXPECT_EQ(p.xferMode(), 3);
    EXPECT_EQ(p.alpha(), 255);
    EXPECT_EQ(p.textAlignment(), 0);
    EXPECT_EQ(p.currentFont().size, 12.0);
    EXPECT_TRUE(p.currentPath().isEmpty());
    EXPECT_FALSE(p.hasTarget());
}

TEST(PainterTest, SavingThePaintLeavesTheMatrixAlone) {
    Scene s(40, 10);
    s.painter.save(2);
    s.painter.setColor(kOpaqueBlue);
    s.painter.translate(10, 0);
    s.painter.restore();
    EXPECT_EQ(s.painter.currentPaint().color, 0xFF000000u);
    // The translation was not saved, so it outlives the restore.
    s.painter.rect(0, 0, 5, 5);
    s.painter.fill();
    EXPECT_EQ(s.inkBounds(), (Box{10, 0, 15, 5}));
}

TEST(PainterTest, EachRestoreUndoesTheSaveItMatches) {
    Scene s(40, 40);
    Painter& p = s.painter;
    p.setTextAlign(1);
    p.moveTo(1, 1);
    p.save(8 | 4);     // alignment and path
    p.save(2);         // paint
    p.save(1);         // canvas
    p.save(0x100 | 2); // unknown bits are kept and ignored
    p.setColor(kOpaqueRed);
    p.restore();
    EXPECT_EQ(p.currentPaint().color, 0xFF000000u);
    p.setColor(kOpaqueRed);
    p.setTextAlign(2);
    p.lineTo(5, 5);
    p.translate(20, 20);
    p.restore(); // canvas: translation gone, paint stays red
    EXPECT_EQ(p.currentPaint().color, kOpaqueRed);
    p.restore(); // paint
    EXPECT_EQ(p.currentPaint().color, 0xFF000000u);
    EXPECT_EQ(p.textAlignment(), 2);
    p.restore(); // alignment and path
    EXPECT_EQ(p.textAlignment(), 1);
    EXPECT_EQ(p.currentPath().points().size(), 1u);
    p.resetPath();
    p.rect(0, 0, 4, 4);
    p.fill();
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 4, 4}));
}

TEST(PainterTest, FontIsNeverSavedAndAnEmptyRestoreChangesNothing) {
    Painter p;
    p.save(15);
    p.setTextSize(30);
    p.restore();
    EXPECT_EQ(p.currentFont().size, 30.0);
    p.setColor(kOpaqueRed);
    p.restore();
    EXPECT_EQ(p.currentPaint().color, kOpaqueRed);
}

TEST(PainterTest, ColourForms) {
    struct Case {
        const char* name;
        void (*set)(Painter&);
        uint32_t expected;
    } const cases[] = {
        {"argb", [](Painter& p) { p.setColor(0x80112233u); }, 0x80112233u},
        {"a r g b", [](Painter& p) { p.setColor(0x40, 0x11, 0x22, 0x33); }, 0x40112233u},
        {"r g b", [](Painter& p) { p.setColor(0x11, 0x22, 0x33); }, 0xFF112233u},
        {"argb with alpha", [](Painter& p) { p.setColor(0xFF112233u, 64); }, 0x40112233u},
        {"components clamp", [](Painter& p) { p.setColor(300, -5, 256, 7); }, 0xFF00FF07u},
        {"alpha 300", [](Painter& p) { p.setColor(0x00112233u, 300); }, 0xFF112233u},
        {"alpha -1 reads as unsigned", [](Painter& p) { p.setColor(0x00112233u, -1); }, 0xFF112233u},
    };
    for (const Case& c : cases) {
        Painter p;
        c.set(p);
        EXPECT_EQ(p.currentPaint().color, c.expected) << c.name;
        EXPECT_EQ(p.alpha(), static_cast<int>(c.expected >> 24)) << c.name;
    }
}

TEST(PainterTest, AlphaPaintsAtItsFraction) {
    Scene s(10, 10);
    s.painter.setColor(0xFFFFFFFFu, 64);
    s.painter.rect(0, 0, 10, 10);
    s.painter.fill();
    EXPECT_NEAR(s.alpha(5, 5), 64, 1);
    EXPECT_EQ(s.painter.alpha(), 64);
}

// More colours than the canvas keeps Cairo patterns for, each drawn twice in a different order
// (kept, evicted and made again), pairs of them differing only in alpha: every fill lands in its
// own colour, exactly when opaque and within one step of the premultiplied value when half
// transparent.
TEST(PainterTest, ManyColoursEachFillInTheirOwnColour) {
    constexpr int kSide = 24;
    constexpr int kPixels = kSide * kSide; // 576 colours
    auto colourOf = [](int i) {
        const uint32_t rgb = static_cast<uint32_t>(i / 2) * 2654435761u >> 8 & 0xFFFFFFu;
        return (i % 2 == 0 ? 0xFF000000u : 0x80000000u) | rgb;
    };
    Scene s(kSide, kSide);
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < kPixels; ++k) {
            const int i = pass == 0 ? k : (k * 7) % kPixels; // 7 and 576 are coprime
            s.painter.setColor(colourOf(i));
            s.painter.setXferMode(static_cast<int32_t>(Toolkit::drawing::BlendMode::Src));
            s.painter.rect(static_cast<float>(i % kSide), static_cast<float>(i / kSide), 1, 1);
            s.painter.fill();
        }
    s.painter.flush();
    for (int i = 0; i < kPixels; ++i) {
        const uint32_t c = colourOf(i);
        const int a = static_cast<int>(c >> 24);
        const int expected[4] = {static_cast<int>(c >> 16 & 0xFF) * a / 255,
                                 static_cast<int>(c >> 8 & 0xFF) * a / 255,
                                 static_cast<int>(c & 0xFF) * a / 255, a};
        const uint8_t* px = s.at(i % kSide, i / kSide);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(px[ch], expected[ch], a == 255 ? 0 : 1) << "colour " << i << " channel " << ch;
    }
}

TEST(PainterTest, OutOfTableNumbersChangeNothing) {
    Painter p;
    p.setStyle(1);
    p.setStrokeCap(1);
    p.setStrokeJoin(2);
    p.setXferMode(12);
    p.setStrokeWidth(3);
    p.setStrokeMiter(7);
    for (int bad : {-1, 3, 29, 1000}) {
        p.setStyle(bad);
        p.setStrokeCap(bad);
        p.setStrokeJoin(bad);
        p.setXferMode(bad == 3 ? 29 : bad);
    }
    p.setStrokeWidth(-1);
    p.setStrokeWidth(NAN);
    p.setStrokeMiter(-2);
    const auto& paint = p.currentPaint();
    EXPECT_EQ(paint.style, Toolkit::drawing::PaintStyle::Stroke);
    EXPECT_EQ(paint.cap, Toolkit::drawing::StrokeCap::Round);
    EXPECT_EQ(paint.join, Toolkit::drawing::StrokeJoin::Bevel);
    EXPECT_EQ(p.xferMode(), 12);
    EXPECT_EQ(paint.strokeWidth, 3.0);
    EXPECT_EQ(paint.strokeMiter, 7.0);
    p.resetXferMode();
    EXPECT_EQ(p.xferMode(), 3);
}

TEST(PainterTest, ShaderStaysThroughAlphaAndGoesWithSetColor) {
    Scene s(100, 10);
    Shader shader;
    shader.addColor(0.0f, 0xFFFF0000u);
    shader.addColor(1.0f, 0xFF0000FFu);
    shader.createLinear(0, 0, 100, 0);
    s.painter.setShader(&shader);
    s.painter.setAlpha(128);
    EXPECT_NE(s.painter.currentPaint().shader, nullptr);
    s.painter.rect(0, 0, 100, 10);
    s.painter.fill();
    // Left end red, right end blue, both at half opacity (premultiplied), within 3/255.
    EXPECT_NEAR(s.at(1, 5)[0], 126, 3);
    EXPECT_NEAR(s.at(1, 5)[2], 1, 3);
    EXPECT_NEAR(s.at(98, 5)[2], 126, 3);
    EXPECT_NEAR(s.alpha(50, 5), 128, 1);
    s.painter.setColor(kOpaqueRed);
    EXPECT_EQ(s.painter.currentPaint().shader, nullptr);
    // Later stops do not reach a paint that already holds the gradient.
    s.painter.setShader(&shader);
    const auto held = s.painter.currentPaint().shader;
    shader.addColor(0.5f, 0xFF00FF00u);
    EXPECT_EQ(s.painter.currentPaint().shader, held);
    s.painter.setShader(nullptr);
    EXPECT_EQ(s.painter.currentPaint().shader, nullptr);
}

TEST(PainterTest, UnbuiltShaderCountsAsNone) {
    Scene s(10, 10);
    Shader noStops;
    noStops.createLinear(0, 0, 10, 0);
    s.painter.setColor(kOpaqueRed);
    s.painter.setShader(&noStops);
    EXPECT_EQ(s.painter.currentPaint().shader, nullptr);
    Shader neverBuilt;
    neverBuilt.addColor(0.0f, kOpaqueBlue);
    s.painter.setShader(&neverBuilt);
    s.painter.rect(0, 0, 10, 10);
    s.painter.fill();
    EXPECT_EQ(s.at(5, 5)[0], 255); // the paint's own red
    EXPECT_EQ(s.at(5, 5)[2], 0);
}

TEST(PainterTest, GradientThatPaintsNothingDrawsNothingEvenWithSource) {
    Scene s(10, 10);
    s.bitmap.fillColor(0xFF00FF00u);
    Shader decal;
    decal.addColor(0.0f, kOpaqueRed);
    decal.addColor(1.0f, kOpaqueBlue);
    decal.createLinear(5, 5, 5, 5, 3); // no extent, decal tiling
    s.painter.setShader(&decal);
    s.painter.setXferMode(1); // source would replace the green if anything were drawn
    s.painter.rect(0, 0, 10, 10);
    s.painter.fill();
    s.painter.drawText("X", 2, 8);
    EXPECT_EQ(s.bitmap.color(5, 5), 0xFF00FF00u);
}

TEST(PainterTest, InitAppliesTheBitmapScaleUntilResetMatrix) {
    Scene s(10, 10, 2.0f);
    s.painter.rect(1, 1, 1, 1);
    s.painter.fill();
    EXPECT_EQ(s.inkBounds(), (Box{2, 2, 4, 4}));
    s.bitmap.fillColor(0);
    s.painter.resetMatrix();
    s.painter.rect(1, 1, 1, 1);
    s.painter.fill();
    EXPECT_EQ(s.inkBounds(), (Box{1, 1, 2, 2}));
}

TEST(PainterTest, MatrixOperationsCompose) {
    struct Case {
        const char* name;
        void (*transform)(Painter&);
        Box expected; // where the rectangle (0, 0, 10, 4) lands
    } const cases[] = {
        {"translate", [](Painter& p) { p.translate(5, 7); }, {5, 7, 15, 11}},
        {"scale", [](Painter& p) { p.scale(2, 3); }, {0, 0, 20, 12}},
        {"rotate clockwise", [](Painter& p) { p.translate(20, 0), p.rotate(90); }, {16, 0, 20, 10}},
        {"skew", [](Painter& p) { p.skew(1, 0); }, {0, 0, 13, 4}}, // row 3 ends at x 13.5
        {"translate then scale", [](Painter& p) { p.translate(4, 4), p.scale(0.5f, 0.5f); }, {4, 4, 9, 6}},
    };
    for (const Case& c : cases) {
        Scene s(32, 32);
        s.painter.setAntiAlias(false);
        c.transform(s.painter);
        s.painter.rect(0, 0, 10, 4);
        s.painter.fill();
        EXPECT_EQ(s.inkBounds(), c.expected) << c.name;
    }
}

TEST(PainterTest, NothingIsDrawnWithoutAPremultipliedTarget) {
    Painter p;
    p.rect(0, 0, 4, 4);
    p.fill(); // no target yet: nothing to draw into, nothing breaks
    p.translate(1, 1);
    p.save(15);
    p.restore();
    EXPECT_TRUE(p.currentPath().isEmpty());

    Bitmap unpremultiplied;
    ASSERT_TRUE(unpremultiplied.init(8, 8, 4, 3));
    p.init(unpremultiplied);
    EXPECT_FALSE(p.hasTarget());
    p.rect(0, 0, 8, 8);
    p.fill();
    EXPECT_EQ(unpremultiplied.color(4, 4), 0u);

    Bitmap coverage;
    ASSERT_TRUE(coverage.init(8, 8, 1, 2));
    p.init(coverage);
    EXPECT_FALSE(p.hasTarget());

    Bitmap empty;
    p.init(empty);
    EXPECT_FALSE(p.hasTarget());

    Bitmap opaque;
    ASSERT_TRUE(opaque.init(8, 8, 4, 1));
    p.init(opaque);
    EXPECT_TRUE(p.hasTarget());
}

TEST(PainterTest, CopiesShareTheCanvasButNotThePaint) {
    Scene s(20, 10);
    s.painter.translate(10, 0);
    Painter copy(s.painter);
    copy.setColor(kOpaqueRed);
    EXPECT_EQ(s.painter.currentPaint().color, 0xFF000000u);
    copy.rect(0, 0, 5, 5);
    copy.fill();
    EXPECT_EQ(s.inkBounds(), (Box{10, 0, 15, 5})); // same matrix, same pixels
    EXPECT_EQ(s.bitmap.color(12, 2), kOpaqueRed);
}

TEST(PainterTest, TheCanvasKeepsItsPixelsWhenTheTargetIsReinitialised) {
    Bitmap target;
    ASSERT_TRUE(target.init(16, 16));
    Bitmap earlier(target);
    Painter p;
    p.init(target);
    ASSERT_TRUE(target.init(4, 4));
    p.rect(0, 0, 16, 16);
    p.fill(); // into the pixels the canvas was made over, not freed memory
    EXPECT_EQ(earlier.color(15, 15), 0xFF000000u);
    EXPECT_EQ(target.color(1, 1), 0u);
}

TEST(PainterTest, BlurFiltersChainAndShadowReplacesThem) {
    // Two blurs in a row spread like one of sqrt(s1^2 + s2^2); a square of side 2 adds 1/3.
    Scene s(96, 96);
    s.painter.addBlurFilter(2, 2);
    s.painter.addBlurFilter(3, 3);
    s.painter.rect(47, 47, 2, 2);
    s.painter.fill();
    double cx = 0, cy = 0;
    s.centroid(cx, cy);
    double var = 0.0, sum = 0.0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            sum += s.alpha(x, y);
            var += s.alpha(x, y) * (x + 0.5 - cx) * (x + 0.5 - cx);
        }
    const double expected = std::sqrt(4.0 + 9.0 + 1.0 / 3.0);
    EXPECT_NEAR(std::sqrt(var / sum), expected, 0.1 * expected);
    EXPECT_NEAR(s.mass(), 4.0, 0.04 * 4.0 + 0.5); // total alpha kept within 1% plus rounding

    s.painter.setShadow(1, 20, 10, 0xFF000000u);
    s.bitmap.fillColor(0);
    s.painter.rect(10, 10, 10, 10);
    s.painter.fill();
    // Shape and shadow carry equal alpha and do not overlap: the centroid lies halfway between
    // the shape's centre (15, 15) and the shadow's (15 + dx, 15 + dy); a second blur would show.
    s.centroid(cx, cy);
    EXPECT_NEAR(cx, 15 + 20 / 2.0, 0.25);
    EXPECT_NEAR(cy, 15 + 10 / 2.0, 0.25);
    EXPECT_NEAR(s.mass(), 200.0, 2.0);
    EXPECT_EQ(s.alpha(8, 15), 0); // the shape's edge is sharp: the blurs are gone
    EXPECT_EQ(s.alpha(10, 15), 255);
    s.painter.resetShadow();
    EXPECT_TRUE(s.painter.currentPaint().imageFilter.isEmpty());
}

TEST(PainterTest, WideShadowKeepsItsMassAndOffset) {
    // A sigma of 6 units at scale 2 is 12 pixels: the box-blur route, on the alpha alone.
    Scene s(200, 200, 2.0f);
    s.painter.setShadow(6, 20, 15, 0xFF0000FFu);
    s.painter.setColor(0x00000000u, 255); // an opaque black square: its alpha makes the shadow
    s.painter.rect(20, 20, 10, 10);
    s.painter.fill();
    // Shadow alone: blue channel mass, blurred, one square of 20 by 20 pixels, within 1%.
    EXPECT_NEAR(s.mass(2), 400.0, 4.0);
    double sx = 0.0, sy = 0.0, sum = 0.0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const double w = s.at(x, y)[2];
            sum += w, sx += w * (x + 0.5), sy += w * (y + 0.5);
        }
    EXPECT_NEAR(sx / sum, 2 * (25 + 20), 0.5);
    EXPECT_NEAR(sy / sum, 2 * (25 + 15), 0.5);
}

TEST(PainterTest, CornerEffectRunsBeforeTheDash) {
    Painter p;
    p.addCornerPathEffect(4);
    p.addDashPathEffect(5, 5, 0);
    ASSERT_EQ(p.currentPaint().pathEffects.size(), 2u);
    EXPECT_EQ(p.currentPaint().pathEffects[0].kind(), Toolkit::graphics::PathEffect::Kind::Corner);
    EXPECT_EQ(p.currentPaint().pathEffects[1].kind(), Toolkit::graphics::PathEffect::Kind::Dash);
    p.addDashPathEffect(0, 0, 0); // rejected intervals keep the chain
    EXPECT_EQ(p.currentPaint().pathEffects.size(), 2u);
    p.resetPathEffects();
    EXPECT_TRUE(p.currentPaint().pathEffects.empty());
}

TEST(PainterTest, DashCutsAStrokeIntoRuns) {
    Scene s(64, 8);
    s.painter.setAntiAlias(false);
    s.painter.setStrokeWidth(2);
    s.painter.addDashPathEffect(5, 5, 0);
    s.painter.line(0, 4, 60, 4);
    s.painter.stroke();
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(s.alpha(x, 4) > 0, (x % 10) < 5) << "x " << x;
}

TEST(PainterTest, MagnifierShowsTheSourceCentreInTheMiddle) {
    Scene s(100, 100);
    Shader ramp;
    ramp.addColor(0.0f, 0xFF000000u);
    ramp.addColor(1.0f, 0xFFFFFFFFu);
    ramp.createLinear(0, 0, 100, 0);
    s.painter.setShader(&ramp);
    s.painter.addMagnifierFilter(40, 40, 20, 20, 0);
    s.painter.rect(0, 0, 100, 100);
    s.painter.fill();
    // x shows 40 + x / 5 of the ramp (grey level x / 100), within 0.02.
    EXPECT_NEAR(s.at(50, 50)[0] / 255.0, 0.505, 0.02);
    EXPECT_NEAR(s.at(25, 50)[0] / 255.0, 0.455, 0.02);
    EXPECT_NEAR(s.at(75, 50)[0] / 255.0, 0.555, 0.02);
}

} // namespace
} // namespace painter_test
