// "Painter" as a script sees it: the shorter forms' edge cases by pixel probe, colours crossing as
// 32-bit integers, the constants, the errors and the lifetime of what a painter draws with.

#include "PainterScriptHarness.h"
#include "script/sqrat/ArgumentError.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/Painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace Toolkit::test {
namespace painter_script_api_probe_test {
namespace {

constexpr int kSide = 64;

// A script painter ::p over ::bm, a transparent 64 x 64 bitmap the test also holds.
class PainterScriptApiProbeTest : public testing::Test {
  protected:
    void SetUp() override {
        h.setRootBitmap("bm", target);
        ASSERT_EQ(h.errorOf("::p := Painter(); p.init(bm);"), "");
    }

    void run(const std::string& script) { ASSERT_EQ(h.errorOf(script), "") << script; }
    std::uint32_t at(int x, int y) const { return target->color(x, y); }

    PainterScriptHarness h;
    SharedPtr<Bitmap> target = makePainterTestBitmap(kSide, kSide, 0u);
};

// --- Edge cases of the shorter forms -----------------------------------------------------------

TEST_F(PainterScriptApiProbeTest, SaveWithoutFlagsRestoresEverything) {
    run("p.setColor(0xFF0000FF); p.setStrokeWidth(1);"
        "p.save(); p.setColor(0xFFFF0000); p.setStrokeWidth(9); p.translate(20, 20); p.clipRect(0, 0, 5, 5);"
        "p.rect(0, 0, 10, 10); p.setTextAlign(2); p.restore();"
        "p.rect(30, 30, 10, 10); p.fill();");
    EXPECT_EQ(at(35, 35), 0xFF0000FFu); // colour back, clip and matrix gone
    EXPECT_EQ(at(5, 5), 0u);            // the path saved before held nothing
    EXPECT_EQ(at(25, 25), 0u);          // the translation was undone
    Painter* p = h.rootObject<Painter>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->textAlignment(), 0);
    EXPECT_EQ(p->currentPaint().strokeWidth, 1.0);
}

TEST_F(PainterScriptApiProbeTest, ClipWithoutOperationIntersectsWithThePath) {
    run("p.setColor(0xFF00FF00); p.circle(32, 32, 10); p.clip(); p.rect(0, 0, 64, 64); p.fill();");
    EXPECT_EQ(at(32, 32), 0xFF00FF00u);
    EXPECT_EQ(at(32, 25), 0xFF00FF00u);
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(32, 45), 0u);
}

TEST_F(PainterScriptApiProbeTest, ThreeArgumentDrawBitmapSamplesNearest) {
    SharedPtr<Bitmap> checker = makePainterTestBitmap(2, 1, 0xFFFF0000u);
    auto* px = static_cast<std::uint8_t*>(checker->pixels());
    px[4] = 0, px[5] = 0, px[6] = 255, px[7] = 255; // the right pixel blue
    checker->notifyPixelsChanged();
    h.setRootBitmap("checker", checker);
    run("p.scale(10, 10); p.drawBitmap(checker, 0, 0);");
    // Linear filtering would blend across the seam at x 10.
    for (int x : {0, 5, 9})
        EXPECT_EQ(at(x, 4), 0xFFFF0000u) << x;
    for (int x : {10, 14, 19})
        EXPECT_EQ(at(x, 4), 0xFF0000FFu) << x;
}

TEST_F(PainterScriptApiProbeTest, ThreeArgumentDrawSvgIsOpaqueAtScaleOne) {
    run("var s = SVG(); s.initFromString(\"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/></svg>\"); p.drawSVG(s, 5, 5);");
    EXPECT_EQ(at(5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(14, 14), 0xFFFF0000u);
    EXPECT_EQ(at(15, 15), 0u); // not scaled up
    EXPECT_EQ(at(4, 4), 0u);
}

TEST_F(PainterScriptApiProbeTest, ThreeArgumentCircleIsClockwise) {
    // Under the winding rule a counter-clockwise inner circle cuts a hole, a clockwise one not.
    run("p.setColor(0xFFFFFFFF); p.circle(20, 32, 14); p.circle(20, 32, 6, Painter.DIRECTION_CCW); p.fill();"
        "p.circle(46, 32, 14); p.circle(46, 32, 6); p.fill();");
    EXPECT_EQ(at(20, 32), 0u);
    EXPECT_EQ(at(20, 22), 0xFFFFFFFFu);
    EXPECT_EQ(at(46, 32), 0xFFFFFFFFu);
}

// Ink bounds of the fully covered pixels: left, top, right, bottom (exclusive).
std::array<int, 4> solidBounds(const Bitmap& b) {
    std::array<int, 4> box{kSide, kSide, 0, 0};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if ((b.color(x, y) >> 24) == 0xFFu) {
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
            }
    return box;
}

TEST_F(PainterScriptApiProbeTest, TwelveArgumentRoundRectIsInsetByHalfTheStroke) {
    run("p.setStrokeWidth(4); p.roundRect(10, 10, 40, 30, 0, 0, 0, 0, 0, 0, 0, 0); p.fill();");
    EXPECT_EQ(solidBounds(*target), (std::array<int, 4>{12, 12, 48, 38}));
    target->fillColor(0);
    run("p.setStrokeWidth(4); p.roundRect(10, 10, 40, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0); p.fill();");
    EXPECT_EQ(solidBounds(*target), (std::array<int, 4>{10, 10, 50, 40}));
    target->fillColor(0);
    run("p.setStrokeWidth(4); p.roundRect(10, 10, 40, 30, 0, 0, 0, 0); p.fill();");
    EXPECT_EQ(solidBounds(*target), (std::array<int, 4>{12, 12, 48, 38}));
}

// --- Colours -----------------------------------------------------------------------------------

TEST_F(PainterScriptApiProbeTest, ColoursCrossAsTheIntegersBits) {
    struct Case {
        const char* setColor;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"p.setColor(0x80FF0000)", 0x80FF0000u},     {"p.setColor(128, 255, 0, 0)", 0x80FF0000u},
        {"p.setColor(255, 0, 0)", 0xFFFF0000u},      {"p.setColor(0xFFFF0000, 128)", 0x80FF0000u},
        {"p.setColor(0x40FF0000, -1)", 0xFFFF0000u}, {"p.setColor(0x2000FF00); p.setAlpha(-1)", 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        target->fillColor(0);
        run(std::string(c.setColor) + "; p.rect(0, 0, 20, 20); p.fill();");
        EXPECT_EQ(at(5, 5), c.expected) << c.setColor;
    }
    // "color" hands the pixel's 32 bits back: an alpha of 0x80 reads as a negative integer.
    target->fillColor(0);
    run("p.setColor(0x80FF0000); p.rect(0, 0, 20, 20); p.fill();");
    EXPECT_EQ(h.eval<int>("bm.color(5, 5)"), static_cast<int32_t>(0x80FF0000u));
    EXPECT_TRUE(h.eval<bool>("bm.color(5, 5) == 0x80FF0000 && bm.color(5, 5) < 0"));
    run("p.setAlpha(-1);");
    EXPECT_EQ(h.eval<int>("p.alpha()"), 255);
    run("p.setAlpha(300);");
    EXPECT_EQ(h.eval<int>("p.alpha()"), 255);
}

TEST_F(PainterScriptApiProbeTest, RedStaysRedThroughEveryPath) {
    // A red/blue swap anywhere between the script and the pixels would show at one of these.
    run("::red := Bitmap(); red.init(8, 8); red.fillColor(0xFFFF0000);"
        "::sh := Shader(); sh.addColor(0, 0xFFFF0000); sh.addColor(1, 0xFFFF0000); sh.createLinear(0, 0, 64, "
        "0);"
        "::icon := SVG(); icon.initFromString(\"<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
        "<rect width='8' height='8' fill='#ff0000'/></svg>\");");
    const char* paths[] = {
        "p.setColor(0xFFFF0000); p.rect(0, 0, 8, 8); p.fill()",
        "p.setColor(255, 255, 0, 0); p.rect(0, 0, 8, 8); p.fill()",
        "p.setShader(sh); p.rect(0, 0, 8, 8); p.fill(); p.setShader(null)",
        "p.drawBitmap(red, 0, 0)",
        "p.drawSprite(red, 0, 0)",
        "p.drawBitmapRect(red, 0, 0, 8, 8)",
        "p.drawCenteredAndScaledBitmapWithShader(red, 0, 0, 8, 8, null)",
        "p.drawSVG(icon, 0, 0)",
        "p.setShadow(0, 20, 20, 0xFFFF0000); p.setColor(0xFF0000FF); p.rect(-20, -20, 8, 8); p.fill(); "
        "p.resetShadow()",
    };
    for (const char* path : paths) {
        target->fillColor(0);
        run(std::string("p.save(); ") + path + "; p.restore();");
        EXPECT_EQ(at(4, 4), 0xFFFF0000u) << path;
    }
}

TEST_F(PainterScriptApiProbeTest, DashTooFineForItsPathDrawsTheLineUndashed) {
    // Millions of dashes would take unbounded memory and time: the line is drawn whole instead.
    run("p.setColor(0xFF00FF00); p.setStrokeWidth(4); p.addDashPathEffect(0.001, 0.001, 0);"
        "p.moveTo(0, 10); p.lineTo(2000000000, 10); p.stroke();"
        "p.resetPathEffects(); p.addDashPathEffect(2, 2, 0); p.moveTo(0, 30); p.lineTo(60, 30); p.stroke();");
    for (int x : {1, 2, 3, 30, 61})
        EXPECT_EQ(at(x, 10), 0xFF00FF00u) << x;
    // A sane pattern still dashes.
    EXPECT_EQ(at(1, 30), 0xFF00FF00u);
    EXPECT_EQ(at(3, 30), 0u);
}

TEST_F(PainterScriptApiProbeTest, HugePathReservationIsOnlyAHint) {
    run("p.reservePath(2147483647); p.reservePath(-5); p.setColor(0xFF00FF00); p.rect(0, 0, 8, 8); "
        "p.fill();");
    EXPECT_EQ(at(4, 4), 0xFF00FF00u);
}

// --- Constants ---------------------------------------------------------------------------------

TEST_F(PainterScriptApiProbeTest, ConstantsHaveTheirDocumentedNumbers) {
    struct Constant {
        const char* name;
        int value;
    };
    const Constant constants[] = {
        {"CLIP_Difference", 0},
        {"CLIP_Intersect", 1},
        {"STYLE_Fill", 0},
        {"STYLE_Stroke", 1},
        {"STYLE_StrokeAndFill", 2},
        {"CAP_Butt", 0},
        {"CAP_Round", 1},
        {"CAP_Square", 2},
        {"JOIN_Miter", 0},
        {"JOIN_Round", 1},
        {"JOIN_Bevel", 2},
        {"DIRECTION_CW", 0},
        {"DIRECTION_CCW", 1},
        {"FILLTYPE_Winding", 0},
        {"FILLTYPE_EvenOdd", 1},
        {"FILLTYPE_InverseWinding", 2},
        {"FILLTYPE_InverseEvenOdd", 3},
        {"XFERMODE_Clear", 0},
        {"XFERMODE_Src", 1},
        {"XFERMODE_Dst", 2},
        {"XFERMODE_SrcOver", 3},
        {"XFERMODE_DstOver", 4},
        {"XFERMODE_SrcIn", 5},
        {"XFERMODE_DstIn", 6},
        {"XFERMODE_SrcOut", 7},
        {"XFERMODE_DstOut", 8},
        {"XFERMODE_SrcATop", 9},
        {"XFERMODE_DstATop", 10},
        {"XFERMODE_Xor", 11},
        {"XFERMODE_Plus", 12},
        {"XFERMODE_Modulate", 13},
        {"XFERMODE_Screen", 14},
        {"XFERMODE_Overlay", 15},
        {"XFERMODE_Darken", 16},
        {"XFERMODE_Lighten", 17},
        {"XFERMODE_ColorDodge", 18},
        {"XFERMODE_ColorBurn", 19},
        {"XFERMODE_HardLight", 20},
        {"XFERMODE_SoftLight", 21},
        {"XFERMODE_Difference", 22},
        {"XFERMODE_Exclusion", 23},
        {"XFERMODE_Multiply", 24},
        {"XFERMODE_Hue", 25},
        {"XFERMODE_Saturation", 26},
        {"XFERMODE_Color", 27},
        {"XFERMODE_Luminosity", 28},
        {"FONTSTYLE_Normal", 0},
        {"FONTSTYLE_Bold", 1},
        {"FONTSTYLE_Italic", 2},
        {"FONTSTYLE_BoldItalic", 3},
        {"ALIGN_Left", 0},
        {"ALIGN_Center", 1},
        {"ALIGN_Right", 2},
        {"SAVE_Canvas", 1},
        {"SAVE_Paint", 2},
        {"SAVE_Path", 4},
        {"SAVE_All", 15},
        {"FILTERMODE_Nearest", 0},
        {"FILTERMODE_Linear", 1},
        {"MIPMAPMODE_None", 0},
        {"MIPMAPMODE_Nearest", 1},
        {"MIPMAPMODE_Linear", 2},
    };
    for (const Constant& c : constants) {
        EXPECT_EQ(h.eval<int>(std::string("Painter.") + c.name), c.value) << c.name;
        EXPECT_EQ(h.eval<int>(std::string("p.") + c.name), c.value) << c.name; // through an instance
    }
}

// --- Errors ------------------------------------------------------------------------------------

// "1, 2, ..., n" as script arguments.
std::string numbers(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += (i > 1 ? ", " : "") + std::to_string(i);
    return out;
}

TEST_F(PainterScriptApiProbeTest, WrongCountForAnOverloadedNameRaises) {
    struct Case {
        const char* name;
        int count;
    };
    const Case cases[] = {
        {"save", 2},       {"arcTo", 4},       {"rect", 2},           {"recti", 3},
        {"oval", 6},       {"circle", 2},      {"roundRect", 9},      {"roundRect", 5},
        {"roundRecti", 8}, {"roundRecti", 3},  {"clip", 2},           {"clipPreserve", 3},
        {"clipRect", 3},   {"clipRecti", 6},   {"clipRegion", 0},     {"setColor", 5},
        {"setColor", 0},   {"drawBitmap", 4},  {"drawBitmapRect", 6}, {"drawBitmapRectToRect", 10},
        {"drawSVG", 2},    {"drawSVGRect", 7},
    };
    for (const Case& c : cases) {
        const std::string script = std::string("p.") + c.name + "(" + numbers(c.count) + ");";
        EXPECT_EQ(h.errorOf(script), Sqrat::ArgumentError::kNoOverload) << script;
    }
}

TEST_F(PainterScriptApiProbeTest, ArgumentsOfTheWrongKindRaise) {
    run("::rg := Region(); ::sh := Shader(); ::svg := SVG();");
    const char* notStatic[] = {"Painter.lineTo(1, 2);", "Painter.rect(1, 2, 3, 4);", "Painter.alpha();"};
    for (const char* script : notStatic)
        EXPECT_EQ(h.errorOf(script), Sqrat::ArgumentError::kNotStatic) << script;
    const char* wrongClass[] = {"p.drawBitmap(rg, 0, 0);",
                                "p.init(sh);",
                                "p.clipRegion(bm);",
                                "p.setShader(bm);",
                                "p.drawSVG(bm, 0, 0);",
                                "p.rect(rg);",
                                "p.drawCenteredAndScaledBitmapWithShader(bm, 0, 0, 9, 9, rg);"};
    for (const char* script : wrongClass)
        EXPECT_NE(h.errorOf(script).find("has an invalid type 'instance'"), std::string::npos) << script;
    const char* nullRefused[] = {
        "p.init(null);", "p.drawBitmap(null, 0, 0);", "p.clipRegion(null, 1);",   "p.drawSVG(null, 0, 0);",
        "p.rect(null);", "p.arcTo(null, 0, 90);",     "p.drawSprite(null, 1, 1);"};
    for (const char* script : nullRefused)
        EXPECT_NE(h.errorOf(script).find("has an invalid type 'null'"), std::string::npos) << script;
    // Null means "no shader" where a shader is optional.
    run("p.setShader(null); p.drawCenteredAndScaledBitmapWithShader(bm, 0, 0, 9, 9, null);");
    EXPECT_NE(h.errorOf("p.lineTo(\"x\", 2);").find("parameter 1"), std::string::npos);
}

TEST_F(PainterScriptApiProbeTest, ElidedTextTakesExactlyThreeArguments) {
    EXPECT_EQ(h.eval<std::string>("p.elidedText(\"  Hall  \", 1000, false)"), "Hall");
    EXPECT_EQ(h.eval<std::string>("p.elidedText(\"Hall\", 0, true)"), "");
    EXPECT_NE(h.errorOf("p.elidedText(\"Hall\", 100);"), "");
    EXPECT_NE(h.errorOf("p.elidedText(\"Hall\", 100, true, 4);"), "");
    // Text that is not UTF-8 cannot be converted: a script error, not a crash.
    EXPECT_EQ(h.errorOf("p.elidedText(\"a\\xff\", 100, true);"), "Conversion failed");
}

TEST_F(PainterScriptApiProbeTest, FontMetricsIsANewInstanceWithItsHeight) {
    if (!registerPainterTestFont("DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    run("p.setFont(\"DejaVuSans.ttf\"); p.setTextSize(20); ::fm := p.fontMetrics();");
    const auto* m = h.rootObject<FontMetrics>("fm");
    ASSERT_NE(m, nullptr);
    EXPECT_LT(m->top, 0.0f);
    EXPECT_FLOAT_EQ(h.eval<float>("fm.height()"), m->bottom - m->top);
    // A copy: later font changes do not reach it.
    run("p.setTextSize(40);");
    EXPECT_FLOAT_EQ(h.eval<float>("fm.height()"), m->bottom - m->top);
    EXPECT_GT(h.eval<float>("p.fontMetrics().height()"), m->bottom - m->top);
}

// --- Lifetimes (run under AddressSanitizer) ----------------------------------------------------

TEST_F(PainterScriptApiProbeTest, PainterKeepsDrawingIntoADroppedTarget) {
    // Another share of the pixels lets the test see what the painter drew after everyone else let
    // the target go.
    SharedPtr<Bitmap> dropped = makePainterTestBitmap(16, 16, 0u);
    const Bitmap view = *dropped;
    h.setRootBitmap("dropped", dropped);
    dropped.reset();
    run("::q := Painter(); q.init(dropped); delete ::dropped; collectgarbage();"
        "q.setColor(0xFF00FF00); q.rect(0, 0, 8, 8); q.fill();");
    EXPECT_EQ(view.color(4, 4), 0xFF00FF00u);
    // And with nothing left anywhere but the painter's canvas.
    run("var b = Bitmap(); b.init(16, 16); ::q.init(b); b = null; collectgarbage();"
        "q.rect(0, 0, 16, 16); q.fill(); q.drawText(\"x\", 2, 10);");
}

TEST_F(PainterScriptApiProbeTest, PaintKeepsADroppedShader) {
    run("var s = Shader(); s.addColor(0, 0xFFFF0000); s.addColor(1, 0xFFFF0000); s.createLinear(0, 0, 64, 0);"
        "p.setShader(s); s = null; collectgarbage(); p.rect(0, 0, 10, 10); p.fill();");
    EXPECT_EQ(at(5, 5), 0xFFFF0000u);
    run("var s = Shader(); s.addColor(0, 0xFF0000FF); s.addColor(1, 0xFF0000FF); s.createLinear(0, 0, 64, 0);"
        "var b = Bitmap(); b.init(4, 4); b.fillColor(0xFFFFFFFF);"
        "p.drawCenteredAndScaledBitmapWithShader(b, 20, 20, 8, 8, s); s = null; b = null; collectgarbage();");
    EXPECT_EQ(at(24, 24), 0xFFFFFFFFu);
}

TEST_F(PainterScriptApiProbeTest, CloneSharesTheCanvasButNotThePaint) {
    run("p.setColor(0xFF0000FF); var c = clone p; c.setColor(0xFFFF0000); c.rect(0, 0, 8, 8); c.fill();"
        "p.rect(10, 0, 8, 8); p.fill();");
    EXPECT_EQ(at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(at(14, 4), 0xFF0000FFu);
}

TEST_F(PainterScriptApiProbeTest, PainterWithoutTargetDrawsNothing) {
    run("var n = Painter(); n.rect(0, 0, 10, 10); n.fill(); n.drawText(\"x\", 1, 1); n.save(); n.restore();"
        "n.clip(); n.drawBitmap(bm, 0, 0); n.flush();");
    EXPECT_EQ(at(5, 5), 0u);
}

// --- Knob arcs and text alignment --------------------------------------------------------------

// Colour on the centre line of a circle of radius 24 around (32, 32) at an angle in degrees
// (0 at 3 o'clock, clockwise on screen).
std::uint32_t knobTrackColor(const Bitmap& b, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return b.color(static_cast<int>(32.0 + 24.0 * std::cos(a)), static_cast<int>(32.0 + 24.0 * std::sin(a)));
}

TEST_F(PainterScriptApiProbeTest, KnobValueArcCoversOnlyItsSweep) {
    // A grey track of 270 degrees from 7:30 o'clock, then the value in red over it, as a knob
    // draws itself; stroke 4 wide with round caps, so probes on the centre line are fully covered
    // and probes 8 px or more from an arc's end are untouched (exact colours, no tolerance).
    run("function knob(p, x, y, w, h, v) {"
        "  p.setStyle(Painter.STYLE_Stroke); p.setStrokeWidth(4); p.setStrokeCap(Painter.CAP_Round);"
        "  p.setColor(0xFF808080); p.arc(x, y, w, h, 135, 270); p.stroke();"
        "  p.setColor(0xFFFF0000); p.arc(x, y, w, h, 135, 270 * v); p.stroke();"
        "}"
        "knob(p, 8, 8, 48, 48, 0.5);");
    for (double a : {150.0, 200.0, 255.0})
        EXPECT_EQ(knobTrackColor(*target, a), 0xFFFF0000u) << a;
    for (double a : {290.0, 0.0, 30.0})
        EXPECT_EQ(knobTrackColor(*target, a), 0xFF808080u) << a;
    EXPECT_EQ(knobTrackColor(*target, 90.0), 0u); // the gap at the bottom stays open
    EXPECT_EQ(at(32, 32), 0u);
    // A value of 0 sweeps nothing: the track shows everywhere.
    target->fillColor(0);
    run("knob(p, 8, 8, 48, 48, 0);");
    EXPECT_EQ(knobTrackColor(*target, 150.0), 0xFF808080u);
}

TEST_F(PainterScriptApiProbeTest, DrawTextIgnoresTheAlignmentAndDrawTextRectHonoursIt) {
    if (!registerPainterTestFont("DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // Leftmost inked column of the bitmap, or -1 when blank.
    auto leftInk = [this] {
        for (int x = 0; x < kSide; ++x)
            for (int y = 0; y < kSide; ++y)
                if ((at(x, y) >> 24) > 128)
                    return x;
        return -1;
    };
    run("p.setFont(\"DejaVuSans.ttf\"); p.setTextSize(20); p.setColor(0xFF000000);"
        "p.drawText(\"X\", 32, 40);");
    const int plain = leftInk();
    ASSERT_GE(plain, 31); // the point is the left end of the baseline
    for (int align : {1, 2}) {
        target->fillColor(0);
        run("p.setTextAlign(" + std::to_string(align) + "); p.drawText(\"X\", 32, 40);");
        EXPECT_EQ(leftInk(), plain) << align;
    }
    // To centre about x the script uses drawTextRect on a box centred on x, or measures with
    // textWidth; both put the capital in the same column within a pixel.
    target->fillColor(0);
    run("p.setTextAlign(Painter.ALIGN_Center); p.drawTextRect(\"X\", 0, 20, 64, 40);");
    const int centred = leftInk();
    EXPECT_LT(centred, plain - 3);
    target->fillColor(0);
    run("p.setTextAlign(Painter.ALIGN_Left); p.drawText(\"X\", 32 - p.textWidth(\"X\") / 2, 40);");
    EXPECT_NEAR(leftInk(), centred, 1);
}

} // namespace
} // namespace painter_script_api_probe_test
} // namespace Toolkit::test
