#pragma once
// The script's drawing context: a canvas over a bitmap's pixels with a current paint, path, font
// and text alignment, and a stack on which any of them can be saved.
//
// Nothing draws, saves the canvas or transforms before init() has been given a bitmap of colour
// type 4 with opaque or premultiplied pixels. Copies share the canvas (and its matrix and clip)
// and the font cache; paint, path, font, alignment and stacks are their own. Numbers outside the
// drawing tables (blend modes, caps, joins, clip operations, styles) change nothing; an alignment
// other than centre or right draws as left. GUI thread only.

#include "toolkit_multiwindow/drawing/FontMetrics.h"
#include "toolkit_multiwindow/graphics/DrawingConstants.h"
#include "toolkit_multiwindow/graphics/Font.h"
#include "toolkit_multiwindow/graphics/Paint.h"
#include "toolkit_multiwindow/graphics/Path.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

class Bitmap;
class FontCache;
class Rect;
class Region;
class SVG;
class Shader;
struct Gradient;

namespace graphics {
class Canvas;
}
namespace svg {
struct NSVGpaint;
}

class Painter {
  public:
    Painter();
    Painter(const Painter& other);
    Painter& operator=(const Painter& other);
    virtual ~Painter();

    // Draws into the target's pixels from now on (sharing them, never copying); the bitmap's scale
    // becomes the canvas scale. Paint, path, font, alignment and stacks stay.
    void init(Bitmap& target);
    void flush();

    void save(int32_t flags = drawing::kSaveAll);
    void restore();

    void translate(float dx, float dy);
    void scale(float sx, float sy);
    void rotate(float degrees);
    void skew(float sx, float sy);
    void resetMatrix();

    // Paint settings.
    void setStyle(int32_t style);
    void setColor(uint32_t argb);
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b);
    void setColor(int32_t r, int32_t g, int32_t b);
    void setColor(uint32_t argb, int32_t alpha);
    void setAlpha(int32_t alpha);
    int32_t alpha() const;
    void setStrokeWidth(float width);
    void setStrokeMiter(float miter);
    void setStrokeCap(int32_t cap);
    void setStrokeJoin(int32_t join);
    void setAntiAlias(bool antiAlias);
    void setDither(bool dither);
    void setShader(const Shader* shader);
    void setXferMode(int32_t mode);
    int32_t xferMode() const;
    void resetXferMode();
    void addCornerPathEffect(float radius);
    void addDashPathEffect(float on, float off, float phase);
    void resetPathEffects();
    void addBlurFilter(float sigmaX, float sigmaY);
    void addMagnifierFilter(float x, float y, float width, float height, float inset);
    void resetFilters();
    void setShadow(float blur, float dx, float dy, uint32_t argb);
    void resetShadow();

    // The current path.
    void setFillType(int32_t type);
    void resetPath();
    void rewindPath();
    void offsetPath(float dx, float dy);
    void closePath();
    void reservePath(int32_t points);
    void moveTo(float x, float y);
    void rMoveTo(float dx, float dy);
    void lineTo(float x, float y);
    void rLineTo(float dx, float dy);
    void line(float x0, float y0, float x1, float y1);
    void quadTo(float x1, float y1, float x2, float y2);
    void rQuadTo(float dx1, float dy1, float dx2, float dy2);
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
    void rCubicTo(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3);
    void arcTo(float x1, float y1, float x2, float y2, float radius);
    void arcTo(const Rect& oval, float startAngle, float sweepAngle);

    // Shapes; a direction other than 0 (clockwise) or 1 adds nothing.
    void rect(const Rect& r);
    void rect(float x, float y, float width, float height, int32_t dir = 0);
    // The i forms pull the rectangle in by half the stroke width, so a stroke stays inside it.
    void recti(float x, float y, float width, float height, int32_t dir = 0);
    void oval(float x, float y, float width, float height, int32_t dir = 0);
    void circle(float cx, float cy, float radius, int32_t dir = 0);
    void arc(float x, float y, float width, float height, float startAngle, float sweepAngle);
    void roundRect(const Rect& r, float rx, float ry);
    void roundRect(float x, float y, float width, float height, float rx, float ry, int32_t dir = 0);
    // Radii: top-left, top-right, bottom-right, bottom-left, each x then y.
    void roundRect(float x, float y, float width, float height, float tlX, float tlY, float trX, float trY,
                   float brX, float brY, float blX, float blY, int32_t dir = 0);
    void roundRecti(float x, float y, float width, float height, float rx, float ry, int32_t dir = 0);
    void roundRecti(float x, float y, float width, float height, float tlX, float tlY, float trX, float trY,
                    float brX, float brY, float blX, float blY, int32_t dir = 0);

    // Clipping: op 0 subtracts, 1 intersects.
    void clip(int32_t op = 1);
    void clipPreserve(int32_t op = 1);
    void clipRect(float x, float y, float width, float height, int32_t op = 1);
    void clipRecti(float x, float y, float width, float height, int32_t op = 1);
    // The region is in the target's pixels: the matrix does not apply.
    void clipRegion(const Region& region, int32_t op = 1);

    // Painting the path; the forms without Preserve empty it afterwards.
    void draw();
    void drawPreserve();
    void fill();
    void fillPreserve();
    void stroke();
    void strokePreserve();

    // Text (zero-terminated UTF-8).
    bool setFont(const char* name);
    void setTextSize(float size);
    void setTextScaleX(float scale);
    void setTextSkewX(float skew);
    void setTextAlign(int32_t align);
    void drawText(const char* text, float x, float y);
    void fillText(const char* text, float x, float y);
    void strokeText(const char* text, float x, float y);
    void drawTextRect(const char* text, float x, float y, float width, float height);
    void fillTextRect(const char* text, float x, float y, float width, float height);
    void strokeTextRect(const char* text, float x, float y, float width, float height);
    void drawTextWithSpacing(const char* text, float x, float y, float spacing);
    float textWidth(const char* text) const;
    int32_t getTextWidthWithSpacing(const char* text, float spacing) const;
    float textHeight() const;
    FontMetrics fontMetrics() const;
    // Shortens the text to maxWidth without an ellipsis: outer white space, then all white space,
    // then inner vowels, then middle characters go. Throws std::runtime_error("Conversion
    // failed") for text that is not UTF-8. `flag` has no effect.
    std::string elidedText(const char* text, int32_t maxWidth, bool flag) const;

    // Bitmaps, wrapped without copying their pixels.
    void drawBitmap(const Bitmap& bitmap, float x, float y, int32_t filterMode = 0, int32_t mipmapMode = 0);
    void drawBitmapRect(const Bitmap& bitmap, float x, float y, float width, float height,
                        int32_t filterMode = 0, int32_t mipmapMode = 0);
    void drawBitmapRect(const Bitmap& bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh, float dx,
                        float dy, float dw, float dh, int32_t filterMode = 0, int32_t mipmapMode = 0);
    void drawBitmapRectToRect(const Bitmap& bitmap, float sx, float sy, float sw, float sh, float dx,
                              float dy, float dw, float dh, int32_t filterMode = 0, int32_t mipmapMode = 0);
    // One bitmap pixel per unit, source-over at the bitmap's own opacity; the paint plays no part.
    void drawSprite(const Bitmap& bitmap, float x, float y);
    // The bitmap fitted and centred in the rectangle, its alpha multiplied by the shader's.
    void drawCenteredAndScaledBitmapWithShader(const Bitmap& bitmap, float x, float y, float width,
                                               float height, const Shader* shader);

    // SVG documents, shape by shape through this painter's paint and path (both are left changed).
    void drawSVG(const SVG& svg, float x, float y, float opacity = 1.0f, float scale = 1.0f);
    void drawSVGRect(const SVG& svg, float x, float y, float width, float height, float opacity = 1.0f);

    // Read access for the script binding and tests.
    const graphics::Paint& currentPaint() const { return paint; }
    const graphics::Path& currentPath() const { return path; }
    const graphics::Font& currentFont() const { return font; }
    int32_t textAlignment() const { return textAlign; }
    bool hasTarget() const;

  private:
    struct Target;

    graphics::Canvas* target() const;
    bool drawsNothing() const;
    void paintPath(drawing::PaintStyle style, bool consume);
    void setShaderFrom(const std::shared_ptr<const Gradient>& gradient);
    // The gradient in the canvas's form, converted once per distinct gradient.
    const std::shared_ptr<const graphics::Gradient>&
    layerGradientOf(const std::shared_ptr<const Gradient>& gradient);
    void addRectShape(float left, float top, float right, float bottom, int32_t dir);
    void addRoundRectShape(float left, float top, float right, float bottom, const double radii[8],
                           int32_t dir);
    void clipPathWith(int32_t op);
    void textRect(const char* text, float x, float y, float width, float height);
    void drawImageRect(const Bitmap& bitmap, double sl, double st, double sr, double sb, float dx, float dy,
                       float dw, float dh, int32_t filterMode, int32_t mipmapMode);
    // Sets the paint's colour or gradient from one of a shape's paints; false for none.
    bool setSvgPaint(const svg::NSVGpaint& svgPaint, float opacity, float shapeOpacity, float scale);

    std::shared_ptr<Target> canvas;
    std::shared_ptr<FontCache> fonts;
    graphics::Paint paint;
    graphics::Path path;
    graphics::Font font;
    int32_t textAlign = 0;
    std::vector<graphics::Paint> paintStack;
    std::vector<graphics::Path> pathStack;
    std::vector<int32_t> saveFlagsStack;
    std::vector<int32_t> alignStack;
    // The last gradient painted with and what it became, so a widget that sets the same shader
    // every frame does not rebuild its pattern.
    std::shared_ptr<const Gradient> lastGradient;
    std::shared_ptr<const graphics::Gradient> lastConverted;
};

} // namespace Toolkit
