#include "toolkit_multiwindow/graphics/Canvas.h"

#include "toolkit_multiwindow/graphics/Blender.h"
#include "toolkit_multiwindow/graphics/CairoPath.h"
#include "toolkit_multiwindow/graphics/ColorOrder.h"
#include "toolkit_multiwindow/graphics/Font.h"
#include "toolkit_multiwindow/graphics/Gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Toolkit::graphics {

namespace {

using drawing::BlendMode;
using drawing::PaintStyle;

// Device coordinates are kept well inside Cairo's fixed-point range.
constexpr double kDeviceLimit = 1.0e7;
// Glyph sizes (device pixels per em) drawn through Cairo's glyph cache.
constexpr double kMinCairoGlyphPixels = 0.5;
constexpr double kMaxCairoGlyphPixels = 2048.0;
// Curves are flattened for dashing to this many device pixels.
constexpr double kFlattenTolerance = 0.2;

// The alpha of an unpremultiplied 0xAARRGGBB colour, 0..1.
double alphaOf(uint32_t argb) {
    return ((argb >> 24) & 0xffu) / 255.0;
}

bool cairoOperatorFor(BlendMode mode, cairo_operator_t& op) {
    if (mode == BlendMode::SrcOver) { // nearly every draw
        op = CAIRO_OPERATOR_OVER;
        return true;
    }
    switch (mode) {
    case BlendMode::Clear:
        op = CAIRO_OPERATOR_CLEAR;
        return true;
    case BlendMode::Src:
        op = CAIRO_OPERATOR_SOURCE;
        return true;
    case BlendMode::Dst:
        op = CAIRO_OPERATOR_DEST;
        return true;
    case BlendMode::SrcOver:
        op = CAIRO_OPERATOR_OVER;
        return true;
    case BlendMode::DstOver:
        op = CAIRO_OPERATOR_DEST_OVER;
        return true;
    case BlendMode::DstOut:
        op = CAIRO_OPERATOR_DEST_OUT;
        return true;
    case BlendMode::SrcATop:
        op = CAIRO_OPERATOR_ATOP;
        return true;
    case BlendMode::Xor:
        op = CAIRO_OPERATOR_XOR;
        return true;
    case BlendMode::Screen:
        op = CAIRO_OPERATOR_SCREEN;
        return true;
    case BlendMode::Overlay:
        op = CAIRO_OPERATOR_OVERLAY;
        return true;
    case BlendMode::Darken:
        op = CAIRO_OPERATOR_DARKEN;
        return true;
    case BlendMode::Lighten:
        op = CAIRO_OPERATOR_LIGHTEN;
        return true;
    case BlendMode::ColorDodge:
        op = CAIRO_OPERATOR_COLOR_DODGE;
        return true;
    case BlendMode::ColorBurn:
        op = CAIRO_OPERATOR_COLOR_BURN;
        return true;
    case BlendMode::HardLight:
        op = CAIRO_OPERATOR_HARD_LIGHT;
        return true;
    case BlendMode::SoftLight:
        op = CAIRO_OPERATOR_SOFT_LIGHT;
        return true;
    case BlendMode::Difference:
        op = CAIRO_OPERATOR_DIFFERENCE;
        return true;
    case BlendMode::Exclusion:
        op = CAIRO_OPERATOR_EXCLUSION;
        return true;
    case BlendMode::Multiply:
        op = CAIRO_OPERATOR_MULTIPLY;
        return true;
    default:
        // Modulate and the non-separable modes are ours; Cairo applies SrcIn, DstIn, SrcOut
        // and DstATop outside the shape as well, and saturates Plus before the coverage lerp
        // instead of after it.
        return false;
    }
}

cairo_matrix_t toCairo(const Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

void setCairoMatrix(cairo_t* cr, const Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_set_matrix(cr, &c);
}

double matrixScale(const Matrix& m) {
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

cairo_line_cap_t capFor(drawing::StrokeCap cap) {
    switch (cap) {
    case drawing::StrokeCap::Round:
        return CAIRO_LINE_CAP_ROUND;
    case drawing::StrokeCap::Square:
        return CAIRO_LINE_CAP_SQUARE;
    case drawing::StrokeCap::Butt:
        break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t joinFor(drawing::StrokeJoin join) {
    switch (join) {
    case drawing::StrokeJoin::Round:
        return CAIRO_LINE_JOIN_ROUND;
    case drawing::StrokeJoin::Bevel:
        return CAIRO_LINE_JOIN_BEVEL;
    case drawing::StrokeJoin::Miter:
        break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

bool validImage(const ImageView& image) {
    return image.pixels && image.width > 0 && image.height > 0 &&
           image.rowBytes >= static_cast<size_t>(image.width) * 4 && image.rowBytes % 4 == 0 &&
           image.rowBytes <= static_cast<size_t>(INT32_MAX);
}

const Paint& defaultImagePaint() {
    static const Paint paint = [] {
        Paint p;
        p.antiAlias = false;
        return p;
    }();
    return paint;
}

} // namespace

struct Canvas::Source {
    bool solid = true;
    uint32_t argb = 0xff000000u;
    double alpha = 1.0; // scales the colour's alpha, or the whole pattern
    cairo_pattern_t* pattern = nullptr;
    const Matrix* patternToUser = nullptr; // set with pattern; outlives the draw
    bool cornerSampled = false;            // a mesh: shift it to sample at pixel centres
    cairo_pattern_t* mask = nullptr;       // its alpha multiplies the pattern
    const Matrix* maskToUser = nullptr;    // set with mask
};

Canvas::Canvas(uint8_t* pixels, int width, int height, size_t rowBytes)
    : pixels_(pixels), width_(std::max(width, 0)), height_(std::max(height, 0)), rowBytes_(rowBytes),
      clip_(std::max(width, 0), std::max(height, 0)) {
    if (!pixels || width <= 0 || height <= 0 || rowBytes < static_cast<size_t>(width) * 4 ||
        rowBytes % 4 != 0 || rowBytes > static_cast<size_t>(INT32_MAX))
        return;
    surface_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height,
                                                   static_cast<int>(rowBytes));
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
        return;
    }
    // Glyphs as the original draws them: unhinted, grey anti-aliasing, exact advances.
    fontOptions_ = cairo_font_options_create();
    cairo_font_options_set_hint_style(fontOptions_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fontOptions_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fontOptions_, CAIRO_ANTIALIAS_GRAY);
}

Canvas::~Canvas() {
    if (coverageContext_)
        cairo_destroy(coverageContext_);
    if (coverageScratch_)
        cairo_surface_destroy(coverageScratch_);
    for (WrappedImage& w : wrapped_) {
        if (w.pattern)
            cairo_pattern_destroy(w.pattern);
        if (w.surface) {
            cairo_surface_finish(w.surface);
            cairo_surface_destroy(w.surface);
        }
    }
    if (fontOptions_)
        cairo_font_options_destroy(fontOptions_);
    if (cr_)
        cairo_destroy(cr_);
    if (surface_) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
}

void Canvas::flush() noexcept {
    if (surface_)
        cairo_surface_flush(surface_);
}

void Canvas::save() {
    states_.push_back({matrix_, clip_.depth()});
}

void Canvas::restore() {
    if (states_.empty())
        return;
    matrix_ = states_.back().matrix;
    ++matrixStamp_;
    clip_.truncate(states_.back().clipDepth);
    states_.pop_back();
}

bool Canvas::checkMatrix() const noexcept {
    if (!checkedMatrixValid_ || std::memcmp(&checkedMatrix_, &matrix_, sizeof(Matrix)) != 0) {
        checkedMatrix_ = matrix_;
        checkedMatrixInvertible_ = matrix_.isInvertible();
        checkedMatrixValid_ = true;
    }
    checkedMatrixStamp_ = matrixStamp_;
    return checkedMatrixInvertible_;
}

bool Canvas::canDraw(const Path& path) const noexcept {
    return cr_ && matrixIsInvertible() && path.isFinite();
}

void Canvas::clipPath(const Path& path, drawing::ClipOp op, bool antiAlias) {
    if (!drawing::isInRange(static_cast<int32_t>(op), drawing::ClipOp::Difference,
                            drawing::ClipOp::Intersect))
        return;
    ClipStack::Element e{Path(), op, antiAlias};
    if (canDraw(path)) {
        e.devicePath = path.transformed(matrix_);
        e.devicePath.setFillType(path.fillType());
    } else if (op == drawing::ClipOp::Difference) {
        return; // subtracting a shape that cannot be drawn removes nothing
    }
    clip_.add(std::move(e));
}

void Canvas::clipRect(const Bounds& rect, drawing::ClipOp op, bool antiAlias) {
    Path p;
    p.addRect({std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
               std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)});
    clipPath(p, op, antiAlias);
}

void Canvas::clipDeviceRects(const std::vector<DeviceBox>& rects, drawing::ClipOp op) {
    if (!drawing::isInRange(static_cast<int32_t>(op), drawing::ClipOp::Difference,
                            drawing::ClipOp::Intersect))
        return;
    ClipStack::Element e{Path(), op, false};
    for (const DeviceBox& r : rects)
        if (!r.isEmpty())
            e.devicePath.addRect({static_cast<double>(r.left), static_cast<double>(r.top),
                                  static_cast<double>(r.right), static_cast<double>(r.bottom)});
    if (e.devicePath.isEmpty() && op == drawing::ClipOp::Difference)
        return;
    clip_.add(std::move(e));
}

void Canvas::updateCairoMatrix() {
    // Setting Cairo's matrix inverts and validates it; most draws reuse the last one.
    cairoMatrixStamp_ = matrixStamp_;
    if (cairoMatrixCurrent_ && std::memcmp(&cairoMatrix_, &matrix_, sizeof(Matrix)) == 0)
        return;
    setCairoMatrix(cr_, matrix_);
    cairoMatrix_ = matrix_;
    cairoMatrixCurrent_ = true;
}

void Canvas::applyClip() {
    if (clip_.isCairoExpressible()) {
        clip_.applyTo(cr_);
        cairoMatrixCurrent_ = false; // applyTo leaves Cairo at the identity
        cairoAntialias_ = -1;        // and its own fill rule and anti-aliasing
        cairoFillRule_ = -1;
    } else {
        cairo_reset_clip(cr_);
    }
    appliedClipGeneration_ = clip_.generation();
}

void Canvas::setSolidSource(cairo_t* cr, uint32_t argb, double alphaScale) {
    if (alphaScale == 1.0)
        if (cairo_pattern_t* pattern = solidPatterns_.get(argb)) {
            cairo_set_source(cr, pattern);
            return;
        }
    ColorOrder::setSource(cr, argb, alphaScale);
}

void Canvas::setSourceOn(cairo_t* cr, const Source& source) {
    if (source.solid) {
        setSolidSource(cr, source.argb, source.alpha);
        return;
    }
    Matrix toPattern;
    source.patternToUser->invert(toPattern);
    if (source.cornerSampled) {
        cairo_matrix_t c;
        cairo_get_matrix(cr, &c);
        const Matrix userToDevice{c.xx, c.yx, c.xy, c.yy, c.x0, c.y0};
        Matrix deviceToUser;
        if (userToDevice.invert(deviceToUser))
            toPattern = toPattern * deviceToUser * Matrix::translation(0.5, 0.5) * userToDevice;
    }
    const cairo_matrix_t m = toCairo(toPattern);
    cairo_pattern_set_matrix(source.pattern, &m);
    cairo_set_source(cr, source.pattern);
    if (source.mask) {
        Matrix toMask;
        source.maskToUser->invert(toMask);
        const cairo_matrix_t mm = toCairo(toMask);
        cairo_pattern_set_matrix(source.mask, &mm);
    }
}

bool Canvas::drawSolidFill(const Path& path, const Paint& paint) {
    // The most common draw of all, a plain colour filled through Cairo's own operator, without the
    // general route's bookkeeping; the checks are those of drawShape and drawGeometry.
    cairo_operator_t op;
    if (paint.shader || paint.style != PaintStyle::Fill || !paint.pathEffects.empty() ||
        !paint.imageFilter.isEmpty() || path.isInverseFill() || !clip_.isCairoExpressible() ||
        !cairoOperatorFor(paint.blendMode, op))
        return false;
    // A plain rectangle (most fills) is checked on its two corners, and handed over in one call.
    Bounds box;
    const bool rectangle = CairoPath::isPlainRectangle(path, box);
    const bool finite = rectangle ? std::isfinite(box.left) && std::isfinite(box.top) && std::isfinite(box.right) &&
                                        std::isfinite(box.bottom)
                                  : path.isFinite();
    if (!cr_ || !finite || !matrixIsInvertible() || clip_.bounds().isEmpty() || path.isEmpty() ||
        !std::isfinite(paint.strokeWidth) || !std::isfinite(paint.strokeMiter))
        return true;
    syncClip();
    setOperator(op);
    setAntialias(paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    applyCairoMatrix();
    if (rectangle)
        cairo_rectangle(cr_, box.left, box.top, box.right - box.left, box.bottom - box.top);
    else
        CairoPath::emit(cr_, path);
    setFillRule(CairoPath::fillRule(path));
    setSolidSource(cr_, paint.color, 1.0);
    cairo_fill(cr_);
    return true;
}

void Canvas::drawPath(const Path& path, const Paint& paint) {
    if (!drawSolidFill(path, paint))
        drawPathWithSource(path, paint);
}

void Canvas::drawPathWithSource(const Path& path, const Paint& paint) {
    Source source;
    if (paint.shader) {
        const double alpha = alphaOf(paint.color);
        if (paint.shader->isSolid()) {
            source.argb = paint.shader->solidColor();
            source.alpha = alpha;
        } else {
            if (!paint.shaderMatrix.isInvertible())
                return;
            source.solid = false;
            source.pattern = paint.shader->pattern();
            source.cornerSampled = paint.shader->samplesPixelCorners();
            source.patternToUser = &paint.shaderMatrix;
            source.alpha = alpha;
        }
    } else {
        source.argb = paint.color;
    }
    drawShape(path, paint, source, false);
}

void Canvas::drawRect(const Bounds& rect, const Paint& paint) {
    rectScratch_.rewind();
    rectScratch_.addRect(rect);
    drawPath(rectScratch_, paint);
}

void Canvas::drawText(const char* utf8, size_t length, double x, double y, const Font& font,
                      const Paint& paint, double spacing) {
    if (!cr_ || !font.textToGlyphs(utf8, length, glyphScratch_) || glyphScratch_.empty())
        return;
    originScratch_.resize(glyphScratch_.size());
    double pen = x;
    for (size_t i = 0; i < glyphScratch_.size(); ++i) {
        originScratch_[i] = {pen, y};
        pen += font.glyphAdvance(glyphScratch_[i]) + spacing;
    }
    drawGlyphs(glyphScratch_.data(), originScratch_.data(), glyphScratch_.size(), font, paint);
}

void Canvas::drawGlyphs(const uint32_t* glyphs, const Point* origins, size_t count, const Font& font,
                        const Paint& paint) {
    if (!cr_ || count == 0 || drawGlyphsWithCairo(glyphs, origins, count, font, paint))
        return;
    Path path;
    font.glyphsPath(glyphs, origins, count, path);
    if (!path.isEmpty())
        drawPath(path, paint);
}

bool Canvas::drawGlyphsWithCairo(const uint32_t* glyphs, const Point* origins, size_t count, const Font& font,
                                 const Paint& paint) {
    // Plain filled text goes through Cairo's glyph cache; anything that needs outlines (strokes,
    // effects, our blend modes, filters, mask clips, patterns with alpha) takes the path route.
    cairo_operator_t op;
    if (paint.style != PaintStyle::Fill || !paint.pathEffects.empty() || !paint.imageFilter.isEmpty() ||
        !cairoOperatorFor(paint.blendMode, op) || !clip_.isCairoExpressible() || !matrixIsInvertible())
        return false;
    const bool solidSource = !paint.shader || paint.shader->isSolid();
    if (!solidSource && (((paint.color >> 24) & 0xffu) != 0xffu || !paint.shaderMatrix.isInvertible()))
        return false;
    if (!std::isfinite(font.size) || !std::isfinite(font.scaleX) || !std::isfinite(font.skewX))
        return true; // draws nothing, as a non-finite path would
    // Cairo keeps a failed scaled font as a sticky error: only sizes its glyph cache handles
    // well go this way (device pixels per em), the rest are filled as outlines.
    const Matrix glyphToDevice =
        matrix_ * Matrix{font.size * font.scaleX, 0.0, font.size * font.skewX, font.size, 0.0, 0.0};
    const double pixelsPerEm = std::sqrt(std::fabs(glyphToDevice.determinant()));
    if (!glyphToDevice.isInvertible() || !(pixelsPerEm >= kMinCairoGlyphPixels) ||
        !(pixelsPerEm <= kMaxCairoGlyphPixels))
        return false;
    Typeface* face = font.effectiveTypeface();
    cairo_font_face_t* cairoFace = face ? face->cairoFace() : nullptr;
    if (!cairoFace)
        return false;
    cairoGlyphScratch_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(origins[i].x) || !std::isfinite(origins[i].y))
            return true;
        cairoGlyphScratch_[i] = {glyphs[i], origins[i].x, origins[i].y};
    }
    if (clip_.bounds().isEmpty())
        return true;
    syncClip();
    setOperator(op);
    applyCairoMatrix();
    cairo_font_options_set_antialias(fontOptions_,
                                     paint.antiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr_, fontOptions_);
    cairo_set_font_face(cr_, cairoFace);
    cairo_matrix_t fm;
    cairo_matrix_init(&fm, font.size * font.scaleX, 0.0, font.size * font.skewX, font.size, 0.0, 0.0);
    cairo_set_font_matrix(cr_, &fm);
    Source source;
    if (paint.shader && paint.shader->isSolid()) {
        source.argb = paint.shader->solidColor();
        source.alpha = alphaOf(paint.color);
    } else if (paint.shader) {
        source.solid = false;
        source.pattern = paint.shader->pattern();
        source.patternToUser = &paint.shaderMatrix;
        source.cornerSampled = paint.shader->samplesPixelCorners();
    } else {
        source.argb = paint.color;
    }
    setSourceOn(cr_, source);
    cairo_show_glyphs(cr_, cairoGlyphScratch_.data(), static_cast<int>(count));
    return true;
}

cairo_pattern_t* Canvas::imagePattern(const ImageView& image) {
    for (WrappedImage& w : wrapped_) {
        if (w.pattern && w.pixels == image.pixels && w.width == image.width && w.height == image.height &&
            w.rowBytes == image.rowBytes) {
            cairo_surface_mark_dirty(w.surface); // the caller may have written the pixels since
            return w.pattern;
        }
    }
    WrappedImage& w = wrapped_[nextWrapped_];
    nextWrapped_ = (nextWrapped_ + 1) % kWrappedImages;
    if (w.pattern)
        cairo_pattern_destroy(w.pattern);
    if (w.surface) {
        cairo_surface_finish(w.surface);
        cairo_surface_destroy(w.surface);
    }
    // Cairo only reads this memory.
    w = {image.pixels,
         image.width,
         image.height,
         image.rowBytes,
         cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.pixels), CAIRO_FORMAT_ARGB32,
                                             image.width, image.height, static_cast<int>(image.rowBytes)),
         nullptr};
    w.pattern = cairo_pattern_create_for_surface(w.surface);
    cairo_pattern_set_extend(w.pattern, CAIRO_EXTEND_PAD);
    return w.pattern;
}

void Canvas::drawImageRect(const ImageView& image, const Bounds& src, const Bounds& dst,
                           drawing::FilterMode filter, const Paint* paint) {
    if (!cr_ || !validImage(image))
        return;
    const double sw = src.right - src.left, sh = src.bottom - src.top;
    const double dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (!(sw > 0.0) || !(sh > 0.0) || !(dw != 0.0) || !(dh != 0.0) || !std::isfinite(sw) ||
        !std::isfinite(sh) || !std::isfinite(dw) || !std::isfinite(dh))
        return;
    const Matrix imageToUser{
        dw / sw, 0.0, 0.0, dh / sh, dst.left - src.left * dw / sw, dst.top - src.top * dh / sh};
    if (!imageToUser.isInvertible())
        return;
    cairo_pattern_t* pattern = imagePattern(image);
    cairo_pattern_set_filter(pattern, filter == drawing::FilterMode::Linear ? CAIRO_FILTER_BILINEAR
                                                                            : CAIRO_FILTER_NEAREST);
    const Paint& p = paint ? *paint : defaultImagePaint();
    Source source;
    source.solid = false;
    source.pattern = pattern;
    source.patternToUser = &imageToUser;
    source.alpha = alphaOf(p.color);
    rectScratch_.rewind();
    rectScratch_.addRect(dst);
    drawShape(rectScratch_, p, source, true);
}

void Canvas::forgetImage(const ImageView& image) {
    for (WrappedImage& w : wrapped_) {
        if (w.pixels != image.pixels)
            continue;
        if (w.pattern)
            cairo_pattern_destroy(w.pattern);
        if (w.surface) {
            cairo_surface_finish(w.surface);
            cairo_surface_destroy(w.surface);
        }
        w = {};
    }
}

void Canvas::drawImage(const ImageView& image, double x, double y, drawing::FilterMode filter,
                       const Paint* paint) {
    drawImageRect(image, {0.0, 0.0, static_cast<double>(image.width), static_cast<double>(image.height)},
                  {x, y, x + image.width, y + image.height}, filter, paint);
}

void Canvas::drawImageMasked(const ImageView& image, const Matrix& imageMatrix, const Bounds& rect,
                             const Gradient* mask, const Matrix& maskMatrix) {
    if (!cr_ || !validImage(image) || !imageMatrix.isInvertible())
        return;
    Source source;
    source.solid = false;
    source.patternToUser = &imageMatrix;
    if (mask) {
        if (mask->isSolid()) {
            source.alpha = alphaOf(mask->solidColor());
        } else {
            if (!maskMatrix.isInvertible())
                return;
            source.mask = mask->pattern();
            source.maskToUser = &maskMatrix;
        }
    }
    cairo_pattern_t* pattern = imagePattern(image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    source.pattern = pattern;
    rectScratch_.rewind();
    rectScratch_.addRect(rect);
    drawShape(rectScratch_, defaultImagePaint(), source, true);
}

void Canvas::drawShape(const Path& path, const Paint& paint, const Source& source, bool isImage) {
    if (!canDraw(path) || clip_.bounds().isEmpty())
        return;
    // Numbers outside the tables draw nothing rather than something undefined.
    if (!drawing::isInRange(static_cast<int32_t>(paint.blendMode), BlendMode::Clear, BlendMode::Luminosity) ||
        !drawing::isInRange(static_cast<int32_t>(paint.style), PaintStyle::Fill, PaintStyle::StrokeAndFill) ||
        !std::isfinite(paint.strokeWidth) || !std::isfinite(paint.strokeMiter))
        return;
    if (path.isEmpty() && !path.isInverseFill())
        return;
    if (!isImage && !paint.pathEffects.empty()) {
        const double tolerance = kFlattenTolerance / std::max(matrixScale(matrix_), 1e-6);
        Path geometry = path;
        for (const PathEffect& effect : paint.pathEffects)
            geometry = effect.apply(geometry, tolerance);
        if (!geometry.isEmpty() || geometry.isInverseFill())
            drawGeometry(geometry, paint, source, isImage);
        return;
    }
    drawGeometry(path, paint, source, isImage);
}

void Canvas::drawGeometry(const Path& path, const Paint& paint, const Source& source, bool isImage) {
    const PaintStyle style = isImage ? PaintStyle::Fill : paint.style;
    cairo_operator_t op;
    const bool direct =
        cairoOperatorFor(paint.blendMode, op) && paint.imageFilter.isEmpty() && clip_.isCairoExpressible() &&
        style != PaintStyle::StrokeAndFill && !(style == PaintStyle::Fill && path.isInverseFill()) &&
        !(style == PaintStyle::Stroke && !source.solid && (source.alpha < 1.0 || source.mask));
    if (direct)
        drawDirect(path, paint, source, isImage, op);
    else
        drawThroughLayers(path, paint, source, isImage);
}

void Canvas::drawDirect(const Path& geometry, const Paint& paint, const Source& source, bool isImage,
                        cairo_operator_t op) {
    syncClip();
    setOperator(op);
    setAntialias(paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    applyCairoMatrix();
    const PaintStyle style = isImage ? PaintStyle::Fill : paint.style;
    if (style == PaintStyle::Fill) {
        CairoPath::emit(cr_, geometry);
        setFillRule(CairoPath::fillRule(geometry));
        if (source.solid || (source.alpha >= 1.0 && !source.mask)) {
            setSourceOn(cr_, source);
            cairo_fill(cr_);
        } else {
            // The pattern's alpha applies before the coverage lerp, as in the original.
            cairo_save(cr_);
            cairo_clip(cr_);
            setSourceOn(cr_, source);
            if (source.mask)
                cairo_mask(cr_, source.mask);
            else
                cairo_paint_with_alpha(cr_, source.alpha);
            cairo_restore(cr_);
        }
        return;
    }
    setSourceOn(cr_, source);
    cairo_set_line_cap(cr_, capFor(paint.cap));
    cairo_set_line_join(cr_, joinFor(paint.join));
    cairo_set_miter_limit(cr_, std::max(paint.strokeMiter, 1.0));
    if (paint.strokeWidth > 0.0) {
        CairoPath::emit(cr_, geometry);
        cairo_set_line_width(cr_, paint.strokeWidth);
    } else {
        // A hairline is one device pixel wide whatever the matrix.
        cairo_identity_matrix(cr_);
        cairoMatrixCurrent_ = false;
        CairoPath::emit(cr_, geometry, &matrix_);
        cairo_set_line_width(cr_, 1.0);
    }
    cairo_stroke(cr_);
}

DeviceBox Canvas::drawBounds(const Path& geometry, const Paint& paint, bool isImage) const {
    const Bounds b = geometry.bounds();
    double xs[4] = {b.left, b.right, b.left, b.right}, ys[4] = {b.top, b.top, b.bottom, b.bottom};
    for (int i = 0; i < 4; ++i)
        matrix_.map(xs[i], ys[i]);
    double outset = 1.0; // anti-aliased edges
    const PaintStyle style = isImage ? PaintStyle::Fill : paint.style;
    if (style != PaintStyle::Fill) {
        outset += paint.strokeWidth > 0.0
                      ? 0.5 * paint.strokeWidth * std::max(paint.strokeMiter, 1.5) * matrixScale(matrix_)
                      : 1.0;
    }
    outset += paint.imageFilter.reach(matrix_);
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kDeviceLimit, kDeviceLimit)); };
    return {clampInt(std::floor(*std::min_element(xs, xs + 4) - outset)),
            clampInt(std::floor(*std::min_element(ys, ys + 4) - outset)),
            clampInt(std::ceil(*std::max_element(xs, xs + 4) + outset)),
            clampInt(std::ceil(*std::max_element(ys, ys + 4) + outset))};
}

void Canvas::renderCoverage(cairo_t* cr, const Path& geometry, const Paint& paint, const Matrix& device,
                            bool isImage) const {
    cairo_set_antialias(cr, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    const PaintStyle style = isImage ? PaintStyle::Fill : paint.style;
    if (style != PaintStyle::Stroke) {
        setCairoMatrix(cr, device);
        CairoPath::emit(cr, geometry);
        cairo_set_fill_rule(cr, CairoPath::fillRule(geometry));
        if (style == PaintStyle::Fill && geometry.isInverseFill()) {
            cairo_save(cr);
            cairo_reset_clip(cr);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_fill(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        } else {
            cairo_fill(cr);
        }
    }
    if (style == PaintStyle::Fill)
        return;
    cairo_set_line_cap(cr, capFor(paint.cap));
    cairo_set_line_join(cr, joinFor(paint.join));
    cairo_set_miter_limit(cr, std::max(paint.strokeMiter, 1.0));
    if (paint.strokeWidth > 0.0) {
        setCairoMatrix(cr, device);
        CairoPath::emit(cr, geometry);
        cairo_set_line_width(cr, paint.strokeWidth);
    } else {
        cairo_identity_matrix(cr);
        CairoPath::emit(cr, geometry, &device);
        cairo_set_line_width(cr, 1.0);
    }
    cairo_stroke(cr);
}

void Canvas::drawThroughLayers(const Path& geometry, const Paint& paint, const Source& source, bool isImage) {
    const double reach = paint.imageFilter.reach(matrix_);
    const int grow = static_cast<int>(std::ceil(reach));
    const DeviceBox surfaceBox{0, 0, width_, height_};
    const DeviceBox visible = clip_.bounds().intersect(surfaceBox);
    if (visible.isEmpty())
        return;
    const PaintStyle style = isImage ? PaintStyle::Fill : paint.style;
    const bool inverse = style == PaintStyle::Fill && geometry.isInverseFill();
    DeviceBox box = inverse ? DeviceBox{visible.left - grow, visible.top - grow, visible.right + grow,
                                        visible.bottom + grow}
                            : drawBounds(geometry, paint, isImage);
    box =
        box.intersect({visible.left - grow, visible.top - grow, visible.right + grow, visible.bottom + grow});
    if (box.isEmpty())
        return;
    const int w = box.right - box.left, h = box.bottom - box.top;
    const Matrix device = Matrix::translation(-box.left, -box.top) * matrix_;

    cairo_t* cc = coverageContext(w, h);
    if (cc == nullptr)
        return;
    {
        // Only the box's corner of the kept surface is read: clear it, and draw inside it.
        cairo_save(cc);
        cairo_rectangle(cc, 0, 0, w, h);
        cairo_clip(cc);
        cairo_set_operator(cc, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cc);
        cairo_set_operator(cc, CAIRO_OPERATOR_OVER);
        renderCoverage(cc, geometry, paint, device, isImage);
        cairo_restore(cc);
        cairo_surface_flush(coverageScratch_);
    }
    const uint8_t* cov = cairo_image_surface_get_data(coverageScratch_);
    const int covStride = cairo_image_surface_get_stride(coverageScratch_);

    // The colour of the source over the box, premultiplied, in our channel order.
    float solid[4] = {0, 0, 0, 0};
    std::vector<float>& colours = layerColourScratch_;
    if (source.solid) {
        ColorOrder::premultiplied(source.argb, source.alpha, solid);
    } else {
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cs = cairo_create(layer);
        setCairoMatrix(cs, device);
        setSourceOn(cs, source);
        if (source.mask)
            cairo_mask(cs, source.mask);
        else
            cairo_paint_with_alpha(cs, source.alpha);
        cairo_destroy(cs);
        cairo_surface_flush(layer);
        const uint8_t* data = cairo_image_surface_get_data(layer);
        const int stride = cairo_image_surface_get_stride(layer);
        colours.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x)
                colours[static_cast<size_t>(y) * w * 4 + x] =
                    data[static_cast<size_t>(y) * stride + x] / 255.0f;
        cairo_surface_destroy(layer);
    }

    const bool filtered = !paint.imageFilter.isEmpty();
    FilterLayer layer;
    if (filtered) {
        // Every element is written below.
        layer = {box.left, box.top, w, h, std::move(filterLayerScratch_)};
        layer.rgba.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float c = cov[static_cast<size_t>(y) * covStride + x] / 255.0f;
                const float* s = source.solid ? solid : colours.data() + (static_cast<size_t>(y) * w + x) * 4;
                float* d = layer.pixel(x, y);
                for (int i = 0; i < 4; ++i)
                    d[i] = s[i] * c;
            }
        }
        paint.imageFilter.apply(layer, matrix_);
    }

    cairo_surface_flush(surface_);
    const uint8_t* clipMask = clip_.mask();
    const DeviceBox target = box.intersect(visible);
    std::vector<uint8_t>& rowCoverage = rowCoverageScratch_;
    rowCoverage.resize(static_cast<size_t>(std::max(target.right - target.left, 0)));
    for (int y = target.top; y < target.bottom; ++y) {
        const int ly = y - box.top;
        const int lx = target.left - box.left;
        const int count = target.right - target.left;
        for (int x = 0; x < count; ++x) {
            unsigned c = filtered ? 255u : cov[static_cast<size_t>(ly) * covStride + lx + x];
            if (clipMask)
                c = (c * clipMask[static_cast<size_t>(y) * clip_.maskStride() + target.left + x] + 127u) /
                    255u;
            rowCoverage[static_cast<size_t>(x)] = static_cast<uint8_t>(c);
        }
        uint8_t* dst = pixels_ + static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(target.left) * 4;
        if (filtered)
            Blender::blendRow(paint.blendMode, dst, layer.pixel(lx, ly), 4, rowCoverage.data(), 1.0f, count);
        else if (source.solid)
            Blender::blendRow(paint.blendMode, dst, solid, 0, rowCoverage.data(), 1.0f, count);
        else
            Blender::blendRow(paint.blendMode, dst, colours.data() + (static_cast<size_t>(ly) * w + lx) * 4,
                              4, rowCoverage.data(), 1.0f, count);
    }
    cairo_surface_mark_dirty_rectangle(surface_, target.left, target.top, target.right - target.left,
                                       target.bottom - target.top);
    if (filtered)
        filterLayerScratch_ = std::move(layer.rgba);
}

cairo_t* Canvas::coverageContext(int width, int height) {
    const int keptWidth = coverageScratch_ ? cairo_image_surface_get_width(coverageScratch_) : 0;
    const int keptHeight = coverageScratch_ ? cairo_image_surface_get_height(coverageScratch_) : 0;
    if (coverageContext_ && width <= keptWidth && height <= keptHeight)
        return coverageContext_;
    if (coverageContext_)
        cairo_destroy(coverageContext_);
    if (coverageScratch_)
        cairo_surface_destroy(coverageScratch_);
    coverageContext_ = nullptr;
    coverageScratch_ =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(width, keptWidth), std::max(height, keptHeight));
    if (cairo_surface_status(coverageScratch_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(coverageScratch_);
        coverageScratch_ = nullptr;
        return nullptr;
    }
    coverageContext_ = cairo_create(coverageScratch_);
    if (cairo_status(coverageContext_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(coverageContext_);
        coverageContext_ = nullptr;
    }
    return coverageContext_;
}

} // namespace Toolkit::graphics
