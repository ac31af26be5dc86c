#pragma once

// A FreeType face (face 0) made from font bytes in memory, with unhinted, unscaled glyph
// outlines and advances in font units. Shared by every font that uses it; the glyph cache is
// guarded so faces may be shared across threads.

#include "toolkit_multiwindow/graphics/Path.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Toolkit::graphics {

struct TypefaceMetrics {
    double unitsPerEm = 1000.0;
    double ascender = 0.0, descender = 0.0, lineGap = 0.0; // font units, y up
    double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;
    double avgCharWidth = 0.0, maxAdvance = 0.0, xHeight = 0.0;
};

class Typeface {
  public:
    // nullptr when FreeType cannot read the bytes as a scalable face.
    static std::shared_ptr<Typeface> makeFromData(std::shared_ptr<const std::vector<uint8_t>> bytes);
    static std::shared_ptr<Typeface> makeFromFile(const char* path);
    // fontconfig's "sans-serif", loaded once; nullptr when the machine has none.
    static std::shared_ptr<Typeface> defaultTypeface();

    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    uint32_t glyphFor(char32_t codePoint) const;
    double advance(uint32_t glyph) const;      // font units
    const Path& outline(uint32_t glyph) const; // font units, y down
    const TypefaceMetrics& metrics() const noexcept { return metrics_; }
    // The same face for Cairo's glyph cache (unhinted), over a FreeType face of its own that
    // Cairo releases when it is done with it; nullptr if Cairo cannot make one.
    cairo_font_face_t* cairoFace() const;

  private:
    struct Glyph {
        double advance = 0.0;
        Path outline;
    };
    Typeface() = default;
    const Glyph& glyph(uint32_t id) const;

    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    void* library_ = nullptr; // FT_Library: one per face, so faces never share FreeType state
    void* face_ = nullptr;    // FT_Face
    TypefaceMetrics metrics_;
    // Glyph ids of the ASCII code points, read without the lock: labels are mostly ASCII.
    uint32_t asciiGlyphs_[128] = {};
    mutable std::mutex mutex_;
    mutable std::unordered_map<uint32_t, Glyph> glyphs_;
    mutable cairo_font_face_t* cairoFace_ = nullptr;
    mutable bool cairoFaceTried_ = false;
};

} // namespace Toolkit::graphics
