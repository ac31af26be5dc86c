#include "toolkit_multiwindow/scripthost/PainterScriptApi.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/RootTable.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontMetrics.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"
#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <algorithm>
#include <cstdint>

namespace Toolkit {

namespace painter_script_api {
namespace {

using PainterClass = Sqrat::Class<Painter>;

// Forms without a direction or clip operation supply these.
constexpr int32_t kClockwise = static_cast<int32_t>(drawing::PathDirection::CW);
constexpr int32_t kIntersect = static_cast<int32_t>(drawing::ClipOp::Intersect);
constexpr int32_t kNearest = static_cast<int32_t>(drawing::FilterMode::Nearest);
constexpr int32_t kNoMipmaps = static_cast<int32_t>(drawing::MipmapMode::None);
// A path reservation is only a hint: a script's huge count must not turn into an allocation of
// gigabytes, which would end the process instead of the script call.
constexpr int32_t kMaxReservedPoints = 1 << 16;

struct Constant {
    const char* name;
    int32_t value;
};

template <class E> constexpr int32_t number(E e) {
    return static_cast<int32_t>(e);
}

// In binding order; the numbers are the drawing layer's own.
constexpr Constant kConstants[] = {
    {"CLIP_Difference", number(drawing::ClipOp::Difference)},
    {"CLIP_Intersect", number(drawing::ClipOp::Intersect)},
    {"STYLE_Fill", number(drawing::PaintStyle::Fill)},
    {"STYLE_Stroke", number(drawing::PaintStyle::Stroke)},
    {"STYLE_StrokeAndFill", number(drawing::PaintStyle::StrokeAndFill)},
    {"CAP_Butt", number(drawing::StrokeCap::Butt)},
    {"CAP_Round", number(drawing::StrokeCap::Round)},
    {"CAP_Square", number(drawing::StrokeCap::Square)},
    {"JOIN_Miter", number(drawing::StrokeJoin::Miter)},
    {"JOIN_Round", number(drawing::StrokeJoin::Round)},
    {"JOIN_Bevel", number(drawing::StrokeJoin::Bevel)},
    {"DIRECTION_CW", number(drawing::PathDirection::CW)},
    {"DIRECTION_CCW", number(drawing::PathDirection::CCW)},
    {"FILLTYPE_Winding", number(drawing::FillType::Winding)},
    {"FILLTYPE_EvenOdd", number(drawing::FillType::EvenOdd)},
    {"FILLTYPE_InverseWinding", number(drawing::FillType::InverseWinding)},
    {"FILLTYPE_InverseEvenOdd", number(drawing::FillType::InverseEvenOdd)},
    {"XFERMODE_Clear", number(drawing::BlendMode::Clear)},
    {"XFERMODE_Src", number(drawing::BlendMode::Src)},
    {"XFERMODE_Dst", number(drawing::BlendMode::Dst)},
    {"XFERMODE_SrcOver", number(drawing::BlendMode::SrcOver)},
    {"XFERMODE_DstOver", number(drawing::BlendMode::DstOver)},
    {"XFERMODE_SrcIn", number(drawing::BlendMode::SrcIn)},
    {"XFERMODE_DstIn", number(drawing::BlendMode::DstIn)},
    {"XFERMODE_SrcOut", number(drawing::BlendMode::SrcOut)},
    {"XFERMODE_DstOut", number(drawing::BlendMode::DstOut)},
    {"XFERMODE_SrcATop", number(drawing::BlendMode::SrcATop)},
    {"XFERMODE_DstATop", number(drawing::BlendMode::DstATop)},
    {"XFERMODE_Xor", number(drawing::BlendMode::Xor)},
    {"XFERMODE_Plus", number(drawing::BlendMode::Plus)},
    {"XFERMODE_Modulate", number(drawing::BlendMode::Modulate)},
    {"XFERMODE_Screen", number(drawing::BlendMode::Screen)},
    {"XFERMODE_Overlay", number(drawing::BlendMode::Overlay)},
    {"XFERMODE_Darken", number(drawing::BlendMode::Darken)},
    {"XFERMODE_Lighten", number(drawing::BlendMode::Lighten)},
    {"XFERMODE_ColorDodge", number(drawing::BlendMode::ColorDodge)},
    {"XFERMODE_ColorBurn", number(drawing::BlendMode::ColorBurn)},
    {"XFERMODE_HardLight", number(drawing::BlendMode::HardLight)},
    {"XFERMODE_SoftLight", number(drawing::BlendMode::SoftLight)},
    {"XFERMODE_Difference", number(drawing::BlendMode::Difference)},
    {"XFERMODE_Exclusion", number(drawing::BlendMode::Exclusion)},
    {"XFERMODE_Multiply", number(drawing::BlendMode::Multiply)},
    {"XFERMODE_Hue", number(drawing::BlendMode::Hue)},
    {"XFERMODE_Saturation", number(drawing::BlendMode::Saturation)},
    {"XFERMODE_Color", number(drawing::BlendMode::Color)},
    {"XFERMODE_Luminosity", number(drawing::BlendMode::Luminosity)},
    {"FONTSTYLE_Normal", number(drawing::FontStyle::Normal)},
    {"FONTSTYLE_Bold", number(drawing::FontStyle::Bold)},
    {"FONTSTYLE_Italic", number(drawing::FontStyle::Italic)},
    {"FONTSTYLE_BoldItalic", number(drawing::FontStyle::BoldItalic)},
    {"ALIGN_Left", number(drawing::TextAlign::Left)},
    {"ALIGN_Center", number(drawing::TextAlign::Center)},
    {"ALIGN_Right", number(drawing::TextAlign::Right)},
    {"SAVE_Canvas", drawing::kSaveCanvas},
    {"SAVE_Paint", drawing::kSavePaint},
    {"SAVE_Path", drawing::kSavePath},
    {"SAVE_All", drawing::kSaveAll},
    {"FILTERMODE_Nearest", number(drawing::FilterMode::Nearest)},
    {"FILTERMODE_Linear", number(drawing::FilterMode::Linear)},
    {"MIPMAPMODE_None", number(drawing::MipmapMode::None)},
    {"MIPMAPMODE_Nearest", number(drawing::MipmapMode::Nearest)},
    {"MIPMAPMODE_Linear", number(drawing::MipmapMode::Linear)},
};

void bindConstants(PainterClass& cls) {
    for (const Constant& c : kConstants)
        cls.SetStaticValue(c.name, c.value);
}

void bindTargetAndTransforms(PainterClass& cls) {
    // The canvas holds its own share of the target's pixels, so a script may drop the bitmap
    // after init and keep drawing.
    cls.Func("init", [](Painter& p, Bitmap& target) { p.init(target); })
        .Func("flush", [](Painter& p) { p.flush(); })
        .Overload("save", [](Painter& p, int32_t flags) { p.save(flags); })
        .Overload("save", [](Painter& p) { p.save(drawing::kSaveAll); })
        .Func("restore", [](Painter& p) { p.restore(); })
        .Func("translate", [](Painter& p, float dx, float dy) { p.translate(dx, dy); })
        .Func("scale", [](Painter& p, float sx, float sy) { p.scale(sx, sy); })
        .Func("rotate", [](Painter& p, float degrees) { p.rotate(degrees); })
        .Func("skew", [](Painter& p, float sx, float sy) { p.skew(sx, sy); })
        .Func("resetMatrix", [](Painter& p) { p.resetMatrix(); });
}

void bindPathsAndShapes(PainterClass& cls) {
    cls.Func("setFillType", [](Painter& p, int32_t type) { p.setFillType(type); })
        .Func("resetPath", [](Painter& p) { p.resetPath(); })
        .Func("rewindPath", [](Painter& p) { p.rewindPath(); })
        .Func("closePath", [](Painter& p) { p.closePath(); })
        .Func("offsetPath", [](Painter& p, float dx, float dy) { p.offsetPath(dx, dy); })
        .Func("reservePath",
              [](Painter& p, int32_t points) { p.reservePath(std::min(points, kMaxReservedPoints)); })
        .Func("moveTo", [](Painter& p, float x, float y) { p.moveTo(x, y); })
        .Func("rMoveTo", [](Painter& p, float dx, float dy) { p.rMoveTo(dx, dy); })
        .Func("lineTo", [](Painter& p, float x, float y) { p.lineTo(x, y); })
        .Func("rLineTo", [](Painter& p, float dx, float dy) { p.rLineTo(dx, dy); })
        .Func("line", [](Painter& p, float x0, float y0, float x1, float y1) { p.line(x0, y0, x1, y1); })
        .Func("quadTo", [](Painter& p, float x1, float y1, float x2, float y2) { p.quadTo(x1, y1, x2, y2); })
        .Func("rQuadTo",
              [](Painter& p, float x1, float y1, float x2, float y2) { p.rQuadTo(x1, y1, x2, y2); })
        .Func("cubicTo", [](Painter& p, float x1, float y1, float x2, float y2, float x3,
                            float y3) { p.cubicTo(x1, y1, x2, y2, x3, y3); })
        .Func("rCubicTo", [](Painter& p, float x1, float y1, float x2, float y2, float x3,
                             float y3) { p.rCubicTo(x1, y1, x2, y2, x3, y3); })
        .Overload("arcTo", [](Painter& p, float x1, float y1, float x2, float y2,
                              float radius) { p.arcTo(x1, y1, x2, y2, radius); })
        .Overload("arcTo", [](Painter& p, const Rect& oval, float startAngle,
                              float sweepAngle) { p.arcTo(oval, startAngle, sweepAngle); })
        .Func("setAntiAlias", [](Painter& p, bool on) { p.setAntiAlias(on); })
        .Func("setDither", [](Painter& p, bool on) { p.setDither(on); })
        .Overload("rect", [](Painter& p, const Rect& r) { p.rect(r); })
        .Overload("rect", [](Painter& p, float x, float y, float w, float h,
                             int32_t dir) { p.rect(x, y, w, h, dir); })
        .Overload("rect",
                  [](Painter& p, float x, float y, float w, float h) { p.rect(x, y, w, h, kClockwise); })
        .Overload("recti", [](Painter& p, float x, float y, float w, float h,
                              int32_t dir) { p.recti(x, y, w, h, dir); })
        .Overload("recti",
                  [](Painter& p, float x, float y, float w, float h) { p.recti(x, y, w, h, kClockwise); })
        .Overload("oval", [](Painter& p, float x, float y, float w, float h,
                             int32_t dir) { p.oval(x, y, w, h, dir); })
        .Overload("oval",
                  [](Painter& p, float x, float y, float w, float h) { p.oval(x, y, w, h, kClockwise); })
        .Overload("circle",
                  [](Painter& p, float cx, float cy, float r, int32_t dir) { p.circle(cx, cy, r, dir); })
        .Overload("circle", [](Painter& p, float cx, float cy, float r) { p.circle(cx, cy, r, kClockwise); })
        .Func("arc", [](Painter& p, float x, float y, float w, float h, float startAngle, float sweepAngle) {
            p.arc(x, y, w, h, startAngle, sweepAngle);
        });

    // The radius-list forms without a direction add the inset rectangle (half the stroke width in
    // on every side), as the editor's widgets expect; only the form with an explicit direction
    // adds the rectangle as given.
    cls.Overload("roundRect", [](Painter& p, const Rect& r, float rx, float ry) { p.roundRect(r, rx, ry); })
        .Overload("roundRect", [](Painter& p, float x, float y, float w, float h, float rx, float ry,
                                  int32_t dir) { p.roundRect(x, y, w, h, rx, ry, dir); })
        .Overload("roundRect", [](Painter& p, float x, float y, float w, float h, float rx,
                                  float ry) { p.roundRect(x, y, w, h, rx, ry, kClockwise); })
        .Overload("roundRect",
                  [](Painter& p, float x, float y, float w, float h, float r1, float r2, float r3, float r4) {
                      p.roundRecti(x, y, w, h, r1, r1, r2, r2, r3, r3, r4, r4, kClockwise);
                  })
        .Overload("roundRect",
                  [](Painter& p, float x, float y, float w, float h, float tlX, float tlY, float trX,
                     float trY, float brX, float brY, float blX, float blY,
                     int32_t dir) { p.roundRect(x, y, w, h, tlX, tlY, trX, trY, brX, brY, blX, blY, dir); })
        .Overload("roundRect",
                  [](Painter& p, float x, float y, float w, float h, float tlX, float tlY, float trX,
                     float trY, float brX, float brY, float blX, float blY) {
                      p.roundRecti(x, y, w, h, tlX, tlY, trX, trY, brX, brY, blX, blY, kClockwise);
                  })
        .Overload("roundRecti", [](Painter& p, float x, float y, float w, float h, float rx, float ry,
                                   int32_t dir) { p.roundRecti(x, y, w, h, rx, ry, dir); })
        .Overload("roundRecti", [](Painter& p, float x, float y, float w, float h, float rx,
                                   float ry) { p.roundRecti(x, y, w, h, rx, ry, kClockwise); })
        .Overload("roundRecti",
                  [](Painter& p, float x, float y, float w, float h, float tlX, float tlY, float trX,
                     float trY, float brX, float brY, float blX, float blY,
                     int32_t dir) { p.roundRecti(x, y, w, h, tlX, tlY, trX, trY, brX, brY, blX, blY, dir); })
        .Overload("roundRecti", [](Painter& p, float x, float y, float w, float h, float tlX, float tlY,
                                   float trX, float trY, float brX, float brY, float blX, float blY) {
            p.roundRecti(x, y, w, h, tlX, tlY, trX, trY, brX, brY, blX, blY, kClockwise);
        });
}

void bindClipping(PainterClass& cls) {
    cls.Overload("clip", [](Painter& p, int32_t op) { p.clip(op); })
        .Overload("clip", [](Painter& p) { p.clip(kIntersect); })
        .Overload("clipPreserve", [](Painter& p, int32_t op) { p.clipPreserve(op); })
        .Overload("clipPreserve", [](Painter& p) { p.clipPreserve(kIntersect); })
        .Overload("clipRect", [](Painter& p, float x, float y, float w, float h,
                                 int32_t op) { p.clipRect(x, y, w, h, op); })
        .Overload("clipRect",
                  [](Painter& p, float x, float y, float w, float h) { p.clipRect(x, y, w, h, kIntersect); })
        .Overload("clipRecti", [](Painter& p, float x, float y, float w, float h,
                                  int32_t op) { p.clipRecti(x, y, w, h, op); })
        .Overload("clipRecti",
                  [](Painter& p, float x, float y, float w, float h) { p.clipRecti(x, y, w, h, kIntersect); })
        .Overload("clipRegion",
                  [](Painter& p, const Region& region, int32_t op) { p.clipRegion(region, op); })
        .Overload("clipRegion", [](Painter& p, const Region& region) { p.clipRegion(region, kIntersect); });
}

void bindPaint(PainterClass& cls) {
    // Colours arrive as 32-bit script integers: the integer's bits are the ARGB word, so an alpha
    // of 0x80 and above reads as a negative number and still means what it says.
    cls.Func("setStyle", [](Painter& p, int32_t style) { p.setStyle(style); })
        .Overload("setColor", [](Painter& p, uint32_t argb) { p.setColor(argb); })
        .Overload("setColor",
                  [](Painter& p, int32_t a, int32_t r, int32_t g, int32_t b) { p.setColor(a, r, g, b); })
        .Overload("setColor", [](Painter& p, int32_t r, int32_t g, int32_t b) { p.setColor(r, g, b); })
        .Overload("setColor", [](Painter& p, uint32_t argb, int32_t alpha) { p.setColor(argb, alpha); })
        .Func("setAlpha", [](Painter& p, int32_t alpha) { p.setAlpha(alpha); })
        .Func("alpha", [](const Painter& p) { return p.alpha(); })
        .Func("setStrokeWidth", [](Painter& p, float width) { p.setStrokeWidth(width); })
        .Func("setStrokeMiter", [](Painter& p, float miter) { p.setStrokeMiter(miter); })
        .Func("setStrokeCap", [](Painter& p, int32_t cap) { p.setStrokeCap(cap); })
        .Func("setStrokeJoin", [](Painter& p, int32_t join) { p.setStrokeJoin(join); })
        .Func("addCornerPathEffect", [](Painter& p, float radius) { p.addCornerPathEffect(radius); })
        .Func("addDashPathEffect",
              [](Painter& p, float on, float off, float phase) { p.addDashPathEffect(on, off, phase); })
        .Func("resetPathEffects", [](Painter& p) { p.resetPathEffects(); })
        .Func("addBlurFilter",
              [](Painter& p, float sigmaX, float sigmaY) { p.addBlurFilter(sigmaX, sigmaY); })
        .Func("addMagnifierFilter", [](Painter& p, float x, float y, float w, float h,
                                       float inset) { p.addMagnifierFilter(x, y, w, h, inset); })
        .Func("resetFilters", [](Painter& p) { p.resetFilters(); })
        // Null removes the shader. The paint shares the built gradient, so the script may drop
        // its "Shader" before drawing.
        .Func("setShader", [](Painter& p, const Shader* shader) { p.setShader(shader); })
        .Func("xferMode", [](const Painter& p) { return p.xferMode(); })
        .Func("setXferMode", [](Painter& p, int32_t mode) { p.setXferMode(mode); })
        .Func("resetXferMode", [](Painter& p) { p.resetXferMode(); })
        .Func("draw", [](Painter& p) { p.draw(); })
        .Func("drawPreserve", [](Painter& p) { p.drawPreserve(); })
        .Func("fill", [](Painter& p) { p.fill(); })
        .Func("fillPreserve", [](Painter& p) { p.fillPreserve(); })
        .Func("stroke", [](Painter& p) { p.stroke(); })
        .Func("strokePreserve", [](Painter& p) { p.strokePreserve(); });
}

void bindBitmaps(PainterClass& cls) {
    cls.Func("drawCenteredAndScaledBitmapWithShader",
             [](Painter& p, const Bitmap& b, float x, float y, float w, float h, const Shader* shader) {
                 p.drawCenteredAndScaledBitmapWithShader(b, x, y, w, h, shader);
             })
        .Overload("drawBitmap", [](Painter& p, const Bitmap& b, float x,
                                   float y) { p.drawBitmap(b, x, y, kNearest, kNoMipmaps); })
        .Overload("drawBitmap", [](Painter& p, const Bitmap& b, float x, float y, int32_t filterMode,
                                   int32_t mipmapMode) { p.drawBitmap(b, x, y, filterMode, mipmapMode); })
        .Overload("drawBitmapRect", [](Painter& p, const Bitmap& b, float x, float y, float w,
                                       float h) { p.drawBitmapRect(b, x, y, w, h, kNearest, kNoMipmaps); })
        .Overload("drawBitmapRect",
                  [](Painter& p, const Bitmap& b, float x, float y, float w, float h, int32_t filterMode,
                     int32_t mipmapMode) { p.drawBitmapRect(b, x, y, w, h, filterMode, mipmapMode); })
        .Overload("drawBitmapRect",
                  [](Painter& p, const Bitmap& b, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float dx,
                     float dy, float dw,
                     float dh) { p.drawBitmapRect(b, sx, sy, sw, sh, dx, dy, dw, dh, kNearest, kNoMipmaps); })
        .Overload("drawBitmapRect",
                  [](Painter& p, const Bitmap& b, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float dx,
                     float dy, float dw, float dh, int32_t filterMode, int32_t mipmapMode) {
                      p.drawBitmapRect(b, sx, sy, sw, sh, dx, dy, dw, dh, filterMode, mipmapMode);
                  })
        .Overload("drawBitmapRectToRect",
                  [](Painter& p, const Bitmap& b, float sx, float sy, float sw, float sh, float dx, float dy,
                     float dw, float dh) {
                      p.drawBitmapRectToRect(b, sx, sy, sw, sh, dx, dy, dw, dh, kNearest, kNoMipmaps);
                  })
        .Overload("drawBitmapRectToRect",
                  [](Painter& p, const Bitmap& b, float sx, float sy, float sw, float sh, float dx, float dy,
                     float dw, float dh, int32_t filterMode, int32_t mipmapMode) {
                      p.drawBitmapRectToRect(b, sx, sy, sw, sh, dx, dy, dw, dh, filterMode, mipmapMode);
                  })
        .Func("drawSprite", [](Painter& p, const Bitmap& b, float x, float y) { p.drawSprite(b, x, y); });
}

void bindText(PainterClass& cls) {
    cls.Func("drawText", [](Painter& p, const char* text, float x, float y) { p.drawText(text, x, y); })
        .Func("fillText", [](Painter& p, const char* text, float x, float y) { p.fillText(text, x, y); })
        .Func("strokeText", [](Painter& p, const char* text, float x, float y) { p.strokeText(text, x, y); })
        .Func("drawTextWithSpacing", [](Painter& p, const char* text, float x, float y,
                                        float spacing) { p.drawTextWithSpacing(text, x, y, spacing); })
        .Func("drawTextRect", [](Painter& p, const char* text, float x, float y, float w,
                                 float h) { p.drawTextRect(text, x, y, w, h); })
        .Func("fillTextRect", [](Painter& p, const char* text, float x, float y, float w,
                                 float h) { p.fillTextRect(text, x, y, w, h); })
        .Func("strokeTextRect", [](Painter& p, const char* text, float x, float y, float w,
                                   float h) { p.strokeTextRect(text, x, y, w, h); })
        .Func("setFont", [](Painter& p, const char* name) { return p.setFont(name); })
        .Func("setTextAlign", [](Painter& p, int32_t align) { p.setTextAlign(align); })
        .Func("setTextSize", [](Painter& p, float size) { p.setTextSize(size); })
        .Func("setTextScaleX", [](Painter& p, float scale) { p.setTextScaleX(scale); })
        .Func("setTextSkewX", [](Painter& p, float skew) { p.setTextSkewX(skew); })
        .Func("textWidth", [](const Painter& p, const char* text) { return p.textWidth(text); })
        .Func("textHeight", [](const Painter& p) { return p.textHeight(); })
        .Func("getTextWidthWithSpacing",
              [](const Painter& p, const char* text, float spacing) {
                  return p.getTextWidthWithSpacing(text, spacing);
              })
        // A new "FontMetrics" instance owning a copy.
        .Func("fontMetrics", [](const Painter& p) -> FontMetrics { return p.fontMetrics(); })
        // Text that does not convert raises "Conversion failed" as a script error.
        .Func("elidedText", [](const Painter& p, const char* text, int32_t maxWidth,
                               bool flag) { return p.elidedText(text, maxWidth, flag); })
        .Func("setShadow", [](Painter& p, float blur, float dx, float dy,
                              uint32_t argb) { p.setShadow(blur, dx, dy, argb); })
        .Func("resetShadow", [](Painter& p) { p.resetShadow(); });
}

void bindSvg(PainterClass& cls) {
    cls.Overload("drawSVG",
                 [](Painter& p, const SVG& svg, float x, float y) { p.drawSVG(svg, x, y, 1.0f, 1.0f); })
        .Overload("drawSVG", [](Painter& p, const SVG& svg, float x, float y,
                                float opacity) { p.drawSVG(svg, x, y, opacity, 1.0f); })
        .Overload("drawSVG", [](Painter& p, const SVG& svg, float x, float y, float opacity,
                                float scale) { p.drawSVG(svg, x, y, opacity, scale); })
        .Overload("drawSVGRect", [](Painter& p, const SVG& svg, float x, float y, float w,
                                    float h) { p.drawSVGRect(svg, x, y, w, h, 1.0f); })
        .Overload("drawSVGRect", [](Painter& p, const SVG& svg, float x, float y, float w, float h,
                                    float opacity) { p.drawSVGRect(svg, x, y, w, h, opacity); });
}

} // namespace
} // namespace painter_script_api

void PainterScriptApi::bindPainter(HSQUIRRELVM vm) {
    using namespace painter_script_api;
    PainterClass cls(vm, "Painter");
    bindConstants(cls);
    bindTargetAndTransforms(cls);
    bindPathsAndShapes(cls);
    bindClipping(cls);
    bindPaint(cls);
    bindBitmaps(cls);
    bindText(cls);
    bindSvg(cls);
    Sqrat::RootTable(vm).Bind("Painter", cls);
}

} // namespace Toolkit
