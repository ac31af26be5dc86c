// The script classes "Bitmap" and "SVG": every member form against the same call on a C++ twin
// (results, sizes, types and pixel bytes), colours crossing as 32-bit integers, user-pointer data
// and sizes below 1, files, and script copies.

#include "script/sqrat/RootTable.h"
#include "support/TestFolder.h"
#include "tests/toolkit_multiwindow/scripthost/DrawingScriptApiHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace Toolkit::test {
namespace drawing_script_api_image_test {
namespace {

// What a script reads of a bitmap, through its own getters.
struct BitmapLook {
    // The value the member call returned, kept beside the state so that a twin that agrees on
    // state but not on success still fails the comparison.
    bool result = false;
    float width = 0, height = 0, scale = 0;
    int colorType = 0, alphaType = 0, bytesPerPixel = 0, rowBytes = 0;
    // Every byte of the pixel buffer, or empty when the bitmap has no pixels, so channel order and
    // row padding take part in the comparison.
    std::vector<std::uint8_t> bytes;
    // Defaulted equality compares every field, so one EXPECT_EQ reports the whole look at once.
    bool operator==(const BitmapLook&) const = default;
};

// Reads a C++ bitmap field for field as scriptLook reads the script one, so the two looks compare
// directly; `result` passes through untouched.
BitmapLook lookOf(const Bitmap& b, bool result) {
    BitmapLook look{result,        b.width(),         b.height(),   b.scale(), b.colorType(),
                    b.alphaType(), b.bytesPerPixel(), b.rowBytes(), {}};
    // A null pixel pointer leaves `bytes` empty; otherwise rowBytes times pixelHeight bytes are
    // copied, which takes in any row padding as well.
    if (const void* p = b.pixels())
        look.bytes.assign(static_cast<const std::uint8_t*>(p),
                          static_cast<const std::uint8_t*>(p) + b.rowBytes() * b.pixelHeight());
    return look;
}

// A bitmap with four different pixels, saved as PNG bytes.
std::vector<std::uint8_t> pngOfFourColours() {
    // Built 2 by 2 with colour type 4 and alpha type 2, the numbers Bitmap.ColorType_ARGB32 and
    // Bitmap.AlphaType_Premul carry, at scale 1.
    Bitmap source;
    EXPECT_TRUE(source.init(2, 2, 4, 2, 1.0f));
    auto* p = static_cast<std::uint8_t*>(source.pixels());
    // Four bytes per pixel; the last pixel has alpha 128, so a decode that mishandles alpha
    // changes the bytes the tests compare later.
    const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 40, 40, 40, 128};
    std::memcpy(p, rgba, sizeof rgba);
    source.notifyPixelsChanged();
    std::vector<std::uint8_t> png;
    // EXPECT rather than ASSERT, because this runs from a member initializer and ASSERT needs a
    // void function; on failure the vector stays empty.
    EXPECT_TRUE(source.encodePng(png));
    return png;
}

// A 20 by 10 document; the SVG test reads width 20 to tell a kept document from a replaced one.
constexpr char kSvgText[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='5' height='5'/></svg>";

// ::b is a new "Bitmap"; pngData() and svgData() hand out the fixture's bytes as user pointers.
class DrawingScriptApiImageTest : public testing::Test {
  protected:
    // The helpers capture `this`, so pngData() and svgData() point into this fixture's own `png`
    // and `svg`; the sizes are fixed here, and `folder` lets scripts build file paths.
    void SetUp() override {
        Sqrat::RootTable(h.vm())
            .Func("pngData", [this]() -> void* { return png.data(); })
            .Func("svgData", [this]() -> void* { return svg.data(); })
            .SetValue("pngSize", static_cast<int>(png.size()))
            .SetValue("svgSize", static_cast<int>(svg.size()))
            .SetValue("svgText", kSvgText)
            .SetValue("folder", folder.path());
        // := creates the root slot once; later steps replace its value with = before each case.
        h.runOk("::b := Bitmap();");
    }

    // Reads a script slot back as the shared native object, so tests can reach its pixels and
    // compare object identities.
    SharedPtr<Bitmap> scriptBitmap(const char* name = "::b") { return h.eval<SharedPtr<Bitmap>>(name); }

    // Every field comes through the script's getters except the bytes: the script only holds a
    // user pointer, so once that pointer matches the native one the bytes are read in C++.
    BitmapLook scriptLook(bool result) {
        BitmapLook look{result,
                        h.eval<float>("::b.width()"),
                        h.eval<float>("::b.height()"),
                        h.eval<float>("::b.scale()"),
                        h.eval<int>("::b.colorType()"),
                        h.eval<int>("::b.alphaType()"),
                        h.eval<int>("::b.bytesPerPixel()"),
                        h.eval<int>("::b.rowBytes()"),
                        {}};
        // The bytes through the pointer the script sees.
        const SharedPtr<Bitmap> b = scriptBitmap();
        // Null-ness has to agree first; the pointer check and the byte copy below only run when
        // there are pixels.
        EXPECT_EQ(h.eval<bool>("::b.pixels() == null"), b->pixels() == nullptr);
        if (b->pixels() != nullptr) {
            EXPECT_EQ(h.eval<void*>("::b.pixels()"), b->pixels());
            look.bytes = lookOf(*b, result).bytes;
        }
        return look;
    }

    halvo::test::TestFolder folder;
    std::vector<std::uint8_t> png = pngOfFourColours();
    std::string svg = kSvgText;
    // Declared last, so it is destroyed first: the engine, whose functions hand out pointers into
    // `png` and `svg`, goes before those buffers.
    DrawingScriptApiHarness h;
};

// The forms cover defaulted and explicit arguments and odd input (zero width, colour type 2,
// negative scale, short or null data); the test demands only that script and twin agree, whatever
// the outcome.
TEST_F(DrawingScriptApiImageTest, BitmapInitFormsSupplyTheirValues) {
    struct Case {
        const char* call;
        std::function<bool(Bitmap&)> twin;
    };
    // The script's 2.9 reaches init as 2, as its twin shows; initFromData(pngData(), 20) hands
    // over only the first 20 bytes of the PNG.
    const std::vector<Case> cases = {
        {"::b.init(4, 4)", [](Bitmap& b) { return b.init(4, 4, 4, 2, 1.0f); }},
        {"::b.init(3, 2, Bitmap.ColorType_Alpha8)", [](Bitmap& b) { return b.init(3, 2, 1, 2, 1.0f); }},
        {"::b.init(3, 2, 4)", [](Bitmap& b) { return b.init(3, 2, 4, 2, 1.0f); }},
        {"::b.init(5, 6, 4, 3)", [](Bitmap& b) { return b.init(5, 6, 4, 3, 1.0f); }},
        {"::b.init(5, 6, 4, 1, 2.0)", [](Bitmap& b) { return b.init(5, 6, 4, 1, 2.0f); }},
        {"::b.init(2.9, 3, 4, 2, 1.5)", [](Bitmap& b) { return b.init(2, 3, 4, 2, 1.5f); }},
        {"::b.init(0, 4)", [](Bitmap& b) { return b.init(0, 4, 4, 2, 1.0f); }},
        {"::b.init(4, 4, 2)", [](Bitmap& b) { return b.init(4, 4, 2, 2, 1.0f); }},
        {"::b.init(4, 4, 4, 2, -1.0)", [](Bitmap& b) { return b.init(4, 4, 4, 2, -1.0f); }},
        {"::b.initFromData(pngData(), pngSize)",
         [this](Bitmap& b) { return b.initFromData(png.data(), static_cast<int>(png.size())); }},
        {"::b.initFromData(pngData(), pngSize, 2.0)",
         [this](Bitmap& b) { return b.initFromData(png.data(), static_cast<int>(png.size()), 2.0f); }},
        {"::b.initFromData(pngData(), 20)",
         [this](Bitmap& b) { return b.initFromData(png.data(), 20, 1.0f); }},
        {"::b.initFromData(null, 20)", [](Bitmap& b) { return b.initFromData(nullptr, 20, 1.0f); }},
    };
    for (const Case& c : cases) {
        // A fresh script bitmap per case, so no case sees pixels left by the one before.
        h.runOk("::b = Bitmap();");
        const bool result = h.eval<bool>(c.call);
        Bitmap twin;
        // The twin starts from a default Bitmap as well, matching the fresh script object.
        const bool expected = c.twin(twin);
        EXPECT_EQ(scriptLook(result), lookOf(twin, expected)) << c.call;
    }
    // The plain two-argument form, spelled out.
    EXPECT_TRUE(h.eval<bool>("::b.init(4, 4)"));
    EXPECT_EQ(scriptLook(true), lookOf(*scriptBitmap(), true));
    const BitmapLook four = scriptLook(true);
    EXPECT_EQ(std::tie(four.width, four.height, four.colorType, four.alphaType, four.scale),
              std::make_tuple(4.0f, 4.0f, 4, 2, 1.0f));
}

// -0.5 is among the refused sizes, so a fraction below 1 is refused like 0 and negatives; the
// colour at 3, 3 shows the earlier fill survived both forms.
TEST_F(DrawingScriptApiImageTest, DataSizesBelowOneAreRefusedAndTheBitmapKeepsItsPixels) {
    for (const char* size : {"0", "-1", "-2147483647", "-0.5"}) {
        // Refilled on each pass, so each size is checked against known pixels.
        h.runOk("::b.init(4, 4); ::b.fillColor(0xFF102030);");
        EXPECT_FALSE(h.eval<bool>(std::string("::b.initFromData(pngData(), ") + size + ")")) << size;
        EXPECT_FALSE(h.eval<bool>(std::string("::b.initFromData(pngData(), ") + size + ", 1.0)")) << size;
        EXPECT_EQ(h.eval<int>("::b.color(3, 3)"), static_cast<int>(0xFF102030u)) << size;
    }
}

TEST_F(DrawingScriptApiImageTest, ColoursCrossAsThirtyTwoBitIntegers) {
    h.runOk("::b.init(3, 3); ::b.fillColor(0x80FF0000);");
    Bitmap twin;
    // The C++ defaults give the same colour and alpha types as the script's two-argument init.
    twin.init(3, 3);
    twin.fillColor(0x80FF0000u);
    EXPECT_EQ(lookOf(*scriptBitmap(), true), lookOf(twin, true));
    // Alpha 0x80 and above reads back as a negative integer, bit for bit.
    EXPECT_EQ(twin.color(1, 1), 0x80FF0000u);
    // 0x80FF0000 cast to int is negative; the script returns the same 32 bits as a signed value.
    EXPECT_EQ(h.eval<int>("::b.color(1, 1)"), static_cast<int>(0x80FF0000u));
    EXPECT_LT(h.eval<int>("::b.color(1, 1)"), 0);
    // Column 3 is one past the last column of a 3-wide bitmap and -1 is before the first; both
    // read 0 instead of raising.
    EXPECT_EQ(h.eval<int>("::b.color(3, 0)"), 0);
    EXPECT_EQ(h.eval<int>("::b.color(-1, 0)"), 0);
    // Red stays red: the channels are not swapped on the way in or out.
    h.runOk("::b.fillColor(0xFFFF0000);");
    EXPECT_EQ(h.eval<int>("::b.color(0, 0)"), static_cast<int>(0xFFFF0000u));
    // 0xFFFF0000 comes out in memory as 255, 0, 0, 255, with red as the first byte.
    const auto* p = static_cast<const std::uint8_t*>(scriptBitmap()->pixels());
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Coordinates 0.9 and 1.9 land on a filled pixel, so fractional coordinates are accepted as in
    // range instead of being refused.
    EXPECT_EQ(h.eval<int>("::b.color(0.9, 1.9)"), static_cast<int>(0xFFFF0000u));
    // A bitmap without pixels has no pixel pointer.
    EXPECT_TRUE(h.eval<bool>("Bitmap().pixels() == null"));
}

TEST_F(DrawingScriptApiImageTest, BitmapFilesRoundTripThroughBothFileForms) {
    // This C++ path and the script's folder + "/four.png" name the same file.
    const std::string path = (std::filesystem::path(folder.path()) / "four.png").string();
    h.runOk("::b.initFromData(pngData(), pngSize);");
    EXPECT_TRUE(h.eval<bool>("::b.saveToFile(folder + \"/four.png\")"));
    Bitmap twin;
    ASSERT_TRUE(twin.initFromFile(path.c_str()));
    // Only the bytes are compared here; the forms below compare the whole look.
    EXPECT_EQ(lookOf(twin, true).bytes, lookOf(*scriptBitmap(), true).bytes);
    const std::vector<std::tuple<const char*, float>> forms = {
        {"::b.initFromFile(folder + \"/four.png\")", 1.0f},
        {"::b.initFromFile(folder + \"/four.png\", 2.0)", 2.0f},
    };
    for (const auto& [call, scale] : forms) {
        h.runOk("::b = Bitmap();");
        const bool result = h.eval<bool>(call);
        Bitmap expected;
        // lookOf reads `expected` inside its body, after both arguments, initFromFile included,
        // have been evaluated, so the look is that of the loaded bitmap.
        EXPECT_EQ(scriptLook(result), lookOf(expected, expected.initFromFile(path.c_str(), scale))) << call;
    }
    EXPECT_FALSE(h.eval<bool>("::b.initFromFile(folder + \"/missing.png\")"));
    // A bitmap without pixels has nothing to save and reports false.
    EXPECT_FALSE(h.eval<bool>("Bitmap().saveToFile(folder + \"/empty.png\")"));
}

TEST_F(DrawingScriptApiImageTest, AScriptCloneOfABitmapIsItsOwnObject) {
    // Re-initialising the clone at 1 by 2 must leave ::b at 4 by 4.
    h.runOk("::b.init(4, 4); ::c := clone ::b; ::c.init(1, 2);");
    EXPECT_EQ(h.eval<float>("::b.width()"), 4.0f);
    EXPECT_EQ(h.eval<float>("::c.height()"), 2.0f);
    // Different SharedPtr targets show the clone is not a second handle on the same native bitmap.
    EXPECT_NE(scriptBitmap("::b").get(), scriptBitmap("::c").get());
}

TEST_F(DrawingScriptApiImageTest, SvgFormsSupplyTheirValues) {
    h.runOk("::s := SVG();");
    // A new SVG reports -1 for both sizes until a document loads.
    EXPECT_EQ(h.eval<float>("::s.width()"), -1.0f);
    EXPECT_EQ(h.eval<float>("::s.height()"), -1.0f);
    const std::string path = (std::filesystem::path(folder.path()) / "icon.svg").string();
    {
        // The file gets the same text as svgText, so the file forms should match the string forms.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(kSvgText, f);
        std::fclose(f);
    }
    struct Case {
        const char* call;
        std::function<bool(SVG&)> twin;
    };
    // The cases include a string that is not SVG, a 30-byte prefix of the document and a missing
    // file; as with bitmaps, only agreement with the twin is required.
    const std::vector<Case> cases = {
        {"::s.initFromString(svgText)", [](SVG& s) { return s.initFromString(kSvgText, 1.0f); }},
        {"::s.initFromString(svgText, 2.0)", [](SVG& s) { return s.initFromString(kSvgText, 2.0f); }},
        {"::s.initFromString(\"not a picture\")",
         [](SVG& s) { return s.initFromString("not a picture", 1.0f); }},
        {"::s.initFromData(svgData(), svgSize)",
         [this](SVG& s) { return s.initFromData(svg.data(), static_cast<int>(svg.size()), 1.0f); }},
        {"::s.initFromData(svgData(), svgSize, 3.0)",
         [this](SVG& s) { return s.initFromData(svg.data(), static_cast<int>(svg.size()), 3.0f); }},
        {"::s.initFromData(svgData(), 30)", [this](SVG& s) { return s.initFromData(svg.data(), 30, 1.0f); }},
        {"::s.initFromFile(folder + \"/icon.svg\")",
         [&path](SVG& s) { return s.initFromFile(path.c_str(), 1.0f); }},
        {"::s.initFromFile(folder + \"/icon.svg\", 2.0)",
         [&path](SVG& s) { return s.initFromFile(path.c_str(), 2.0f); }},
        {"::s.initFromFile(folder + \"/missing.svg\")",
         [this](SVG& s) { return s.initFromFile((folder.path() + "/missing.svg").c_str(), 1.0f); }},
    };
    for (const Case& c : cases) {
        h.runOk("::s = SVG();");
        const bool result = h.eval<bool>(c.call);
        SVG twin;
        const bool expected = c.twin(twin);
        EXPECT_EQ(std::make_tuple(result, h.eval<float>("::s.width()"), h.eval<float>("::s.height()")),
                  std::make_tuple(expected, twin.width(), twin.height()))
            << c.call;
        // Whether a parsed image exists is compared apart from the sizes.
        EXPECT_EQ(h.eval<SharedPtr<SVG>>("::s")->image() != nullptr, twin.image() != nullptr) << c.call;
    }
    // Sizes below 1 are refused before the document is touched.
    h.runOk("::s.initFromString(svgText);");
    for (const char* size : {"0", "-1", "-2147483647"}) {
        EXPECT_FALSE(h.eval<bool>(std::string("::s.initFromData(svgData(), ") + size + ")")) << size;
        EXPECT_FALSE(h.eval<bool>(std::string("::s.initFromData(svgData(), ") + size + ", 1.0)")) << size;
        EXPECT_EQ(h.eval<float>("::s.width()"), 20.0f) << size;
    }
    // A clone is its own document holder.
    h.runOk("::c := clone ::s; ::c.initFromString(\"<svg width='3' height='4'/>\");");
    EXPECT_EQ(h.eval<float>("::s.width()"), 20.0f);
    EXPECT_EQ(h.eval<float>("::c.width()"), 3.0f);
}

} // namespace
} // namespace drawing_script_api_image_test
} // namespace Toolkit::test
