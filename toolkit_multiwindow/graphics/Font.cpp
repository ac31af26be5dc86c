#include "toolkit_multiwindow/graphics/Font.h"

#include "toolkit_multiwindow/graphics/Matrix.h"
#include "toolkit_multiwindow/graphics/Utf8.h"

namespace Toolkit::graphics {

Typeface* Font::effectiveTypeface() const {
    if (typeface)
        return typeface.get();
    return Typeface::defaultTypeface().get();
}

bool Font::textToGlyphs(const char* utf8, size_t length, std::vector<uint32_t>& glyphs) const {
    glyphs.clear();
    Typeface* face = effectiveTypeface();
    // Not a reused thread-local: its destructor would keep the module that holds this code loaded
    // until the thread ends.
    std::vector<char32_t> codePoints;
    if (!face || !utf8 || !Utf8::decode(utf8, length, codePoints))
        return false;
    glyphs.reserve(codePoints.size());
    for (char32_t cp : codePoints)
        glyphs.push_back(face->glyphFor(cp));
    return true;
}

double Font::glyphAdvance(uint32_t glyph) const {
    Typeface* face = effectiveTypeface();
    if (!face)
        return 0.0;
    return face->advance(glyph) * size * scaleX / face->metrics().unitsPerEm;
}

double Font::measureText(const char* utf8, size_t length) const {
    std::vector<uint32_t> glyphs;
    if (!textToGlyphs(utf8, length, glyphs))
        return 0.0;
    double width = 0.0;
    for (uint32_t g : glyphs)
        width += glyphAdvance(g);
    return width;
}

void Font::glyphsPath(const uint32_t* glyphs, const Point* origins, size_t count, Path& out) const {
    Typeface* face = effectiveTypeface();
    if (!face)
        return;
    const double unit = size / face->metrics().unitsPerEm;
    for (size_t i = 0; i < count; ++i) {
        const Path& outline = face->outline(glyphs[i]);
        // The original's text matrix: x' = size * (scaleX * x + skewX * y), y' = size * y.
        Matrix m{unit * scaleX, 0.0, unit * skewX, unit, origins[i].x, origins[i].y};
        out.addPath(outline.transformed(m));
    }
}

Path Font::textPath(const char* utf8, size_t length, double x, double y) const {
    Path path;
    std::vector<uint32_t> glyphs;
    if (!textToGlyphs(utf8, length, glyphs))
        return path;
    std::vector<Point> origins(glyphs.size());
    double pen = x;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        origins[i] = {pen, y};
        pen += glyphAdvance(glyphs[i]);
    }
    glyphsPath(glyphs.data(), origins.data(), glyphs.size(), path);
    return path;
}

FontMetrics Font::metrics() const {
    FontMetrics fm;
    Typeface* face = effectiveTypeface();
    if (!face)
        return fm;
    const TypefaceMetrics& m = face->metrics();
    const double y = size / m.unitsPerEm;
    const double x = y * scaleX;
    fm.top = static_cast<float>(-m.yMax * y);
    fm.ascent = static_cast<float>(-m.ascender * y);
    fm.descent = static_cast<float>(-m.descender * y);
    fm.bottom = static_cast<float>(-m.yMin * y);
    fm.leading = static_cast<float>(m.lineGap * y);
    fm.avgCharWidth = static_cast<float>(m.avgCharWidth * x);
    fm.maxCharWidth = static_cast<float>(m.maxAdvance * x);
    fm.xMin = static_cast<float>(m.xMin * x);
    fm.xMax = static_cast<float>(m.xMax * x);
    fm.xHeight = static_cast<float>(m.xHeight * y);
    return fm;
}

} // namespace Toolkit::graphics
