#include "toolkit_multiwindow/graphics/Font.h"
#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"
#include "toolkit_multiwindow/graphics/PathEffect.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace font_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Unhinted advance of one character straight from FreeType, at the given size.
double freeTypeAdvance(char32_t c, double size) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, kSans, 0, &face), 0);
    EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    const double advance = static_cast<double>(face->glyph->advance.x) * size / face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return advance;
}

Font sans(double size) {
    Font f;
    f.typeface = Typeface::makeFromFile(kSans);
    f.size = size;
    return f;
}

TEST(FontTest, AdvancesEqualFreeTypes) {
    const Font f = sans(17.5);
    ASSERT_NE(f.typeface, nullptr);
    const char* text = "Hallo, Wy!";
    double expected = 0.0;
    for (const char* c = text; *c; ++c)
        expected += freeTypeAdvance(static_cast<unsigned char>(*c), 17.5);
    EXPECT_NEAR(f.measureText(text, std::strlen(text)), expected, 1e-9);
    Font wide = f;
    wide.scaleX = 1.5;
    EXPECT_NEAR(wide.measureText(text, std::strlen(text)), expected * 1.5, 1e-9);
}

TEST(FontTest, MetricsAreInOrder) {
    const FontMetrics m = sans(20).metrics();
    EXPECT_LE(m.top, m.ascent);
    EXPECT_LT(m.ascent, 0.0f);
    EXPECT_GT(m.descent, 0.0f);
    EXPECT_LE(m.descent, m.bottom);
    EXPECT_GE(m.leading, 0.0f);
    EXPECT_GT(m.xHeight, 0.0f);
    EXPECT_LT(m.xHeight, -m.ascent);
    EXPECT_LT(m.xMin, m.xMax);
    EXPECT_GT(m.avgCharWidth, 0.0f);
    EXPECT_GE(m.maxCharWidth, m.avgCharWidth);
}

TEST(FontTest, InvalidUtf8MeasuresAndDrawsNothing) {
    const Font f = sans(20);
    const char* const kInvalid[] = {"ab\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"};
    for (const char* text : kInvalid) {
        EXPECT_EQ(f.measureText(text, std::strlen(text)), 0.0) << text;
        PixelTarget t(60, 30);
        Canvas canvas(t.data(), 60, 30, t.rowBytes());
        canvas.drawText(text, std::strlen(text), 5, 25, f, Paint());
        EXPECT_EQ(t.mass(), 0.0);
    }
    EXPECT_GT(f.measureText("\xc3\xa9", 2), 0.0); // a valid two-byte sequence
}

TEST(FontTest, TextSitsOnTheBaselineFromItsOrigin) {
    const Font f = sans(20);
    PixelTarget t(80, 40);
    Canvas canvas(t.data(), 80, 40, t.rowBytes());
    canvas.drawText("HH", 2, 10, 30, f, Paint());
    const auto box = t.inkBounds(64);
    EXPECT_EQ(box.bottom, 30);    // capitals end on the baseline
    EXPECT_NEAR(box.left, 12, 1); // H's left bearing at 20 px is about 2 px
    // The cap height of DejaVu Sans is 0.729 em.
    EXPECT_NEAR(30 - box.top, 0.729 * 20, 1.0);
}

TEST(FontTest, StrokedTextDrawsOutlines) {
    const Font f = sans(30);
    PixelTarget filled(80, 40), stroked(80, 40);
    Paint p;
    {
        Canvas c(filled.data(), 80, 40, filled.rowBytes());
        c.drawText("O", 1, 10, 35, f, p);
    }
    p.style = Toolkit::drawing::PaintStyle::Stroke;
    p.strokeWidth = 1;
    {
        Canvas c(stroked.data(), 80, 40, stroked.rowBytes());
        c.drawText("O", 1, 10, 35, f, p);
    }
    // Between the O's two contours (x 11.7..14.5 at mid-height) the fill is solid and the
    // hairline-thin outlines leave a gap; both leave the counter empty.
    EXPECT_EQ(filled.at(13, 24)[3], 255);
    EXPECT_EQ(stroked.at(13, 24)[3], 0);
    EXPECT_EQ(filled.at(21, 24)[3], 0);
    EXPECT_EQ(stroked.at(21, 24)[3], 0);
    EXPECT_GT(stroked.mass(), 100.0); // two contours of about 60 px each
}

TEST(FontTest, GlyphCacheAndOutlinesDrawTheSameText) {
    // Plain fills use Cairo's glyph cache; a stroke-free path effect forces the outline route.
    Font f = sans(24);
    PixelTarget cached(120, 40), outlined(120, 40);
    Paint p;
    {
        Canvas c(cached.data(), 120, 40, cached.rowBytes());
        c.drawText("Ragged", 6, 4, 30, f, p);
    }
    p.pathEffects.push_back(*PathEffect::corner(0.001));
    {
        Canvas c(outlined.data(), 120, 40, outlined.rowBytes());
        c.drawText("Ragged", 6, 4, 30, f, p);
    }
    EXPECT_NEAR(cached.mass(), outlined.mass(), 0.03 * outlined.mass());
    const auto a = cached.inkBounds(128), b = outlined.inkBounds(128);
    EXPECT_NEAR(a.left, b.left, 1);
    EXPECT_NEAR(a.right, b.right, 1);
    EXPECT_NEAR(a.top, b.top, 1);
    EXPECT_NEAR(a.bottom, b.bottom, 1);
}

TEST(FontTest, ExtremeSizesNeverStopLaterDrawing) {
    PixelTarget t(60, 30);
    Canvas canvas(t.data(), 60, 30, t.rowBytes());
    for (double size : {0.0, 1e-300, 1e-3, 1e5, 1e30}) {
        Font f = sans(size);
        canvas.drawText("Hi", 2, 5, 25, f, Paint());
    }
    Font zeroScale = sans(20);
    zeroScale.scaleX = 0;
    canvas.drawText("Hi", 2, 5, 25, zeroScale, Paint());
    t.fill(0, 0, 0, 0);
    canvas.drawText("Hi", 2, 5, 25, sans(20), Paint());
    canvas.flush();
    EXPECT_GT(t.mass(), 20.0);
}

TEST(FontTest, DefaultTypefaceIsFontconfigsSansSerif) {
    Font f; // no typeface set
    if (!Typeface::defaultTypeface())
        GTEST_SKIP() << "no sans-serif font installed";
    EXPECT_GT(f.measureText("abc", 3), 0.0);
}

} // namespace

} // namespace font_test
