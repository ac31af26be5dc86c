/*
 * Painter holds a drawing state (paint, font, the path being built and a text alignment) and turns
 * each call into work on a graphics::Canvas that writes into a target Bitmap. init binds that
 * target. While there is none, transforms, clips and draws do nothing, but the setters still
 * change the state. Shapes and segments collect in the path. draw, fill, stroke and clip then use
 * it and rewind it, except for their Preserve variants. save and restore push and pop chosen parts
 * of the state on separate stacks, chosen by flags. Shrunk bitmaps are drawn through MipmapLevels,
 * and SVG documents are replayed shape by shape through the same path and paint.
 */
#include "toolkit_multiwindow/drawing/Painter.h"

#include "platform/Utf.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Gradient.h"
#include "toolkit_multiwindow/drawing/MipmapLevels.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"
#include "toolkit_multiwindow/graphics/Canvas.h"
#include "toolkit_multiwindow/graphics/Gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Toolkit {

using drawing::BlendMode;
using drawing::ClipOp;
using drawing::PaintStyle;
using graphics::Bounds;
using graphics::Matrix;

namespace {

// init accepts a target only when its colour type and alpha type match these values.
constexpr int32_t kRgbaColorType = static_cast<int32_t>(drawing::ColorType::RGBA8888);
constexpr int32_t kOpaqueAlphaType = static_cast<int32_t>(drawing::AlphaType::Opaque);
constexpr int32_t kPremulAlphaType = static_cast<int32_t>(drawing::AlphaType::Premul);
// Upper bound for alpha, used by setAlpha and svgColor.
constexpr uint32_t kMaxAlpha = 255u;
// SVG strokes thinner than this, once scaled, are not drawn.
constexpr float kMinSvgStroke = 0.01f;

// Stands for a gradient that paints nothing at all (a decal gradient without extent): draws
// through a paint holding it are skipped, as the original skips them.
const std::shared_ptr<const graphics::Gradient>& paintsNothing() {
    // Built once on first use. Callers compare against this exact pointer, so every Empty gradient
    // must map to this object and not to a new gradient with equal contents.
    static const std::shared_ptr<const graphics::Gradient> gradient = [] {
        graphics::GradientDescription d;
        d.colors.push_back(0u);
        return graphics::Gradient::make(d);
    }();
    return gradient;
}

// Empty maps to the shared sentinel. Solid becomes a single colour and drops its geometry. Every
// other kind copies its end points, radii, stops, positions and tile mode unchanged.
std::shared_ptr<const graphics::Gradient> toLayerGradient(const Gradient& g) {
    graphics::GradientDescription d;
    switch (g.kind) {
    case Gradient::Kind::Empty:
        return paintsNothing();
    case Gradient::Kind::Solid:
        // A Solid gradient with no colours gives transparent 0, not an error.
        d.colors.push_back(g.colors.empty() ? 0u : g.colors.front());
        return graphics::Gradient::make(d);
    case Gradient::Kind::Linear:
        d.kind = graphics::GradientDescription::Kind::Linear;
        break;
    case Gradient::Kind::Radial:
        d.kind = graphics::GradientDescription::Kind::Radial;
        break;
    case Gradient::Kind::TwoPointConical:
        d.kind = graphics::GradientDescription::Kind::TwoPointConical;
        break;
    case Gradient::Kind::Sweep:
        d.kind = graphics::GradientDescription::Kind::Sweep;
        break;
    }
    d.x0 = g.x0;
    d.y0 = g.y0;
    d.x1 = g.x1;
    d.y1 = g.y1;
    d.r0 = g.r0;
    d.r1 = g.r1;
    d.colors = g.colors;
    d.positions = g.positions;
    d.tileMode = g.tileMode;
    return graphics::Gradient::make(d);
}

// Out-of-range channel values saturate: 300 gives 255 and -5 gives 0.
uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Shape helpers add nothing when the direction lies outside CW..CCW.
bool validDirection(int32_t dir) {
    return drawing::isInRange(dir, drawing::PathDirection::CW, drawing::PathDirection::CCW);
}

bool validClipOp(int32_t op) {
    return drawing::isInRange(op, ClipOp::Difference, ClipOp::Intersect);
}

// What the original's canvas reads of a bitmap: opaque or premultiplied R, G, B, A pixels.
bool imageOf(const Bitmap& bitmap, graphics::ImageView& view) {
    // Returns false for a bitmap without pixels or with a non-positive size, so every bitmap draw
    // simply skips it. The view borrows the pixels and takes its row stride from rowBytes.
    const uint8_t* pixels = bitmap.premultipliedPixels();
    if (!pixels || bitmap.pixelWidth() <= 0 || bitmap.pixelHeight() <= 0)
        return false;
    view = {pixels, bitmap.pixelWidth(), bitmap.pixelHeight(), static_cast<size_t>(bitmap.rowBytes())};
    return true;
}

// White space as the C.UTF-8 locale classifies it, whatever locale the host has set.
bool isSpace(wchar_t c) {
    // Compared as unsigned, so a negative wchar_t value matches none of the ranges.
    const auto u = static_cast<uint32_t>(c);
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x1680 || (u >= 0x2000 && u <= 0x2006) ||
           (u >= 0x2008 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x205F || u == 0x3000;
}

// Only ASCII letters count, and y counts as a vowel. elidedText uses this to drop inner vowels.
bool isVowel(wchar_t c) {
    switch (c) {
    case L'a':
    case L'e':
    case L'i':
    case L'o':
    case L'u':
    case L'y':
    case L'A':
    case L'E':
    case L'I':
    case L'O':
    case L'U':
    case L'Y':
        return true;
    default:
        return false;
    }
}

// Throws std::runtime_error when the text is not valid UTF-8, so elidedText can throw.
std::wstring toWide(const char* text) {
    std::optional<std::wstring> wide = platform::utf8ToWide(text);
    if (!wide)
        throw std::runtime_error("Conversion failed");
    return std::move(*wide);
}

std::string toNarrow(const std::wstring& text) {
    std::optional<std::string> narrow = platform::wideToUtf8(text);
    if (!narrow)
        throw std::runtime_error("Conversion failed");
    return std::move(*narrow);
}

// Document colours are 0xAABBGGRR; the result is 0xAARRGGBB with the alpha scaled in single
// precision as the original does, kept within 0..255 before it is shifted into place.
uint32_t svgColor(uint32_t abgr, float opacity, float shapeOpacity) {
    // Example: alpha byte 0x80 (128), opacity 0.5 and shape opacity 1 give 128 / 255 × 0.5 × 255 ≈
    // 64, so the result's alpha is 64.
    const float a = static_cast<float>(abgr >> 24) * (1.0f / 255.0f) * opacity * shapeOpacity * 255.0f;
    const uint32_t alpha = a >= 255.0f ? kMaxAlpha : (a > 0.0f ? static_cast<uint32_t>(a) : 0u);
    // Red is the low byte and blue the third byte. They swap places when packed into ARGB, and
    // green keeps the middle.
    const uint32_t r = abgr & 0xFFu, g = (abgr >> 8) & 0xFFu, b = (abgr >> 16) & 0xFFu;
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}

} // namespace

// The canvas together with a share of the pixels it draws into, so a target bitmap that is
// re-initialised or destroyed never leaves the canvas writing into freed memory.
struct Painter::Target {
    // The canvas is built from the copied `pixels` member, not from `target`. It selects the const
    // pixels() overload and then casts away the const for the canvas.
    explicit Target(const Bitmap& target)
        : pixels(target),
          canvas(static_cast<uint8_t*>(const_cast<void*>(static_cast<const Bitmap&>(pixels).pixels())),
                 pixels.pixelWidth(), pixels.pixelHeight(), static_cast<size_t>(pixels.rowBytes())) {}

    // Must stay declared before `canvas`, because the canvas initialiser reads it.
    Bitmap pixels;
    graphics::Canvas canvas;
};

// Fonts come from the shared FontCache. Anti-aliasing starts on.
Painter::Painter() : fonts(FontCache::getInstance()) {
    paint.antiAlias = true;
}

// Copies share the same Target, so they draw into one canvas with one matrix and clip stack.
// Paint, path, font, the save stacks and the gradient cache are copied.
Painter::Painter(const Painter& other) = default;
Painter& Painter::operator=(const Painter& other) = default;
Painter::~Painter() = default;

// Every transform, clip and draw checks this first, and does nothing when it is null.
graphics::Canvas* Painter::target() const {
    return canvas ? &canvas->canvas : nullptr;
}

bool Painter::hasTarget() const {
    return canvas != nullptr;
}

// Compares pointer identity with the sentinel from paintsNothing, not gradient contents.
bool Painter::drawsNothing() const {
    return paint.shader && paint.shader == paintsNothing();
}

// --- Object and target -----------------------------------------------------------------------

void Painter::init(Bitmap& targetBitmap) {
    // Dropped first, so a bitmap that is rejected below leaves the painter with no target rather
    // than the previous one.
    canvas.reset();
    const int32_t alphaType = targetBitmap.alphaType();
    if (targetBitmap.colorType() != kRgbaColorType ||
        (alphaType != kOpaqueAlphaType && alphaType != kPremulAlphaType) ||
        static_cast<const Bitmap&>(targetBitmap).pixels() == nullptr)
        return;
    auto made = std::make_shared<Target>(targetBitmap);
    // The canvas can still refuse the pixels. In that case no target is kept.
    if (!made->canvas.isValid())
        return;
    // The bitmap's scale becomes the base transform, so callers work in logical units. With scale
    // 2, the point (10, 10) lands on pixel (20, 20).
    const float s = targetBitmap.scale();
    if (s != 1.0f)
        made->canvas.scale(s, s);
    canvas = std::move(made);
}

void Painter::flush() {
    if (graphics::Canvas* c = target())
        c->flush();
}

// --- Save and restore ------------------------------------------------------------------------

void Painter::save(int32_t flags) {
    // The flags are pushed even without a target, so every restore pairs with one save.
    saveFlagsStack.push_back(flags);
    if ((flags & drawing::kSaveCanvas) != 0)
        if (graphics::Canvas* c = target())
            c->save();
    if ((flags & drawing::kSavePaint) != 0)
        paintStack.push_back(paint);
    if ((flags & drawing::kSavePath) != 0)
        pathStack.push_back(path);
    if ((flags & drawing::kSaveTextAlign) != 0)
        alignStack.push_back(textAlign);
}

void Painter::restore() {
    // A restore with no matching save is ignored.
    if (saveFlagsStack.empty())
        return;
    const int32_t flags = saveFlagsStack.back();
    saveFlagsStack.pop_back();
    // Each part is popped only when its flag was saved. save(kSavePaint) followed by restore
    // leaves the path, the alignment and the canvas state as they are.
    if ((flags & drawing::kSaveCanvas) != 0)
        if (graphics::Canvas* c = target())
            c->restore();
    if ((flags & drawing::kSavePaint) != 0 && !paintStack.empty()) {
        paint = std::move(paintStack.back());
        paintStack.pop_back();
    }
    if ((flags & drawing::kSavePath) != 0 && !pathStack.empty()) {
        path = std::move(pathStack.back());
        pathStack.pop_back();
    }
    if ((flags & drawing::kSaveTextAlign) != 0 && !alignStack.empty()) {
        textAlign = alignStack.back();
        alignStack.pop_back();
    }
}

// --- Transforms ------------------------------------------------------------------------------

void Painter::translate(float dx, float dy) {
    if (graphics::Canvas* c = target())
        c->translate(dx, dy);
}

void Painter::scale(float sx, float sy) {
    if (graphics::Canvas* c = target())
        c->scale(sx, sy);
}

void Painter::rotate(float degrees) {
    if (graphics::Canvas* c = target())
        c->rotate(degrees);
}

void Painter::skew(float sx, float sy) {
    if (graphics::Canvas* c = target())
        c->skew(sx, sy);
}

void Painter::resetMatrix() {
    if (graphics::Canvas* c = target())
        c->resetMatrix();
}

// --- Paint settings --------------------------------------------------------------------------

void Painter::setStyle(int32_t style) {
    // Out-of-range styles are ignored and the previous style stays.
    if (drawing::isInRange(style, PaintStyle::Fill, PaintStyle::StrokeAndFill))
        paint.style = static_cast<PaintStyle>(style);
}

void Painter::setColor(uint32_t argb) {
    // The shader matrix is only ever the identity while no shader is set.
    if (paint.shader) {
        paint.shader.reset();
        paint.shaderMatrix = Matrix();
    }
    // The whole word is replaced, alpha included.
    paint.color = argb;
}

void Painter::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    // Example: (128, 300, -4, 10) clamps to 0x80FF000A.
    setColor((uint32_t{clampByte(a)} << 24) | (uint32_t{clampByte(r)} << 16) | (uint32_t{clampByte(g)} << 8) |
             uint32_t{clampByte(b)});
}

void Painter::setColor(int32_t r, int32_t g, int32_t b) {
    // Always fully opaque.
    setColor(255, r, g, b);
}

void Painter::setColor(uint32_t argb, int32_t alphaValue) {
    // The order matters: setColor clears any shader and sets all four bytes, then setAlpha
    // overwrites the top byte only.
    setColor(argb);
    setAlpha(alphaValue);
}

void Painter::setAlpha(int32_t alphaValue) {
    // Read as unsigned, as the original does: negative values are huge and give full opacity.
    const uint32_t a = std::min(static_cast<uint32_t>(alphaValue), kMaxAlpha);
    // RGB stays and only the top byte changes. setAlpha(-1) gives 255 and setAlpha(100) gives 100.
    paint.color = (paint.color & 0x00FFFFFFu) | (a << 24);
}

int32_t Painter::alpha() const {
    // Reads the top byte of the colour even while a shader is set.
    return static_cast<int32_t>(paint.color >> 24);
}

void Painter::setStrokeWidth(float width) {
    // Negative widths are ignored. NaN also fails the test and is ignored.
    if (width >= 0.0f)
        paint.strokeWidth = width;
}

void Painter::setStrokeMiter(float miter) {
    // Same rule as the stroke width: negative values and NaN leave the miter unchanged.
    if (miter >= 0.0f)
        paint.strokeMiter = miter;
}

void Painter::setStrokeCap(int32_t cap) {
    // Values outside Butt..Square are ignored.
    if (drawing::isInRange(cap, drawing::StrokeCap::Butt, drawing::StrokeCap::Square))
        paint.cap = static_cast<drawing::StrokeCap>(cap);
}

void Painter::setStrokeJoin(int32_t join) {
    // Values outside Miter..Bevel are ignored.
    if (drawing::isInRange(join, drawing::StrokeJoin::Miter, drawing::StrokeJoin::Bevel))
        paint.join = static_cast<drawing::StrokeJoin>(join);
}

void Painter::setAntiAlias(bool antiAlias) {
    paint.antiAlias = antiAlias;
}

void Painter::setDither(bool) {
    // Our layer draws 8-bit gradients without dithering; the flag is accepted for scripts.
}

void Painter::setShader(const Shader* shader) {
    // A null Shader, or one without a gradient, clears the shader.
    setShaderFrom(shader ? shader->shader() : nullptr);
}

void Painter::setShaderFrom(const std::shared_ptr<const Gradient>& gradient) {
    // Reset in both branches, so a new shader never inherits the previous one's matrix.
    paint.shaderMatrix = Matrix();
    if (!gradient) {
        paint.shader.reset();
        return;
    }
    // Goes through the single-entry cache below, so setting the same gradient again does not
    // convert it again.
    paint.shader = layerGradientOf(gradient);
}

const std::shared_ptr<const graphics::Gradient>&
Painter::layerGradientOf(const std::shared_ptr<const Gradient>& gradient) {
    // The cache is keyed on the identity of the source pointer. Passing the same shared_ptr
    // repeatedly converts once, and a different one replaces the cached result. The reference
    // returned stays valid until the next call with a different gradient. Callers copy it at once.
    if (gradient != lastGradient) {
        lastConverted = toLayerGradient(*gradient);
        lastGradient = gradient;
    }
    return lastConverted;
}

void Painter::setXferMode(int32_t mode) {
    // Values outside Clear..Luminosity keep the current mode.
    if (drawing::isInRange(mode, BlendMode::Clear, BlendMode::Luminosity))
        paint.blendMode = static_cast<BlendMode>(mode);
}

int32_t Painter::xferMode() const {
    return static_cast<int32_t>(paint.blendMode);
}

void Painter::resetXferMode() {
    // SrcOver is the default mode.
    paint.blendMode = BlendMode::SrcOver;
}

void Painter::addCornerPathEffect(float radius) {
    // When corner() yields no effect, nothing is appended. Effects build up in call order until
    // resetPathEffects.
    if (auto effect = graphics::PathEffect::corner(radius))
        paint.pathEffects.push_back(*effect);
}

void Painter::addDashPathEffect(float on, float off, float phase) {
    // Same rule as the corner effect: an empty result appends nothing.
    if (auto effect = graphics::PathEffect::dash(on, off, phase))
        paint.pathEffects.push_back(*effect);
}

void Painter::resetPathEffects() {
    paint.pathEffects.clear();
}

void Painter::addBlurFilter(float sigmaX, float sigmaY) {
    // Filters build up in the single imageFilter until a reset.
    paint.imageFilter.addBlur(sigmaX, sigmaY);
}

void Painter::addMagnifierFilter(float x, float y, float width, float height, float inset) {
    paint.imageFilter.addMagnifier(x, y, width, height, inset);
}

void Painter::resetFilters() {
    paint.imageFilter.reset();
}

void Painter::setShadow(float blur, float dx, float dy, uint32_t argb) {
    // The shadow lives in the same imageFilter as blur and magnifier filters.
    paint.imageFilter.setDropShadow(blur, dx, dy, argb);
}

void Painter::resetShadow() {
    // Resets the whole imageFilter, so blur and magnifier filters go too, just as resetFilters
    // also removes the shadow.
    paint.imageFilter.reset();
}

// --- Path ------------------------------------------------------------------------------------

void Painter::setFillType(int32_t type) {
    // Only the low two bits are kept, so any int maps to 0..3 rather than being rejected. For
    // example, 5 becomes 1.
    path.setFillType(static_cast<drawing::FillType>(type & 3));
}

void Painter::resetPath() {
    path.reset();
}

void Painter::rewindPath() {
    path.rewind();
}

void Painter::offsetPath(float dx, float dy) {
    path.offset(dx, dy);
}

void Painter::closePath() {
    path.close();
}

void Painter::reservePath(int32_t points) {
    path.reserve(points);
}

void Painter::moveTo(float x, float y) {
    path.moveTo(x, y);
}

void Painter::rMoveTo(float dx, float dy) {
    path.rMoveTo(dx, dy);
}

void Painter::lineTo(float x, float y) {
    path.lineTo(x, y);
}

void Painter::rLineTo(float dx, float dy) {
    path.rLineTo(dx, dy);
}

void Painter::line(float x0, float y0, float x1, float y1) {
    // Each call begins a new contour, so successive calls make separate segments, not a polyline.
    path.moveTo(x0, y0);
    path.lineTo(x1, y1);
}

void Painter::quadTo(float x1, float y1, float x2, float y2) {
    path.quadTo(x1, y1, x2, y2);
}

void Painter::rQuadTo(float dx1, float dy1, float dx2, float dy2) {
    path.rQuadTo(dx1, dy1, dx2, dy2);
}

void Painter::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
    path.cubicTo(x1, y1, x2, y2, x3, y3);
}

void Painter::rCubicTo(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    path.rCubicTo(dx1, dy1, dx2, dy2, dx3, dy3);
}

void Painter::arcTo(float x1, float y1, float x2, float y2, float radius) {
    path.arcTo(x1, y1, x2, y2, radius);
}

void Painter::arcTo(const Rect& oval, float startAngle, float sweepAngle) {
    // The Rect's x, y, width and height are turned into edges for the oval.
    path.arcTo(Bounds{oval.x, oval.y, oval.x + oval.width, oval.y + oval.height}, startAngle, sweepAngle,
               false);
}

void Painter::addRectShape(float left, float top, float right, float bottom, int32_t dir) {
    if (validDirection(dir))
        path.addRect({left, top, right, bottom}, static_cast<drawing::PathDirection>(dir), 0);
}

void Painter::addRoundRectShape(float left, float top, float right, float bottom, const double radii[8],
                                int32_t dir) {
    if (validDirection(dir))
        path.addRoundRect({left, top, right, bottom}, radii, static_cast<drawing::PathDirection>(dir));
}

void Painter::rect(const Rect& r) {
    // Always passes direction 0.
    addRectShape(r.x, r.y, r.x + r.width, r.y + r.height, 0);
}

void Painter::rect(float x, float y, float width, float height, int32_t dir) {
    addRectShape(x, y, x + width, y + height, dir);
}

void Painter::recti(float x, float y, float width, float height, int32_t dir) {
    // Insets by half the stroke width so the stroke stays inside the box. Stroke width 4 on (0, 0,
    // 10, 10) adds (2, 2, 8, 8), whose stroke covers 0..10.
    const float h = 0.5f * static_cast<float>(paint.strokeWidth);
    addRectShape(x + h, y + h, x + width - h, y + height - h, dir);
}

void Painter::oval(float x, float y, float width, float height, int32_t dir) {
    if (validDirection(dir))
        path.addOval({x, y, x + width, y + height}, static_cast<drawing::PathDirection>(dir), 1);
}

void Painter::circle(float cx, float cy, float radius, int32_t dir) {
    // A zero, negative or NaN radius adds nothing.
    if (validDirection(dir) && radius > 0.0f)
        path.addCircle(cx, cy, radius, static_cast<drawing::PathDirection>(dir));
}

void Painter::arc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    path.addArc({x, y, x + width, y + height}, startAngle, sweepAngle);
}

void Painter::roundRect(const Rect& r, float rx, float ry) {
    roundRect(r.x, r.y, r.width, r.height, rx, ry, 0);
}

void Painter::roundRect(float x, float y, float width, float height, float rx, float ry, int32_t dir) {
    // A negative radius rejects the whole call. The per-corner overloads make no such check.
    if (rx < 0.0f || ry < 0.0f)
        return;
    // Four x, y pairs in the same corner order as the per-corner overload: top-left, top-right,
    // bottom-right, bottom-left.
    const double radii[8] = {rx, ry, rx, ry, rx, ry, rx, ry};
    addRoundRectShape(x, y, x + width, y + height, radii, dir);
}

void Painter::roundRect(float x, float y, float width, float height, float tlX, float tlY, float trX,
                        float trY, float brX, float brY, float blX, float blY, int32_t dir) {
    const double radii[8] = {tlX, tlY, trX, trY, brX, brY, blX, blY};
    addRoundRectShape(x, y, x + width, y + height, radii, dir);
}

void Painter::roundRecti(float x, float y, float width, float height, float rx, float ry, int32_t dir) {
    if (rx < 0.0f || ry < 0.0f)
        return;
    const float h = 0.5f * static_cast<float>(paint.strokeWidth);
    const double radii[8] = {rx, ry, rx, ry, rx, ry, rx, ry};
    addRoundRectShape(x + h, y + h, x + width - h, y + height - h, radii, dir);
}

void Painter::roundRecti(float x, float y, float width, float height, float tlX, float tlY, float trX,
                         float trY, float brX, float brY, float blX, float blY, int32_t dir) {
    const float h = 0.5f * static_cast<float>(paint.strokeWidth);
    const double radii[8] = {tlX, tlY, trX, trY, brX, brY, blX, blY};
    addRoundRectShape(x + h, y + h, x + width - h, y + height - h, radii, dir);
}

// --- Clipping --------------------------------------------------------------------------------

void Painter::clipPathWith(int32_t op) {
    // The op is cast without a check here. clip and clipPreserve validate it first.
    if (graphics::Canvas* c = target())
        c->clipPath(path, static_cast<ClipOp>(op), paint.antiAlias);
}

void Painter::clip(int32_t op) {
    if (!validClipOp(op))
        return;
    // Unlike clipPreserve, the path is used up after clipping.
    clipPathWith(op);
    path.rewind();
}

void Painter::clipPreserve(int32_t op) {
    if (validClipOp(op))
        clipPathWith(op);
}

void Painter::clipRect(float x, float y, float width, float height, int32_t op) {
    graphics::Canvas* c = target();
    // An invalid op or a missing target leaves the clip unchanged.
    if (c && validClipOp(op))
        c->clipRect({x, y, x + width, y + height}, static_cast<ClipOp>(op), paint.antiAlias);
}

void Painter::clipRecti(float x, float y, float width, float height, int32_t op) {
    // The same half-stroke inset as recti, so clip and stroke line up.
    const float h = 0.5f * static_cast<float>(paint.strokeWidth);
    graphics::Canvas* c = target();
    if (c && validClipOp(op))
        c->clipRect({x + h, y + h, x + width - h, y + height - h}, static_cast<ClipOp>(op), paint.antiAlias);
}

void Painter::clipRegion(const Region& region, int32_t op) {
    graphics::Canvas* c = target();
    if (!c || !validClipOp(op))
        return;
    // pixman_region32_rectangles takes a non-const region and reports the box count. Each box is
    // copied into a DeviceBox.
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region.native()), &count);
    std::vector<graphics::DeviceBox> rects;
    // max guards the reserve against a negative count.
    rects.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        rects.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    c->clipDeviceRects(rects, static_cast<ClipOp>(op));
}

// --- Painting the path -----------------------------------------------------------------------

void Painter::paintPath(PaintStyle style, bool consume) {
    // The style is swapped only for this one draw, so fill and stroke leave paint.style as it was.
    // The path is used up even without a target, or when the shader paints nothing.
    graphics::Canvas* c = target();
    if (c && !drawsNothing()) {
        const PaintStyle saved = paint.style;
        paint.style = style;
        c->drawPath(path, paint);
        paint.style = saved;
    }
    // Rewinding keeps the storage for the next path; fill type and contents go as with a reset.
    if (consume)
        path.rewind();
}

void Painter::draw() {
    paintPath(paint.style, true);
}

void Painter::drawPreserve() {
    paintPath(paint.style, false);
}

void Painter::fill() {
    paintPath(PaintStyle::Fill, true);
}

void Painter::fillPreserve() {
    paintPath(PaintStyle::Fill, false);
}

void Painter::stroke() {
    paintPath(PaintStyle::Stroke, true);
}

void Painter::strokePreserve() {
    paintPath(PaintStyle::Stroke, false);
}

// --- Text ------------------------------------------------------------------------------------

bool Painter::setFont(const char* name) {
    // An unknown name, or a missing cache, leaves the font unchanged and returns false.
    std::shared_ptr<graphics::Typeface> typeface = fonts ? fonts->get(name) : nullptr;
    if (!typeface)
        return false;
    font.typeface = std::move(typeface);
    return true;
}

void Painter::setTextSize(float size) {
    // As the original: negative sizes (and NaN) become 0.
    font.size = size > 0.0f ? size : 0.0f;
}

void Painter::setTextScaleX(float scaleX) {
    // Stored without any check.
    font.scaleX = scaleX;
}

void Painter::setTextSkewX(float skewX) {
    font.skewX = skewX;
}

void Painter::setTextAlign(int32_t align) {
    // Stored without any check. In this file only textRect reads it.
    textAlign = align;
}

void Painter::drawText(const char* text, float x, float y) {
    graphics::Canvas* c = target();
    // Nothing is drawn for null text. The length is counted in bytes up to the terminating NUL.
    if (c && text && !drawsNothing())
        c->drawText(text, std::strlen(text), x, y, font, paint);
}

void Painter::fillText(const char* text, float x, float y) {
    const PaintStyle saved = paint.style;
    paint.style = PaintStyle::Fill;
    drawText(text, x, y);
    paint.style = saved;
}

void Painter::strokeText(const char* text, float x, float y) {
    const PaintStyle saved = paint.style;
    paint.style = PaintStyle::Stroke;
    drawText(text, x, y);
    paint.style = saved;
}

void Painter::textRect(const char* text, float x, float y, float width, float height) {
    graphics::Canvas* c = target();
    if (!c || !text || drawsNothing())
        return;
    // Save, clip, draw, restore: the text is cut to the box and the clip does not outlast the
    // call.
    c->save();
    c->clipRect({x, y, x + width, y + height}, ClipOp::Intersect, false);
    const size_t length = std::strlen(text);
    float anchorX = x;
    // Example: a box 100 wide with text measuring 40 puts the anchor at x + 60 for Right and at x
    // + 30 for Center. Any other value keeps x.
    if (textAlign == static_cast<int32_t>(drawing::TextAlign::Right))
        anchorX = x + width - static_cast<float>(font.measureText(text, length));
    else if (textAlign == static_cast<int32_t>(drawing::TextAlign::Center))
        anchorX = x + width * 0.5f - static_cast<float>(font.measureText(text, length)) * 0.5f;
    // Centres the height of "X" in the box. Height 40 with a textHeight of 10 puts the baseline at
    // y + 25.
    const float baseline = y + (height + textHeight()) * 0.5f;
    c->drawText(text, length, anchorX, baseline, font, paint);
    c->restore();
}

void Painter::drawTextRect(const char* text, float x, float y, float width, float height) {
    textRect(text, x, y, width, height);
}

void Painter::fillTextRect(const char* text, float x, float y, float width, float height) {
    const PaintStyle saved = paint.style;
    paint.style = PaintStyle::Fill;
    textRect(text, x, y, width, height);
    paint.style = saved;
}

void Painter::strokeTextRect(const char* text, float x, float y, float width, float height) {
    const PaintStyle saved = paint.style;
    paint.style = PaintStyle::Stroke;
    textRect(text, x, y, width, height);
    paint.style = saved;
}

void Painter::drawTextWithSpacing(const char* text, float x, float y, float spacing) {
    graphics::Canvas* c = target();
    if (c && text && !drawsNothing())
        c->drawText(text, std::strlen(text), x, y, font, paint, spacing);
}

float Painter::textWidth(const char* text) const {
    // Null text measures 0.
    return text ? static_cast<float>(font.measureText(text, std::strlen(text))) : 0.0f;
}

int32_t Painter::getTextWidthWithSpacing(const char* text, float spacing) const {
    std::vector<uint32_t> glyphs;
    // Returns 0 for null text or when glyph conversion fails.
    if (!text || !font.textToGlyphs(text, std::strlen(text), glyphs))
        return 0;
    float total = 0.0f;
    // Spacing is added after every glyph, the last included. Three glyphs with advance 10 and
    // spacing 2 give 36.
    for (uint32_t glyph : glyphs)
        total += static_cast<float>(font.glyphAdvance(glyph)) + spacing;
    if (!std::isfinite(total))
        return 0;
    // Non-finite totals have already returned 0. Finite ones are clamped so the cast to int32_t
    // stays in range.
    return static_cast<int32_t>(std::clamp(total, -2147483520.0f, 2147483520.0f));
}

float Painter::textHeight() const {
    // Uses the bounds of the outline of "X" at the current font. textRect relies on it for
    // vertical centring.
    const Bounds b = font.textPath("X", 1, 0.0, 0.0).bounds();
    return static_cast<float>(b.bottom - b.top);
}

FontMetrics Painter::fontMetrics() const {
    return font.metrics();
}

// Tries ever shorter forms until one fits maxWidth: trimmed text, then text without white space,
// then first and last characters with only the non-vowels between, then removing middle characters
// one at a time. The flag is ignored. Null text or a width below 1 gives an empty string.
std::string Painter::elidedText(const char* text, int32_t maxWidth, bool) const {
    if (maxWidth < 1 || !text)
        return {};
    const float limit = static_cast<float>(maxWidth);
    std::string narrow;
    // Also leaves the UTF-8 of the candidate in `narrow`, so the returned text is always the last
    // candidate that was measured.
    auto fits = [&](const std::wstring& candidate) {
        narrow = toNarrow(candidate);
        return static_cast<float>(font.measureText(narrow.data(), narrow.size())) <= limit;
    };

    std::wstring s = toWide(text);
    const auto first = std::find_if_not(s.begin(), s.end(), isSpace);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), isSpace).base();
    // When the text is all white space, `last` does not come after `first`, and the result is
    // empty.
    s = first < last ? std::wstring(first, last) : std::wstring();
    if (fits(s))
        return narrow;

    s.erase(std::remove_if(s.begin(), s.end(), isSpace), s.end());
    if (fits(s))
        return narrow;

    // "HelloWorld" becomes "HllWrld": H and d stay, and e, o and o are dropped. Text shorter than
    // three characters becomes empty.
    if (s.size() >= 3) {
        std::wstring kept(1, s.front());
        for (size_t i = 1; i + 1 < s.size(); ++i)
            if (!isVowel(s[i]))
                kept.push_back(s[i]);
        kept.push_back(s.back());
        s = std::move(kept);
    } else {
        s.clear();
    }
    // Each pass removes the character at size / 2. A 7-character string loses index 3, so
    // "HllWrld" becomes "Hllrld".
    while (!fits(s))
        s.erase(s.size() / 2, 1);
    return narrow;
}

// --- Bitmaps ---------------------------------------------------------------------------------

void Painter::drawBitmap(const Bitmap& bitmap, float x, float y, int32_t, int32_t mipmapMode) {
    // The third parameter is ignored.
    graphics::Canvas* c = target();
    graphics::ImageView image;
    if (!c || !imageOf(bitmap, image))
        return;
    const float s = bitmap.scale();
    // At scale 1 the bitmap is drawn pixel for pixel with the nearest filter and the current
    // paint.
    if (s == 1.0f) {
        c->drawImage(image, x, y, drawing::FilterMode::Nearest, &paint);
        return;
    }
    // A picture made for a denser screen is shown at its logical size, filtered.
    drawImageRect(bitmap, 0.0, 0.0, image.width, image.height, x, y, static_cast<float>(image.width / s),
                  static_cast<float>(image.height / s), static_cast<int32_t>(drawing::FilterMode::Linear),
                  mipmapMode);
}

void Painter::drawImageRect(const Bitmap& bitmap, double sl, double st, double sr, double sb, float dx,
                            float dy, float dw, float dh, int32_t filterMode, int32_t mipmapMode) {
    graphics::Canvas* c = target();
    graphics::ImageView image;
    if (!c || !imageOf(bitmap, image))
        return;
    // Any value other than Linear, including invalid ones, means Nearest.
    const drawing::FilterMode filter = filterMode == static_cast<int32_t>(drawing::FilterMode::Linear)
                                           ? drawing::FilterMode::Linear
                                           : drawing::FilterMode::Nearest;
    const graphics::Bounds dst{dx, dy, dx + dw, dy + dh};
    // Source pixels per device pixel, over the area: shrinking draws read a smaller level.
    const double deviceArea = std::abs(static_cast<double>(dw) * dh * c->matrix().determinant());
    // Example: a 400 × 400 source into a 100 × 100 destination under the identity matrix gives
    // sqrt(160000 / 10000) = 4.
    const double shrink = std::sqrt(std::abs((sr - sl) * (sb - st)) / deviceArea);
    const double level = MipmapLevels::levelFor(shrink, mipmapMode);
    // No shrink level applies, so the source is drawn directly and no copies are made.
    if (level <= 0.0) {
        c->drawImageRect(image, {sl, st, sr, sb}, dst, filter, &paint);
        return;
    }
    // Built for this draw only. The copies are freed when `levels` leaves scope.
    const MipmapLevels levels(image, level);
    const graphics::ImageView& picture = levels.picture();
    // The source rectangle is moved into the level's pixel space. A 400-wide image with a 100-wide
    // level gives kx 0.25, so 0..400 becomes 0..100. Because sizes round down, 401 becomes 200 and
    // kx is about 0.4988.
    const double kx = static_cast<double>(picture.width) / image.width;
    const double ky = static_cast<double>(picture.height) / image.height;
    c->drawImageRect(picture, {sl * kx, st * ky, sr * kx, sb * ky}, dst, filter, &paint);
    // Called before `levels` is destroyed, while the picture's pixels still exist.
    c->forgetImage(picture);
}

void Painter::drawBitmapRect(const Bitmap& bitmap, float x, float y, float width, float height,
                             int32_t filterMode, int32_t mipmapMode) {
    // The source is the whole bitmap in pixel units.
    drawImageRect(bitmap, 0.0, 0.0, bitmap.pixelWidth(), bitmap.pixelHeight(), x, y, width, height,
                  filterMode, mipmapMode);
}

void Painter::drawBitmapRect(const Bitmap& bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float dx,
                             float dy, float dw, float dh, int32_t filterMode, int32_t mipmapMode) {
    // The integers pass through unchanged, so the scale handling below still applies.
    drawBitmapRectToRect(bitmap, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
                         static_cast<float>(sh), dx, dy, dw, dh, filterMode, mipmapMode);
}

void Painter::drawBitmapRectToRect(const Bitmap& bitmap, float sx, float sy, float sw, float sh, float dx,
                                   float dy, float dw, float dh, int32_t filterMode, int32_t mipmapMode) {
    // Source coordinates are logical and are scaled to pixels. With scale 2, sx 10 and sw 20
    // become 20..60.
    const float s = bitmap.scale();
    float left = sx, top = sy, right = sx + sw, bottom = sy + sh;
    if (s != 1.0f) {
        left *= s;
        top *= s;
        right *= s;
        bottom *= s;
    }
    drawImageRect(bitmap, left, top, right, bottom, dx, dy, dw, dh, filterMode, mipmapMode);
}

void Painter::drawSprite(const Bitmap& bitmap, float x, float y) {
    graphics::Canvas* c = target();
    graphics::ImageView image;
    // Drawn with no paint, so the paint's colour alpha, blend mode and filters do not apply. The
    // canvas transform still does.
    if (c && imageOf(bitmap, image))
        c->drawImage(image, x, y, drawing::FilterMode::Nearest, nullptr);
}

void Painter::drawCenteredAndScaledBitmapWithShader(const Bitmap& bitmap, float x, float y, float width,
                                                    float height, const Shader* shader) {
    graphics::Canvas* c = target();
    graphics::ImageView image;
    if (!c || !imageOf(bitmap, image))
        return;
    const auto pw = static_cast<float>(image.width), ph = static_cast<float>(image.height);
    // Fits the whole bitmap into the box and keeps its aspect ratio. 200 × 100 into 100 × 100
    // gives k 0.5, a 100 × 50 image at oy = y + 25.
    const float k = std::min(width / pw, height / ph);
    // Also rejects zero, negative and NaN factors, for example an empty box.
    if (!(k > 0.0f) || !std::isfinite(k))
        return;
    const float ox = x + (width - k * pw) * 0.5f;
    const float oy = y + (height - k * ph) * 0.5f;
    std::shared_ptr<const graphics::Gradient> mask;
    if (shader && shader->shader()) {
        mask = layerGradientOf(shader->shader());
        // A shader that paints nothing suppresses the whole draw. Without a shader the mask stays
        // null and the image is drawn unmasked.
        if (mask == paintsNothing())
            return;
    }
    // The gradient stays in the caller's units; only the bitmap is moved and scaled.
    const Matrix imageMatrix = Matrix::translation(ox, oy) * Matrix::scaling(k, k);
    c->drawImageMasked(image, imageMatrix, {ox, oy, ox + k * pw, oy + k * ph}, mask.get(), Matrix());
}

// --- SVG -------------------------------------------------------------------------------------

bool Painter::setSvgPaint(const svg::NSVGpaint& svgPaint, float opacity, float shapeOpacity, float scale) {
    // Returns false for paints that are neither a colour nor a gradient, and for gradients without
    // data. The caller then skips that fill or stroke pass.
    switch (svgPaint.type) {
    case svg::NSVG_PAINT_COLOR:
        setColor(svgColor(svgPaint.color, opacity, shapeOpacity));
        return true;
    case svg::NSVG_PAINT_LINEAR_GRADIENT:
    case svg::NSVG_PAINT_RADIAL_GRADIENT: {
        if (!svgPaint.gradient)
            return false;
        const svg::NSVGgradient& g = *svgPaint.gradient;
        const auto& xf = g.xform;
        Shader shader;
        for (const svg::NSVGgradientStop& stop : g.stops)
            shader.addColor(stop.offset, svgColor(stop.color, opacity, shapeOpacity));
        if (svgPaint.type == svg::NSVG_PAINT_LINEAR_GRADIENT)
            shader.createLinear(xf[4] * scale, xf[5] * scale, (xf[4] + xf[2]) * scale,
                                (xf[5] + xf[3]) * scale, 0);
        else
            shader.createRadial(xf[4] * scale, xf[5] * scale, xf[0] * scale, 0);
        setShaderFrom(shader.shader());
        return true;
    }
    default:
        return false;
    }
}

// Uses the painter's own path and paint. Afterwards the path is empty, and the colour or shader,
// the stroke width, the cap and the join may have changed. A path built before the call joins the
// first shape and is then discarded.
void Painter::drawSVG(const SVG& svgImage, float x, float y, float opacity, float scale) {
    graphics::Canvas* c = target();
    if (!c)
        return;
    // The offset is confined to this call by the save and restore.
    c->save();
    c->translate(x, y);
    if (const std::shared_ptr<const svg::NSVGimage>& document = svgImage.image()) {
        for (const svg::NSVGshape& shape : document->shapes) {
            for (const svg::NSVGpath& p : shape.paths) {
                const std::vector<float>& pts = p.pts;
                // The first pair is the start point, and then each group of six values is one
                // cubic. A trailing group shorter than six is ignored.
                if (pts.size() < 2)
                    continue;
                path.moveTo(pts[0] * scale, pts[1] * scale);
                for (size_t i = 2; i + 6 <= pts.size(); i += 6)
                    path.cubicTo(pts[i] * scale, pts[i + 1] * scale, pts[i + 2] * scale, pts[i + 3] * scale,
                                 pts[i + 4] * scale, pts[i + 5] * scale);
                path.close();
            }
            // Filled without using up the path, so the stroke below reuses the same geometry.
            if (setSvgPaint(shape.fill, opacity, shape.opacity, scale))
                paintPath(PaintStyle::Fill, false);
            // Thin strokes are skipped: width 1 at scale 0.005 gives 0.005, which is below the
            // limit.
            if (shape.stroke.type != svg::NSVG_PAINT_NONE && shape.strokeWidth * scale > kMinSvgStroke &&
                setSvgPaint(shape.stroke, opacity, shape.opacity, scale)) {
                setStrokeWidth(shape.strokeWidth);
                paint.cap = shape.strokeLineCap == svg::NSVG_CAP_ROUND    ? drawing::StrokeCap::Round
                            : shape.strokeLineCap == svg::NSVG_CAP_SQUARE ? drawing::StrokeCap::Square
                                                                          : drawing::StrokeCap::Butt;
                paint.join = shape.strokeLineJoin == svg::NSVG_JOIN_ROUND   ? drawing::StrokeJoin::Round
                             : shape.strokeLineJoin == svg::NSVG_JOIN_BEVEL ? drawing::StrokeJoin::Bevel
                                                                            : drawing::StrokeJoin::Miter;
                paintPath(PaintStyle::Stroke, false);
            }
            // Reset after each shape so shapes do not build up into one path.
            path.reset();
        }
    }
    c->restore();
}

void Painter::drawSVGRect(const SVG& svgImage, float x, float y, float width, float height, float opacity) {
    graphics::Canvas* c = target();
    const float w = svgImage.width(), h = svgImage.height();
    // A document whose width or height is not positive, or is NaN, draws nothing.
    if (!c || !(w > 0.0f) || !(h > 0.0f))
        return;
    // Fits the document into the box at the top-left without centring. A 50 × 20 document in 100 ×
    // 100 gives k 2 and is drawn 100 × 40.
    const float k = std::min(width / w, height / h);
    if (!std::isfinite(k))
        return;
    // drawSVG saves and restores on its own as well. This outer pair confines the x, y offset.
    c->save();
    c->translate(x, y);
    drawSVG(svgImage, 0.0f, 0.0f, opacity, k);
    c->restore();
}

} // namespace Toolkit
