#pragma once

// A typeface at a size, horizontal scale and skew: text as a run of glyphs, one per code point,
// with no shaping or kerning. Drawing and measuring use the same unhinted advances. Without a
// typeface, or with invalid UTF-8, text has no glyphs: it draws nothing and measures 0.

#include "toolkit_multiwindow/graphics/FontMetrics.h"
#include "toolkit_multiwindow/graphics/Path.h"
#include "toolkit_multiwindow/graphics/Typeface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit::graphics {

class Font {
  public:
    std::shared_ptr<Typeface> typeface; // nullptr: fontconfig's sans-serif
    double size = 12.0;
    double scaleX = 1.0;
    double skewX = 0.0;

    // The typeface used: the set one, else the default; may be nullptr.
    Typeface* effectiveTypeface() const;
    // False (and no glyphs) for invalid UTF-8 or no typeface.
    bool textToGlyphs(const char* utf8, size_t length, std::vector<uint32_t>& glyphs) const;
    double glyphAdvance(uint32_t glyph) const;
    double measureText(const char* utf8, size_t length) const;
    // Outlines of the glyphs placed at the given baseline origins, added to out.
    void glyphsPath(const uint32_t* glyphs, const Point* origins, size_t count, Path& out) const;
    // The run laid out from (x, y) along its advances.
    Path textPath(const char* utf8, size_t length, double x, double y) const;
    FontMetrics metrics() const;
};

} // namespace Toolkit::graphics
