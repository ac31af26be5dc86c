// Every member form of "Painter" against the full C++ call with the values the shorter forms
// supply: the script call on one painter and bitmap, the C++ call on a twin, then the same C++
// prelude and epilogue on both (the epilogue paints the path, a probe square and a text line, so
// paint, path, font, matrix and clip all reach the pixels). Bytes and results must be identical.

#include "PainterScriptHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontMetrics.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace Toolkit::test {
namespace painter_script_api_twin_test {
namespace {

constexpr int kSide = 64;
constexpr std::uint32_t kBackground = 0xFF202428u;
constexpr const char* kFont = "DejaVuSans.ttf";
constexpr const char* kMonoFont = "DejaVuSansMono.ttf";
constexpr const char* kIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\">"
    "<rect x=\"2\" y=\"2\" width=\"18\" height=\"10\" fill=\"#30c050\" stroke=\"#e04010\" "
    "stroke-width=\"2\"/><circle cx=\"16\" cy=\"8\" r=\"5\" fill=\"#2060f0\" opacity=\"0.6\"/></svg>";

// What one side draws with: its own target, and the script's objects (shared by both sides).
struct Twin {
    Bitmap* target;
    const Bitmap* source;       // 16 x 16, scale 1, a pattern with alpha
    const Bitmap* doubleSource; // 32 x 32 pixels at scale 2
    const SVG* svg;
    const Shader* shader;
    const Region* region;
    const Rect* rect;
};

std::string none() {
    return "null";
}
std::string show(int32_t n) {
    return "int " + std::to_string(n);
}
std::string show(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "float %.9g", static_cast<double>(f));
    return text;
}
std::string show(bool b) {
    return b ? "true" : "false";
}
std::string show(const std::string& s) {
    return "'" + s + "'";
}
std::string show(const FontMetrics& m) {
    std::string out = "metrics";
    for (float f : {m.top, m.ascent, m.descent, m.bottom, m.leading, m.avgCharWidth, m.maxCharWidth, m.xMin,
                    m.xMax, m.xHeight})
        out += " " + show(f);
    return out;
}

// The script's result at the top of the stack, in the form `show` gives the C++ result.
std::string scriptResult(HSQUIRRELVM v) {
    switch (sq_gettype(v, -1)) {
    case OT_NULL:
        return none();
    case OT_INTEGER: {
        SQInteger n = 0;
        sq_getinteger(v, -1, &n);
        return show(static_cast<int32_t>(n));
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        return show(static_cast<float>(f));
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        return show(b != SQFalse);
    }
    case OT_STRING:
        return show(Sqrat::Var<std::string>(v, -1).get());
    case OT_INSTANCE: {
        const auto* m = static_cast<const FontMetrics*>(
            Sqrat::InstanceHolder::objectAs(v, -1, Sqrat::ClassType<FontMetrics>::tag()));
        return m != nullptr ? show(*m) : "an instance of another class";
    }
    default:
        return "unexpected type";
    }
}

void prelude(Painter& p) {
    p.setFont(kFont);
    p.setTextSize(12.0f);
    p.setStrokeWidth(2.0f);
    p.setColor(0xFF3366CCu);
}

void epilogue(Painter& p) {
    p.strokePreserve();
    p.fill();
    p.rect(50, 50, 10, 10, 0);
    p.draw();
    p.drawTextRect("Ag", 0, 40, 64, 24);
    p.line(0, 0, 64, 64);
    p.stroke();
}

struct TwinCase {
    const char* script;
    std::string (*cxx)(Painter& p, const Twin& t);
};

// clang-format off
const TwinCase kCases[] = {
    // Target, save and transforms.
    {"p.translate(7, 3); p.init(bm)", [](Painter& p, const Twin& t) { p.translate(7, 3); p.init(*t.target); return none(); }},
    {"p.flush()", [](Painter& p, const Twin&) { p.flush(); return none(); }},
    {"p.save(2); p.setColor(0xFF00FF00); p.translate(5, 5); p.restore()",
     [](Painter& p, const Twin&) { p.save(2); p.setColor(0xFF00FF00u); p.translate(5, 5); p.restore(); return none(); }},
    {"p.save(); p.setColor(0xFF00FF00); p.translate(5, 5); p.setTextAlign(2); p.circle(9, 9, 5); p.restore()",
     [](Painter& p, const Twin&) { p.save(15); p.setColor(0xFF00FF00u); p.translate(5, 5); p.setTextAlign(2); p.circle(9, 9, 5, 0); p.restore(); return none(); }},
    {"p.translate(3.5, -2)", [](Painter& p, const Twin&) { p.translate(3.5f, -2.0f); return none(); }},
    {"p.scale(1.5, 0.75)", [](Painter& p, const Twin&) { p.scale(1.5f, 0.75f); return none(); }},
    {"p.rotate(10)", [](Painter& p, const Twin&) { p.rotate(10.0f); return none(); }},
    {"p.skew(0.2, 0.1)", [](Painter& p, const Twin&) { p.skew(0.2f, 0.1f); return none(); }},
    {"p.translate(5, 9); p.resetMatrix()", [](Painter& p, const Twin&) { p.translate(5, 9); p.resetMatrix(); return none(); }},
    // Paths and shapes.
    {"p.setFillType(1); p.circle(32, 32, 20); p.circle(30, 30, 10)",
     [](Painter& p, const Twin&) { p.setFillType(1); p.circle(32, 32, 20, 0); p.circle(30, 30, 10, 0); return none(); }},
    {"p.moveTo(5, 5); p.lineTo(50, 10); p.resetPath(); p.lineTo(9, 40)",
     [](Painter& p, const Twin&) { p.moveTo(5, 5); p.lineTo(50, 10); p.resetPath(); p.lineTo(9, 40); return none(); }},
    {"p.moveTo(5, 5); p.lineTo(50, 10); p.rewindPath(); p.moveTo(3, 3); p.lineTo(9, 40)",
     [](Painter& p, const Twin&) { p.moveTo(5, 5); p.lineTo(50, 10); p.rewindPath(); p.moveTo(3, 3); p.lineTo(9, 40); return none(); }},
    {"p.moveTo(5, 5); p.lineTo(50, 10); p.lineTo(20, 50); p.closePath(); p.lineTo(60, 60)",
     [](Painter& p, const Twin&) { p.moveTo(5, 5); p.lineTo(50, 10); p.lineTo(20, 50); p.closePath(); p.lineTo(60, 60); return none(); }},
    {"p.rect(5, 5, 20, 12); p.offsetPath(7, 19)",
     [](Painter& p, const Twin&) { p.rect(5, 5, 20, 12, 0); p.offsetPath(7, 19); return none(); }},
    {"p.reservePath(64); p.moveTo(4, 60); p.lineTo(40, 8)",
     [](Painter& p, const Twin&) { p.reservePath(64); p.moveTo(4, 60); p.lineTo(40, 8); return none(); }},
    {"p.moveTo(4, 6); p.rMoveTo(10, 3); p.rLineTo(30, 20); p.lineTo(7, 50)",
     [](Painter& p, const Twin&) { p.moveTo(4, 6); p.rMoveTo(10, 3); p.rLineTo(30, 20); p.lineTo(7, 50); return none(); }},
    {"p.lineTo(20, 20); p.line(4, 50, 60, 8)",
     [](Painter& p, const Twin&) { p.lineTo(20, 20); p.line(4, 50, 60, 8); return none(); }},
    {"p.moveTo(4, 4); p.quadTo(60, 6, 30, 58); p.rQuadTo(-20, 0, -25, -30)",
     [](Painter& p, const Twin&) { p.moveTo(4, 4); p.quadTo(60, 6, 30, 58); p.rQuadTo(-20, 0, -25, -30); return none(); }},
    {"p.moveTo(4, 4); p.cubicTo(60, 6, 2, 40, 50, 58); p.rCubicTo(-5, -10, -30, 0, -40, -20)",
     [](Painter& p, const Twin&) { p.moveTo(4, 4); p.cubicTo(60, 6, 2, 40, 50, 58); p.rCubicTo(-5, -10, -30, 0, -40, -20); return none(); }},
    {"p.moveTo(5, 5); p.arcTo(50, 5, 50, 50, 12)",
     [](Painter& p, const Twin&) { p.moveTo(5, 5); p.arcTo(50, 5, 50, 50, 12); return none(); }},
    {"p.moveTo(5, 5); p.arcTo(r, 30, 200)",
     [](Painter& p, const Twin& t) { p.moveTo(5, 5); p.arcTo(*t.rect, 30, 200); return none(); }},
    {"p.setAntiAlias(false); p.circle(30, 30, 17.3)",
     [](Painter& p, const Twin&) { p.setAntiAlias(false); p.circle(30, 30, 17.3f, 0); return none(); }},
    {"p.setDither(false); p.circle(30, 30, 17.3)",
     [](Painter& p, const Twin&) { p.setDither(false); p.circle(30, 30, 17.3f, 0); return none(); }},
    {"p.rect(r)", [](Painter& p, const Twin& t) { p.rect(*t.rect); return none(); }},
    {"p.rect(3, 4, 30, 20, 1); p.rect(10, 10, 20, 20)",
     [](Painter& p, const Twin&) { p.rect(3, 4, 30, 20, 1); p.rect(10, 10, 20, 20, 0); return none(); }},
    {"p.rect(3.5, 4, 30, 21)", [](Painter& p, const Twin&) { p.rect(3.5f, 4, 30, 21, 0); return none(); }},
    {"p.setStrokeWidth(6); p.recti(3, 4, 30, 20, 1); p.recti(10, 10, 20, 20)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.recti(3, 4, 30, 20, 1); p.recti(10, 10, 20, 20, 0); return none(); }},
    {"p.setStrokeWidth(6); p.recti(3, 4, 30, 21)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.recti(3, 4, 30, 21, 0); return none(); }},
    {"p.oval(3, 4, 50, 20, 1); p.oval(10, 10, 20, 30)",
     [](Painter& p, const Twin&) { p.oval(3, 4, 50, 20, 1); p.oval(10, 10, 20, 30, 0); return none(); }},
    {"p.oval(3, 4, 50, 21)", [](Painter& p, const Twin&) { p.oval(3, 4, 50, 21, 0); return none(); }},
    {"p.circle(30, 30, 20); p.circle(30, 30, 10, 1)",
     [](Painter& p, const Twin&) { p.circle(30, 30, 20, 0); p.circle(30, 30, 10, 1); return none(); }},
    {"p.circle(30, 30, 20); p.circle(30, 30, 10)",
     [](Painter& p, const Twin&) { p.circle(30, 30, 20, 0); p.circle(30, 30, 10, 0); return none(); }},
    {"p.arc(4, 6, 50, 40, 20, 250)", [](Painter& p, const Twin&) { p.arc(4, 6, 50, 40, 20, 250); return none(); }},
    {"p.roundRect(r, 9, 4)", [](Painter& p, const Twin& t) { p.roundRect(*t.rect, 9, 4); return none(); }},
    {"p.roundRect(4, 6, 50, 40, 12, 5, 1); p.roundRect(10, 10, 20, 20, 3, 3, 0)",
     [](Painter& p, const Twin&) { p.roundRect(4, 6, 50, 40, 12, 5, 1); p.roundRect(10, 10, 20, 20, 3, 3, 0); return none(); }},
    {"p.roundRect(4, 6, 50, 40, 12, 5)", [](Painter& p, const Twin&) { p.roundRect(4, 6, 50, 40, 12, 5, 0); return none(); }},
    {"p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 2, 8, 14, 20)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(4); p.roundRecti(4, 6, 50, 40, 2, 2, 8, 8, 14, 14, 20, 20, 0); return none(); }},
    {"p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(4); p.roundRecti(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 0); return none(); }},
    {"p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 0)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 0); return none(); }},
    {"p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 1); p.circle(30, 30, 6)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(4); p.roundRect(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 1); p.circle(30, 30, 6, 0); return none(); }},
    {"p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 12, 5, 1); p.roundRecti(10, 10, 20, 20, 3, 3, 0)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 12, 5, 1); p.roundRecti(10, 10, 20, 20, 3, 3, 0); return none(); }},
    {"p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 12, 5)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 12, 5, 0); return none(); }},
    {"p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 1); p.circle(30, 30, 6)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 1); p.circle(30, 30, 6, 0); return none(); }},
    {"p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(6); p.roundRecti(4, 6, 50, 40, 1, 2, 3, 4, 15, 16, 18, 12, 0); return none(); }},
    // Clipping.
    {"p.circle(32, 32, 20); p.clip(0)", [](Painter& p, const Twin&) { p.circle(32, 32, 20, 0); p.clip(0); return none(); }},
    {"p.circle(32, 32, 20); p.clip()", [](Painter& p, const Twin&) { p.circle(32, 32, 20, 0); p.clip(1); return none(); }},
    {"p.circle(32, 32, 20); p.clipPreserve(0)",
     [](Painter& p, const Twin&) { p.circle(32, 32, 20, 0); p.clipPreserve(0); return none(); }},
    {"p.circle(32, 32, 20); p.clipPreserve()",
     [](Painter& p, const Twin&) { p.circle(32, 32, 20, 0); p.clipPreserve(1); return none(); }},
    {"p.clipRect(6, 9, 40, 30, 0)", [](Painter& p, const Twin&) { p.clipRect(6, 9, 40, 30, 0); return none(); }},
    {"p.clipRect(6.5, 9, 40, 30)", [](Painter& p, const Twin&) { p.clipRect(6.5f, 9, 40, 30, 1); return none(); }},
    {"p.setStrokeWidth(8); p.clipRecti(6, 9, 40, 30, 0)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(8); p.clipRecti(6, 9, 40, 30, 0); return none(); }},
    {"p.setStrokeWidth(8); p.clipRecti(6, 9, 40, 30)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(8); p.clipRecti(6, 9, 40, 30, 1); return none(); }},
    {"p.clipRegion(rg, 0)", [](Painter& p, const Twin& t) { p.clipRegion(*t.region, 0); return none(); }},
    {"p.clipRegion(rg)", [](Painter& p, const Twin& t) { p.clipRegion(*t.region, 1); return none(); }},
    // Paint settings and painting the path.
    {"p.setStyle(1); p.circle(30, 30, 14)", [](Painter& p, const Twin&) { p.setStyle(1); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setStyle(2); p.circle(30, 30, 14)", [](Painter& p, const Twin&) { p.setStyle(2); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setColor(0x80FF0000); p.circle(30, 30, 14)",
     [](Painter& p, const Twin&) { p.setColor(0x80FF0000u); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setColor(200, 10, 120, 30); p.circle(30, 30, 14)",
     [](Painter& p, const Twin&) { p.setColor(200, 10, 120, 30); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setColor(10, 200, 30); p.circle(30, 30, 14)",
     [](Painter& p, const Twin&) { p.setColor(10, 200, 30); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setColor(0xFF00FF80, 100); p.circle(30, 30, 14)",
     [](Painter& p, const Twin&) { p.setColor(0xFF00FF80u, 100); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setAlpha(100); p.circle(30, 30, 14)", [](Painter& p, const Twin&) { p.setAlpha(100); p.circle(30, 30, 14, 0); return none(); }},
    {"p.setAlpha(77); return p.alpha()", [](Painter& p, const Twin&) { p.setAlpha(77); return show(p.alpha()); }},
    {"p.setAlpha(-1); return p.alpha()", [](Painter& p, const Twin&) { p.setAlpha(-1); return show(p.alpha()); }},
    {"p.setStrokeWidth(7); p.moveTo(5, 5); p.lineTo(50, 30)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(7); p.moveTo(5, 5); p.lineTo(50, 30); return none(); }},
    {"p.setStrokeWidth(5); p.setStrokeMiter(1.5); p.moveTo(5, 5); p.lineTo(50, 15); p.lineTo(5, 25)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(5); p.setStrokeMiter(1.5f); p.moveTo(5, 5); p.lineTo(50, 15); p.lineTo(5, 25); return none(); }},
    {"p.setStrokeWidth(7); p.setStrokeCap(2); p.moveTo(8, 8); p.lineTo(40, 30)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(7); p.setStrokeCap(2); p.moveTo(8, 8); p.lineTo(40, 30); return none(); }},
    {"p.setStrokeWidth(7); p.setStrokeJoin(2); p.moveTo(5, 5); p.lineTo(50, 15); p.lineTo(5, 25)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(7); p.setStrokeJoin(2); p.moveTo(5, 5); p.lineTo(50, 15); p.lineTo(5, 25); return none(); }},
    {"p.addCornerPathEffect(6); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addCornerPathEffect(6); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.addDashPathEffect(4, 2, 1); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addDashPathEffect(4, 2, 1); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.addDashPathEffect(4, 2, 1); p.resetPathEffects(); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addDashPathEffect(4, 2, 1); p.resetPathEffects(); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.addBlurFilter(2, 1); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addBlurFilter(2, 1); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.addMagnifierFilter(10, 12, 20, 16, 3); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addMagnifierFilter(10, 12, 20, 16, 3); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.addBlurFilter(2, 1); p.resetFilters(); p.rect(5, 5, 40, 30)",
     [](Painter& p, const Twin&) { p.addBlurFilter(2, 1); p.resetFilters(); p.rect(5, 5, 40, 30, 0); return none(); }},
    {"p.setShader(sh); p.rect(2, 2, 60, 40)", [](Painter& p, const Twin& t) { p.setShader(t.shader); p.rect(2, 2, 60, 40, 0); return none(); }},
    {"p.setShader(sh); p.setShader(null); p.rect(2, 2, 60, 40)",
     [](Painter& p, const Twin& t) { p.setShader(t.shader); p.setShader(nullptr); p.rect(2, 2, 60, 40, 0); return none(); }},
    {"p.setXferMode(12); return p.xferMode()", [](Painter& p, const Twin&) { p.setXferMode(12); return show(p.xferMode()); }},
    {"p.setXferMode(14); p.rect(2, 2, 60, 40)", [](Painter& p, const Twin&) { p.setXferMode(14); p.rect(2, 2, 60, 40, 0); return none(); }},
    {"p.setXferMode(14); p.resetXferMode(); p.rect(2, 2, 60, 40)",
     [](Painter& p, const Twin&) { p.setXferMode(14); p.resetXferMode(); p.rect(2, 2, 60, 40, 0); return none(); }},
    {"p.setStyle(1); p.circle(20, 20, 12); p.draw(); p.setColor(0xFFFF0000); p.circle(40, 40, 9)",
     [](Painter& p, const Twin&) { p.setStyle(1); p.circle(20, 20, 12, 0); p.draw(); p.setColor(0xFFFF0000u); p.circle(40, 40, 9, 0); return none(); }},
    {"p.setStyle(1); p.circle(20, 20, 12); p.drawPreserve(); p.setColor(0xFFFF0000)",
     [](Painter& p, const Twin&) { p.setStyle(1); p.circle(20, 20, 12, 0); p.drawPreserve(); p.setColor(0xFFFF0000u); return none(); }},
    {"p.circle(20, 20, 12); p.fill(); p.setColor(0xFFFF0000); p.circle(40, 40, 9)",
     [](Painter& p, const Twin&) { p.circle(20, 20, 12, 0); p.fill(); p.setColor(0xFFFF0000u); p.circle(40, 40, 9, 0); return none(); }},
    {"p.circle(20, 20, 12); p.fillPreserve(); p.setColor(0xFFFF0000); p.setStrokeWidth(5)",
     [](Painter& p, const Twin&) { p.circle(20, 20, 12, 0); p.fillPreserve(); p.setColor(0xFFFF0000u); p.setStrokeWidth(5); return none(); }},
    {"p.setStrokeWidth(5); p.circle(20, 20, 12); p.stroke(); p.setColor(0xFFFF0000); p.circle(40, 40, 9)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(5); p.circle(20, 20, 12, 0); p.stroke(); p.setColor(0xFFFF0000u); p.circle(40, 40, 9, 0); return none(); }},
    {"p.setStrokeWidth(5); p.circle(20, 20, 12); p.strokePreserve(); p.setColor(0xFFFF0000)",
     [](Painter& p, const Twin&) { p.setStrokeWidth(5); p.circle(20, 20, 12, 0); p.strokePreserve(); p.setColor(0xFFFF0000u); return none(); }},
    // Bitmaps.
    {"p.drawCenteredAndScaledBitmapWithShader(src, 4, 6, 50, 30, sh)",
     [](Painter& p, const Twin& t) { p.drawCenteredAndScaledBitmapWithShader(*t.source, 4, 6, 50, 30, t.shader); return none(); }},
    {"p.drawCenteredAndScaledBitmapWithShader(src, 4, 6, 50, 30, null)",
     [](Painter& p, const Twin& t) { p.drawCenteredAndScaledBitmapWithShader(*t.source, 4, 6, 50, 30, nullptr); return none(); }},
    {"p.rotate(8); p.drawBitmap(src, 3.5, 5)", [](Painter& p, const Twin& t) { p.rotate(8); p.drawBitmap(*t.source, 3.5f, 5, 0, 0); return none(); }},
    {"p.rotate(8); p.drawBitmap(src2, 3.5, 5)", [](Painter& p, const Twin& t) { p.rotate(8); p.drawBitmap(*t.doubleSource, 3.5f, 5, 0, 0); return none(); }},
    {"p.rotate(8); p.drawBitmap(src2, 3.5, 5, 1, 2)",
     [](Painter& p, const Twin& t) { p.rotate(8); p.drawBitmap(*t.doubleSource, 3.5f, 5, 1, 2); return none(); }},
    {"p.drawBitmapRect(src, 3, 5, 40, 27)", [](Painter& p, const Twin& t) { p.drawBitmapRect(*t.source, 3, 5, 40, 27, 0, 0); return none(); }},
    {"p.drawBitmapRect(src, 3, 5, 40, 27, 1, 0)",
     [](Painter& p, const Twin& t) { p.drawBitmapRect(*t.source, 3, 5, 40, 27, 1, 0); return none(); }},
    // The integer source rectangle truncates what the script passes.
    {"p.drawBitmapRect(src2, 2.7, 3.9, 9.5, 7, 5, 6, 40, 33)",
     [](Painter& p, const Twin& t) { p.drawBitmapRect(*t.doubleSource, 2, 3, 9, 7, 5.0f, 6.0f, 40.0f, 33.0f, 0, 0); return none(); }},
    {"p.drawBitmapRect(src2, 2.7, 3.9, 9.5, 7, 5, 6, 40, 33, 1, 0)",
     [](Painter& p, const Twin& t) { p.drawBitmapRect(*t.doubleSource, 2, 3, 9, 7, 5.0f, 6.0f, 40.0f, 33.0f, 1, 0); return none(); }},
    {"p.drawBitmapRectToRect(src, 2.5, 3, 9, 7, 5, 6, 40, 33)",
     [](Painter& p, const Twin& t) { p.drawBitmapRectToRect(*t.source, 2.5f, 3, 9, 7, 5, 6, 40, 33, 0, 0); return none(); }},
    {"p.drawBitmapRectToRect(src, 2.5, 3, 9, 7, 5, 6, 40, 33, 1, 0)",
     [](Painter& p, const Twin& t) { p.drawBitmapRectToRect(*t.source, 2.5f, 3, 9, 7, 5, 6, 40, 33, 1, 0); return none(); }},
    {"p.setAlpha(40); p.drawSprite(src2, 7, 9)", [](Painter& p, const Twin& t) { p.setAlpha(40); p.drawSprite(*t.doubleSource, 7, 9); return none(); }},
    // Text.
    {"p.drawText(\"Hal\", 4, 20)", [](Painter& p, const Twin&) { p.drawText("Hal", 4, 20); return none(); }},
    {"p.setStyle(1); p.fillText(\"Hal\", 4, 20)", [](Painter& p, const Twin&) { p.setStyle(1); p.fillText("Hal", 4, 20); return none(); }},
    {"p.strokeText(\"Hal\", 4, 20)", [](Painter& p, const Twin&) { p.strokeText("Hal", 4, 20); return none(); }},
    {"p.drawTextWithSpacing(\"Hal\", 4, 20, 3.5)",
     [](Painter& p, const Twin&) { p.drawTextWithSpacing("Hal", 4, 20, 3.5f); return none(); }},
    {"p.setTextAlign(1); p.drawTextRect(\"Hal\", 4, 6, 50, 20)",
     [](Painter& p, const Twin&) { p.setTextAlign(1); p.drawTextRect("Hal", 4, 6, 50, 20); return none(); }},
    {"p.setStyle(1); p.fillTextRect(\"Hal\", 4, 6, 50, 20)",
     [](Painter& p, const Twin&) { p.setStyle(1); p.fillTextRect("Hal", 4, 6, 50, 20); return none(); }},
    {"p.strokeTextRect(\"Hal\", 4, 6, 50, 20)",
     [](Painter& p, const Twin&) { p.strokeTextRect("Hal", 4, 6, 50, 20); return none(); }},
    {"return p.setFont(\"DejaVuSansMono.ttf\")", [](Painter& p, const Twin&) { return show(p.setFont(kMonoFont)); }},
    {"return p.setFont(\"no such face\")", [](Painter& p, const Twin&) { return show(p.setFont("no such face")); }},
    {"p.setTextAlign(2)", [](Painter& p, const Twin&) { p.setTextAlign(2); return none(); }},
    {"p.setTextSize(21.5)", [](Painter& p, const Twin&) { p.setTextSize(21.5f); return none(); }},
    {"p.setTextScaleX(1.5)", [](Painter& p, const Twin&) { p.setTextScaleX(1.5f); return none(); }},
    {"p.setTextSkewX(-0.3)", [](Painter& p, const Twin&) { p.setTextSkewX(-0.3f); return none(); }},
    {"return p.textWidth(\"Halvo\")", [](Painter& p, const Twin&) { return show(p.textWidth("Halvo")); }},
    {"p.setTextSize(19); return p.textHeight()", [](Painter& p, const Twin&) { p.setTextSize(19); return show(p.textHeight()); }},
    {"return p.getTextWidthWithSpacing(\"Halvo\", 2.5)",
     [](Painter& p, const Twin&) { return show(p.getTextWidthWithSpacing("Halvo", 2.5f)); }},
    {"return p.fontMetrics()", [](Painter& p, const Twin&) { return show(p.fontMetrics()); }},
    {"return p.elidedText(\" Wide Reverb \", 40, true)",
     [](Painter& p, const Twin&) { return show(p.elidedText(" Wide Reverb ", 40, true)); }},
    {"p.setShadow(3, 2, 4, 0x80000000); p.rect(5, 5, 30, 20)",
     [](Painter& p, const Twin&) { p.setShadow(3, 2, 4, 0x80000000u); p.rect(5, 5, 30, 20, 0); return none(); }},
    {"p.setShadow(3, 2, 4, 0x80000000); p.resetShadow(); p.rect(5, 5, 30, 20)",
     [](Painter& p, const Twin&) { p.setShadow(3, 2, 4, 0x80000000u); p.resetShadow(); p.rect(5, 5, 30, 20, 0); return none(); }},
    // SVG images.
    {"p.drawSVG(svg, 5, 7)", [](Painter& p, const Twin& t) { p.drawSVG(*t.svg, 5, 7, 1.0f, 1.0f); return none(); }},
    {"p.drawSVG(svg, 5, 7, 0.5)", [](Painter& p, const Twin& t) { p.drawSVG(*t.svg, 5, 7, 0.5f, 1.0f); return none(); }},
    {"p.drawSVG(svg, 5, 7, 0.75, 1.5)", [](Painter& p, const Twin& t) { p.drawSVG(*t.svg, 5, 7, 0.75f, 1.5f); return none(); }},
    {"p.drawSVGRect(svg, 5, 7, 50, 20)", [](Painter& p, const Twin& t) { p.drawSVGRect(*t.svg, 5, 7, 50, 20, 1.0f); return none(); }},
    {"p.drawSVGRect(svg, 5, 7, 50, 20, 0.4)",
     [](Painter& p, const Twin& t) { p.drawSVGRect(*t.svg, 5, 7, 50, 20, 0.4f); return none(); }},
};
// clang-format on

// A 16 x 16 pattern with varying colour and alpha, so any misplaced or resampled pixel shows.
SharedPtr<Bitmap> patternBitmap(int side, float scale) {
    SharedPtr<Bitmap> b(new Bitmap());
    b->init(side, side, 4, 2, scale);
    auto* px = static_cast<std::uint8_t*>(b->pixels());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* q =
                px + static_cast<std::size_t>(y) * b->rowBytes() + static_cast<std::size_t>(x) * 4;
            const auto a = static_cast<std::uint8_t>(255 - (x * 7 + y * 3) % 128);
            q[0] = static_cast<std::uint8_t>((x * 16 % 256) * a / 255);
            q[1] = static_cast<std::uint8_t>((y * 16 % 256) * a / 255);
            q[2] = static_cast<std::uint8_t>(((x + y) * 8 % 256) * a / 255);
            q[3] = a;
        }
    b->notifyPixelsChanged();
    return b;
}

class PainterScriptApiTwinTest : public testing::TestWithParam<TwinCase> {
  protected:
    // One font cache for the whole suite, so the faces are read once.
    static void SetUpTestSuite() { suiteFonts = FontCache::getInstance(); }
    static void TearDownTestSuite() { suiteFonts.reset(); }

    void SetUp() override {
        if (!registerPainterTestFont(kFont) || !registerPainterTestFont(kMonoFont))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        HSQUIRRELVM v = h.vm();
        h.setRootBitmap("bm", scriptTarget);
        h.setRootBitmap("src", patternBitmap(16, 1.0f));
        h.setRootBitmap("src2", patternBitmap(32, 2.0f));
        {
            SharedPtr<SVG> svg(new SVG());
            ASSERT_TRUE(svg->initFromString(kIconSvg));
            pushRoot("svg", [&] { Sqrat::Var<SharedPtr<SVG>>::push(v, svg); });
        }
        Shader shader;
        shader.addColor(0.0f, 0xFFFF2000u);
        shader.addColor(0.6f, 0xC000FF40u);
        shader.addColor(1.0f, 0x400020FFu);
        shader.createLinear(2, 0, 60, 48, 0);
        pushRoot("sh", [&] { Sqrat::Var<Shader>::push(v, shader); });
        Region region;
        region.addRect(6, 10, 40, 30);
        region.addRect(30, 2, 8, 50);
        pushRoot("rg", [&] { Sqrat::Var<Region>::push(v, region); });
        pushRoot("r", [&] { Sqrat::Var<Rect>::push(v, Rect(8, 6, 40, 30)); });
        ASSERT_EQ(h.errorOf("::p := Painter(); p.init(bm);"), "");

        scriptPainter = h.rootObject<Painter>("p");
        ASSERT_NE(scriptPainter, nullptr);
        assets = {nullptr,
                  h.rootObject<Bitmap>("src"),
                  h.rootObject<Bitmap>("src2"),
                  h.rootObject<SVG>("svg"),
                  h.rootObject<Shader>("sh"),
                  h.rootObject<Region>("rg"),
                  h.rootObject<Rect>("r")};
        ASSERT_TRUE(assets.source && assets.doubleSource && assets.svg && assets.shader && assets.region &&
                    assets.rect);
        twin.init(*twinTarget);
    }

    template <class Push> void pushRoot(const char* name, Push push) {
        HSQUIRRELVM v = h.vm();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        push();
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    // Runs `body` as a function with the root table as `this`; its result as text, or the error.
    std::string runScript(const std::string& body) {
        HSQUIRRELVM v = h.vm();
        const SQInteger top = sq_gettop(v);
        std::string result;
        if (SQ_FAILED(
                sq_compilebuffer(v, body.data(), static_cast<SQInteger>(body.size()), "twin", SQTrue))) {
            result = "compile error: " + h.captured().compileError;
        } else {
            sq_pushroottable(v);
            result = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))
                         ? scriptResult(v)
                         : "script error: " + halvo::script::test::lastError(v);
        }
        sq_settop(v, top);
        return result;
    }

    PainterScriptHarness h;
    static inline std::shared_ptr<FontCache> suiteFonts;
    SharedPtr<Bitmap> scriptTarget = makePainterTestBitmap(kSide, kSide, kBackground);
    SharedPtr<Bitmap> twinTarget = makePainterTestBitmap(kSide, kSide, kBackground);
    Painter* scriptPainter = nullptr;
    Painter twin;
    Twin assets{};
};

TEST_P(PainterScriptApiTwinTest, ScriptCallDrawsAsTheFullCall) {
    const TwinCase& c = GetParam();
    prelude(*scriptPainter);
    prelude(twin);
    const std::string scriptResultText = runScript(c.script);
    Twin twinAssets = assets;
    twinAssets.target = twinTarget.get();
    const std::string cxxResultText = c.cxx(twin, twinAssets);
    EXPECT_EQ(scriptResultText, cxxResultText);
    epilogue(*scriptPainter);
    epilogue(twin);
    const std::vector<std::uint8_t> drawn = painterTestBytes(*scriptTarget);
    const std::vector<std::uint8_t> expected = painterTestBytes(*twinTarget);
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected) << "the script's pixels differ from the C++ call's";
    // A case that draws nothing at all would prove nothing.
    EXPECT_TRUE(expected != painterTestBytes(*makePainterTestBitmap(kSide, kSide, kBackground)));
}

void PrintTo(const TwinCase& c, std::ostream* out) {
    *out << c.script;
}

std::string caseName(const testing::TestParamInfo<TwinCase>& info) {
    return "Case" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, PainterScriptApiTwinTest, testing::ValuesIn(kCases), caseName);

} // namespace
} // namespace painter_script_api_twin_test
} // namespace Toolkit::test
