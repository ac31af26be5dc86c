#pragma once

// Draws into caller-owned R, G, B, A premultiplied pixels through Cairo, without copying them,
// with the semantics of the original 2-D library: our own matrix and clip stack (so Cairo never
// sees a singular transform or enters an error state), blend modes 0..28 with the coverage lerp,
// path effects, image filters, text as glyph outlines, and images sampled from caller memory.
//
// Fast path: fills and strokes whose blend mode Cairo implements as the original does go
// straight to Cairo. Everything else (our blend modes, image filters, inverse fills, clips Cairo
// cannot express) renders its coverage and colour into scratch layers and is blended by us.
// GUI thread only; not shared between threads.

#include "toolkit_multiwindow/graphics/ClipStack.h"
#include "toolkit_multiwindow/graphics/DrawingConstants.h"
#include "toolkit_multiwindow/graphics/Matrix.h"
#include "toolkit_multiwindow/graphics/Paint.h"
#include "toolkit_multiwindow/graphics/Path.h"
#include "toolkit_multiwindow/graphics/SolidPatternCache.h"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Toolkit::graphics {

class Font;
class Gradient;

// Caller-owned R, G, B, A premultiplied pixels to draw from; rowBytes a multiple of 4.
struct ImageView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t rowBytes = 0;
};

class Canvas {
  public:
    // rowBytes must be at least width * 4 and a multiple of 4; otherwise the canvas is invalid
    // and draws nothing.
    Canvas(uint8_t* pixels, int width, int height, size_t rowBytes);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool isValid() const noexcept { return cr_ != nullptr; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    // Matrix and clip.
    void save();
    void restore();
    int saveCount() const noexcept { return static_cast<int>(states_.size()); }

    void translate(double dx, double dy) noexcept { matrix_.preTranslate(dx, dy), ++matrixStamp_; }
    void scale(double sx, double sy) noexcept { matrix_.preScale(sx, sy), ++matrixStamp_; }
    void rotate(double degrees) noexcept { matrix_.preRotate(degrees), ++matrixStamp_; }
    void skew(double kx, double ky) noexcept { matrix_.preSkew(kx, ky), ++matrixStamp_; }
    void concat(const Matrix& m) noexcept { matrix_ = matrix_ * m, ++matrixStamp_; }
    void setMatrix(const Matrix& m) noexcept { matrix_ = m, ++matrixStamp_; }
    void resetMatrix() noexcept { matrix_ = Matrix(), ++matrixStamp_; }
    const Matrix& matrix() const noexcept { return matrix_; }

    // Out-of-table operations change nothing. A singular matrix or non-finite path clips
    // everything away for intersect and nothing for difference, as an empty shape would.
    void clipPath(const Path& path, drawing::ClipOp op, bool antiAlias);
    void clipRect(const Bounds& rect, drawing::ClipOp op, bool antiAlias);
    // Rectangles in device pixels, not transformed by the matrix (a region).
    void clipDeviceRects(const std::vector<DeviceBox>& rects, drawing::ClipOp op);

    void drawPath(const Path& path, const Paint& paint);
    void drawRect(const Bounds& rect, const Paint& paint);
    // spacing: extra advance after every glyph.
    void drawText(const char* utf8, size_t length, double x, double y, const Font& font, const Paint& paint,
                  double spacing = 0.0);
    void drawGlyphs(const uint32_t* glyphs, const Point* origins, size_t count, const Font& font,
                    const Paint& paint);

    // The src rectangle of the image (pixels) stretched onto dst; the paint's alpha, blend mode
    // and filters apply, its colour and gradient do not. paint nullptr: source-over, opaque,
    // without anti-aliasing.
    void drawImageRect(const ImageView& image, const Bounds& src, const Bounds& dst,
                       drawing::FilterMode filter, const Paint* paint);
    void drawImage(const ImageView& image, double x, double y, drawing::FilterMode filter,
                   const Paint* paint);
    // Drops what the canvas keeps of an image it drew, before the image's memory goes.
    void forgetImage(const ImageView& image);
    // Fills rect with the image (pixel space mapped by imageMatrix into the canvas units, clamped
    // at its edges), its alpha multiplied by the gradient's (gradient nullptr: the image alone).
    void drawImageMasked(const ImageView& image, const Matrix& imageMatrix, const Bounds& rect,
                         const Gradient* mask, const Matrix& maskMatrix);

    // Makes pending Cairo work visible in the pixels.
    void flush() noexcept;

  private:
    struct Source;
    struct State {
        Matrix matrix;
        size_t clipDepth;
    };

    bool canDraw(const Path& path) const noexcept;
    // True when the draw was a plain solid fill and is done (drawn or rejected).
    bool drawSolidFill(const Path& path, const Paint& paint);
    // The rest of drawPath, apart so the solid fill's way in stays short.
    void drawPathWithSource(const Path& path, const Paint& paint);
    void drawShape(const Path& path, const Paint& paint, const Source& source, bool isImage);
    bool drawGlyphsWithCairo(const uint32_t* glyphs, const Point* origins, size_t count, const Font& font,
                             const Paint& paint);
    void drawGeometry(const Path& path, const Paint& paint, const Source& source, bool isImage);
    void drawDirect(const Path& geometry, const Paint& paint, const Source& source, bool isImage,
                    cairo_operator_t op);
    void drawThroughLayers(const Path& geometry, const Paint& paint, const Source& source, bool isImage);
    void renderCoverage(cairo_t* cr, const Path& geometry, const Paint& paint, const Matrix& device,
                        bool isImage) const;
    void setSourceOn(cairo_t* cr, const Source& source);
    // alphaScale multiplies the colour's alpha; at 1 the colour's kept pattern is set, otherwise a new one.
    void setSolidSource(cairo_t* cr, uint32_t argb, double alphaScale);
    // The checks before every draw: inline, since most draws find nothing changed.
    void syncClip() {
        if (appliedClipGeneration_ != clip_.generation())
            applyClip();
    }
    void applyCairoMatrix() {
        if (!cairoMatrixCurrent_ || cairoMatrixStamp_ != matrixStamp_)
            updateCairoMatrix();
    }
    bool matrixIsInvertible() const noexcept {
        return checkedMatrixStamp_ == matrixStamp_ ? checkedMatrixInvertible_ : checkMatrix();
    }
    void applyClip();
    void updateCairoMatrix();
    bool checkMatrix() const noexcept;
    // A pattern over the caller's image memory, kept between draws (scripts draw the same few
    // pictures every frame); the memory is read afresh at each draw.
    cairo_pattern_t* imagePattern(const ImageView& image);
    // Cairo's setters dispatch through its backend even when nothing changes; most draws repeat
    // the previous draw's state.
    void setOperator(cairo_operator_t op) {
        if (cairoOperator_ != static_cast<int>(op)) {
            cairo_set_operator(cr_, op);
            cairoOperator_ = static_cast<int>(op);
        }
    }
    void setAntialias(cairo_antialias_t antialias) {
        if (cairoAntialias_ != static_cast<int>(antialias)) {
            cairo_set_antialias(cr_, antialias);
            cairoAntialias_ = static_cast<int>(antialias);
        }
    }
    void setFillRule(cairo_fill_rule_t rule) {
        if (cairoFillRule_ != static_cast<int>(rule)) {
            cairo_set_fill_rule(cr_, rule);
            cairoFillRule_ = static_cast<int>(rule);
        }
    }
    DeviceBox drawBounds(const Path& geometry, const Paint& paint, bool isImage) const;

    uint8_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    size_t rowBytes_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    Matrix matrix_;
    // Counts the changes of matrix_, so that the checks before every draw compare a number instead
    // of the matrix (0 in the stamps below: not known).
    uint64_t matrixStamp_ = 1;
    ClipStack clip_;
    uint64_t appliedClipGeneration_ = 0;
    Matrix cairoMatrix_; // what Cairo's context holds, when cairoMatrixCurrent_
    uint64_t cairoMatrixStamp_ = 0;
    bool cairoMatrixCurrent_ = false;
    int cairoOperator_ = -1; // what Cairo's context holds; -1: not known
    int cairoAntialias_ = -1;
    int cairoFillRule_ = -1;
    struct WrappedImage {
        const uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        size_t rowBytes = 0;
        cairo_surface_t* surface = nullptr;
        cairo_pattern_t* pattern = nullptr;
    };
    static constexpr size_t kWrappedImages = 8;
    WrappedImage wrapped_[kWrappedImages];
    size_t nextWrapped_ = 0;
    mutable Matrix checkedMatrix_; // the matrix last checked for invertibility, and the answer
    mutable bool checkedMatrixValid_ = false;
    mutable uint64_t checkedMatrixStamp_ = 0;
    mutable bool checkedMatrixInvertible_ = false;
    Path rectScratch_;
    SolidPatternCache solidPatterns_;
    std::vector<State> states_;
    cairo_font_options_t* fontOptions_ = nullptr;
    // Reused by every text draw, so text allocates only while they grow.
    std::vector<uint32_t> glyphScratch_;
    std::vector<Point> originScratch_;
    std::vector<cairo_glyph_t> cairoGlyphScratch_;
    // Reused by every draw through our own blending, for the source colours and a row's coverage.
    std::vector<float> layerColourScratch_;
    std::vector<uint8_t> rowCoverageScratch_;
    // The layered route's coverage surface and its context, kept between draws and grown to the
    // largest box drawn so far (a shadowed or filtered draw made and zeroed both every time), and
    // the filter layer's pixels.
    cairo_t* coverageContext(int width, int height);
    cairo_surface_t* coverageScratch_ = nullptr;
    cairo_t* coverageContext_ = nullptr;
    std::vector<float> filterLayerScratch_;
};

} // namespace Toolkit::graphics
