#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <wctype.h>

namespace painter_test {
namespace painter_text_test {
namespace {

using Toolkit::Painter;

constexpr const char* kSans = "DejaVuSans.ttf";
constexpr const char* kMono = "DejaVuSansMono.ttf";

class PainterTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!registerFont(kSans) || !registerFont(kMono))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        ASSERT_TRUE(s.painter.setFont(kSans));
        s.painter.setTextSize(20);
    }

    // The face's own advance of one character at the painter's size.
    double faceAdvance(char32_t c) const {
        const Toolkit::graphics::Typeface& face = *s.painter.currentFont().typeface;
        return face.advance(face.glyphFor(c)) * 20.0 / face.metrics().unitsPerEm;
    }

    Scene s{120, 40};
};

TEST_F(PainterTextTest, UnknownFontNameKeepsTheTypeface) {
    const auto before = s.painter.currentFont().typeface;
    EXPECT_FALSE(s.painter.setFont("no such font"));
    EXPECT_EQ(s.painter.currentFont().typeface, before);
    EXPECT_TRUE(s.painter.setFont(kMono));
    EXPECT_NE(s.painter.currentFont().typeface, before);
}

TEST_F(PainterTextTest, TextWidthIsTheSumOfTheFacesAdvances) {
    const char* text = "Hallo, Wy!";
    double expected = 0.0;
    for (const char* c = text; *c; ++c)
        expected += faceAdvance(static_cast<unsigned char>(*c));
    EXPECT_NEAR(s.painter.textWidth(text), expected, 1e-3);
    // Spacing after every glyph, the sum truncated.
    EXPECT_EQ(s.painter.getTextWidthWithSpacing("ab", 2.0f),
              static_cast<int>(faceAdvance('a') + faceAdvance('b') + 4.0));
    EXPECT_EQ(s.painter.getTextWidthWithSpacing("", 2.0f), 0);
    EXPECT_EQ(s.painter.textWidth("\xff"), 0.0f); // invalid UTF-8 measures nothing
}

TEST_F(PainterTextTest, DrawTextSitsOnItsBaselineWhateverTheAlignment) {
    s.painter.drawText("X", 10, 20);
    const Box left = s.inkBounds(64);
    EXPECT_EQ(left.bottom, 20); // the baseline is the bottom of the capital, within a pixel row
    EXPECT_NEAR(left.left, 10, 1);
    EXPECT_NEAR(left.bottom - left.top, s.painter.textHeight(), 1.0);
    s.bitmap.fillColor(0);
    s.painter.setTextAlign(2);
    s.painter.drawText("X", 10, 20);
    EXPECT_EQ(s.inkBounds(64), left);
}

TEST_F(PainterTextTest, FillAndStrokeFormsPutTheStyleBack) {
    s.painter.setStyle(1);
    s.painter.fillText("H", 10, 30);
    EXPECT_EQ(s.painter.currentPaint().style, Toolkit::drawing::PaintStyle::Stroke);
    const double filled = s.mass();
    s.bitmap.fillColor(0);
    s.painter.setStyle(0);
    s.painter.setStrokeWidth(1);
    s.painter.strokeText("H", 10, 30);
    EXPECT_EQ(s.painter.currentPaint().style, Toolkit::drawing::PaintStyle::Fill);
    const double outlined = s.mass();
    EXPECT_GT(filled, 20.0);
    EXPECT_GT(outlined, 10.0);
    EXPECT_NE(filled, outlined);
}

TEST_F(PainterTextTest, TextRectCentresCapitalsAndAlignsByAnchor) {
    struct Case {
        int align;
        double expectedCentreX; // of the ink of "XX" in (0, 0, 100, 30)
    } const cases[] = {
        {0, -1.0},             // left: starts at 0
        {1, 50.0},  {2, -2.0}, // right: ends at 100
        {7, -1.0},             // another alignment draws as left
        {-1, -1.0},
    };
    const double width = s.painter.textWidth("XX");
    for (const Case& c : cases) {
        s.bitmap.fillColor(0);
        s.painter.setTextAlign(c.align);
        s.painter.drawTextRect("XX", 0, 0, 100, 30);
        const Box b = s.inkBounds(64);
        const double centreX = 0.5 * (b.left + b.right);
        if (c.expectedCentreX == -1.0)
            EXPECT_NEAR(b.left, 0.0, 1.0) << c.align;
        else if (c.expectedCentreX == -2.0)
            EXPECT_NEAR(b.left + width, 100.0, 1.5) << c.align;
        else
            EXPECT_NEAR(centreX, c.expectedCentreX, 1.0) << c.align;
        // Capitals centred between 0 and 30.
        EXPECT_NEAR(0.5 * (b.top + b.bottom), 15.0, 0.75) << c.align;
    }
}

TEST_F(PainterTextTest, TextRectClipsToItsRectangle) {
    s.painter.setTextSize(40);
    s.painter.fillTextRect("WWW", 10, 10, 30, 12);
    const Box b = s.inkBounds();
    EXPECT_GE(b.left, 10);
    EXPECT_GE(b.top, 10);
    EXPECT_LE(b.right, 40);
    EXPECT_LE(b.bottom, 22);
    EXPECT_GT(s.mass(), 30.0);
    // The clip was the call's own.
    s.painter.rect(0, 0, 2, 2);
    s.painter.fill();
    EXPECT_EQ(s.alpha(1, 1), 255);
    s.painter.strokeTextRect("W", 50, 0, 40, 40);
    EXPECT_EQ(s.painter.currentPaint().style, Toolkit::drawing::PaintStyle::Fill);
}

TEST_F(PainterTextTest, SpacingMovesEveryFollowingGlyph) {
    s.painter.drawTextWithSpacing("II", 10, 30, 0);
    const Box tight = s.inkBounds(64);
    s.bitmap.fillColor(0);
    s.painter.drawTextWithSpacing("II", 10, 30, 12);
    const Box spaced = s.inkBounds(64);
    EXPECT_EQ(spaced.left, tight.left);
    EXPECT_EQ(spaced.right, tight.right + 12);
    s.bitmap.fillColor(0);
    s.painter.drawTextWithSpacing("", 10, 30, 12);
    EXPECT_TRUE(s.isBlank());
}

TEST_F(PainterTextTest, TextHeightIsTheCapitalXAndMetricsAreInOrder) {
    const float height = s.painter.textHeight();
    EXPECT_GT(height, 12.0f);
    EXPECT_LT(height, 16.0f); // DejaVu's cap height is 0.729 em
    const Toolkit::FontMetrics m = s.painter.fontMetrics();
    EXPECT_LE(m.top, m.ascent);
    EXPECT_LT(m.ascent, 0.0f);
    EXPECT_GT(m.descent, 0.0f);
    EXPECT_LE(m.descent, m.bottom);
    EXPECT_LT(m.xMin, m.xMax);
    EXPECT_GT(m.xHeight, 0.0f);
    EXPECT_LT(m.xHeight, height);
    EXPECT_GT(m.maxCharWidth, 0.0f);
    EXPECT_GE(m.leading, 0.0f);
    EXPECT_EQ(m.height(), m.bottom - m.top);
    const auto layer = s.painter.currentFont().metrics();
    EXPECT_EQ(m.avgCharWidth, layer.avgCharWidth);
    EXPECT_EQ(m.xMax, layer.xMax);
}

TEST_F(PainterTextTest, ElidedTextRemovesSpaceThenVowelsThenMiddles) {
    Painter& p = s.painter;
    const float both = p.textWidth("Early Reflections");
    const float together = p.textWidth("EarlyReflections");
    const float noVowels = p.textWidth("ErlRflctns"); // first and last kept
    struct Case {
        const char* text;
        float width;
        const char* expected;
    } const cases[] = {
        {"  Early Reflections \t", both, "Early Reflections"},
        {"  Early Reflections \t", both - 1.0f, "EarlyReflections"},
        {"  Early Reflections \t", together - 1.0f, "ErlRflctns"},
        {"Early Reflections", noVowels, "ErlRflctns"},
        {"Early Reflections", 0.0f, ""},
        {"ab", 1.0f, ""},
        {"\xc2\xa0"
         "ab",
         1000.0f,
         "\xc2\xa0"
         "ab"}, // no-break space is not white space
        {"", 100.0f, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.elidedText(c.text, static_cast<int>(std::ceil(c.width)), false), c.expected) << c.text;

    // Middles go one at a time (index n / 2) until the text fits.
    const std::string short4 = p.elidedText("ErlRflctns", static_cast<int>(p.textWidth("ErlRs")), true);
    EXPECT_LE(p.textWidth(short4.c_str()), std::floor(p.textWidth("ErlRs")));
    EXPECT_EQ(short4.front(), 'E');
    EXPECT_EQ(short4.back(), 's');
    EXPECT_THROW(p.elidedText("\xff\xfe", 100, false), std::runtime_error);
}

TEST_F(PainterTextTest, WhiteSpaceIsTheCUtf8Class) {
    locale_t cUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (cUtf8 == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "no C.UTF-8 locale";
    const float wide = 10000.0f;
    for (char32_t c = 1; c < 0x3100; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Outer white space goes before anything is measured against the width.
        std::wstring w{static_cast<wchar_t>(c), L'a', static_cast<wchar_t>(c)};
        std::string narrow;
        for (wchar_t ch : w) {
            const auto u = static_cast<uint32_t>(ch);
            if (u < 0x80) {
                narrow += static_cast<char>(u);
            } else if (u < 0x800) {
                narrow += static_cast<char>(0xC0 | (u >> 6));
                narrow += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                narrow += static_cast<char>(0xE0 | (u >> 12));
                narrow += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                narrow += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        const bool space = iswspace_l(static_cast<wint_t>(c), cUtf8) != 0;
        const std::string result = s.painter.elidedText(narrow.c_str(), static_cast<int>(wide), false);
        EXPECT_EQ(result == "a", space) << std::hex << static_cast<uint32_t>(c);
    }
    freelocale(cUtf8);
}

} // namespace
} // namespace painter_text_test
} // namespace painter_test
