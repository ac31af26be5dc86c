// Bitmap: sizes and scale, the sharing copy, validated init, colours in and out, the kept
// premultiplied copy, and PNG save/load through a temporary file.

#include "toolkit_multiwindow/drawing/Bitmap.h"

#include "support/TestFolder.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace bitmap_test {

using Toolkit::Bitmap;

std::uint8_t* bytesOf(Bitmap& bitmap) {
    return static_cast<std::uint8_t*>(bitmap.pixels());
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BitmapTest, LogicalSizeIsPixelsOverScale) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(200, 100, 4, 2, 2.0f));
    EXPECT_FLOAT_EQ(bitmap.width(), 100.0f);
    EXPECT_FLOAT_EQ(bitmap.height(), 50.0f);
    EXPECT_EQ(bitmap.rowBytes(), 800);
    EXPECT_EQ(bitmap.bytesPerPixel(), 4);
    EXPECT_FLOAT_EQ(bitmap.scale(), 2.0f);
}

TEST(BitmapTest, DefaultsAndZeroFill) {
    Bitmap empty;
    EXPECT_EQ(empty.pixels(), nullptr);
    EXPECT_FLOAT_EQ(empty.scale(), 1.0f);
    EXPECT_EQ(empty.colorType(), 0);
    EXPECT_EQ(empty.rowBytes(), 0);

    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(10, 10));
    EXPECT_EQ(bitmap.colorType(), 4);
    EXPECT_EQ(bitmap.alphaType(), 2);
    EXPECT_FLOAT_EQ(bitmap.scale(), 1.0f);
    const std::uint8_t* p = bytesOf(bitmap);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(bitmap.color(0, 0), 0u);
}

TEST(BitmapTest, FillColorReadsBackPerAlphaType) {
    struct Case {
        int alphaType;
        std::uint32_t fill;
        std::uint32_t readBack;
        std::uint8_t stored[4]; // R, G, B, A in memory
    } cases[] = {
        {2, 0xff336699u, 0xff336699u, {0x33, 0x66, 0x99, 0xff}},
        // Half alpha: stored premultiplied (rounded), read back within one level.
        {2, 0x80ff8000u, 0x80ff8000u, {0x80, 0x40, 0x00, 0x80}},
        {3, 0x80ff8000u, 0x80ff8000u, {0xff, 0x80, 0x00, 0x80}},
        {1, 0x10204080u, 0xff204080u, {0x20, 0x40, 0x80, 0xff}},
    };
    for (const Case& c : cases) {
        Bitmap bitmap;
        ASSERT_TRUE(bitmap.init(10, 10, 4, c.alphaType));
        bitmap.fillColor(c.fill);
        const std::uint8_t* p = bytesOf(bitmap) + (9 * 10 + 9) * 4;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p[k], c.stored[k]) << "alpha type " << c.alphaType << " byte " << k;
        const std::uint32_t got = bitmap.color(9, 9);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((c.readBack >> shift) & 255),
                        1)
                << "alpha type " << c.alphaType;
    }
}

TEST(BitmapTest, AlphaOnlyBitmapsHoldCoverage) {
    Bitmap mask;
    ASSERT_TRUE(mask.init(5, 3, 1, 3));
    EXPECT_EQ(mask.alphaType(), 2) << "coverage has no colour to leave unpremultiplied";
    EXPECT_EQ(mask.bytesPerPixel(), 1);
    EXPECT_EQ(mask.rowBytes(), 5);
    mask.fillColor(0x7f123456u);
    EXPECT_EQ(mask.color(4, 2), 0x7f000000u);
    EXPECT_EQ(mask.premultipliedPixels(), nullptr);
}

TEST(BitmapTest, CopiesSharePixelsUntilReinitialised) {
    Bitmap first;
    ASSERT_TRUE(first.init(4, 4, 4, 2, 2.0f));
    Bitmap copy(first);
    EXPECT_EQ(copy.pixels(), first.pixels());
    EXPECT_FLOAT_EQ(copy.scale(), 2.0f);
    bytesOf(first)[0] = 0x55;
    EXPECT_EQ(static_cast<const std::uint8_t*>(copy.pixels())[0], 0x55);

    Bitmap assigned;
    assigned = first;
    EXPECT_EQ(assigned.pixels(), first.pixels());

    ASSERT_TRUE(first.init(4, 4));
    EXPECT_NE(copy.pixels(), first.pixels());
    EXPECT_EQ(static_cast<const std::uint8_t*>(copy.pixels())[0], 0x55);
    EXPECT_EQ(bytesOf(first)[0], 0);
}

TEST(BitmapTest, InitRefusesWhatCannotBeAllocatedSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int width, height, colorType, alphaType;
        float scale;
    } cases[] = {
        {"colour type 2", 10, 10, 2, 2, 1.0f},
        {"colour type 0", 10, 10, 0, 2, 1.0f},
        {"alpha type 0", 10, 10, 4, 0, 1.0f},
        {"alpha type 4", 10, 10, 4, 4, 1.0f},
        {"zero width", 0, 10, 4, 2, 1.0f},
        {"negative height", 10, -1, 4, 2, 1.0f},
        {"32-bit overflow", 70000, 70000, 4, 2, 1.0f},
        {"row length above 31 bits", std::numeric_limits<int>::max(), 1, 4, 2, 1.0f},
        {"above the pixel cap", 8193, 8192, 4, 2, 1.0f},
        {"zero scale", 10, 10, 4, 2, 0.0f},
        {"negative scale", 10, 10, 4, 2, -2.0f},
        {"NaN scale", 10, 10, 4, 2, nan},
        {"infinite scale", 10, 10, 4, 2, inf},
    };
    for (const Case& c : cases) {
        Bitmap bitmap;
        ASSERT_TRUE(bitmap.init(2, 2));
        EXPECT_FALSE(bitmap.init(c.width, c.height, c.colorType, c.alphaType, c.scale)) << c.name;
        EXPECT_EQ(bitmap.pixels(), nullptr) << c.name;
        EXPECT_TRUE(std::isfinite(bitmap.width())) << c.name;
    }
    Bitmap largest;
    EXPECT_TRUE(largest.init(8192, 8192, 1)) << "coverage bitmaps reach the cap later";
}

TEST(BitmapTest, ColorOutsideThePixelsIsZero) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(3, 3));
    bitmap.fillColor(0xffffffffu);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {std::numeric_limits<int>::min(), 1}})
        EXPECT_EQ(bitmap.color(x, y), 0u) << x << "," << y;
    EXPECT_EQ(Bitmap().color(0, 0), 0u);
}

TEST(BitmapTest, InitFromDataRefusesEmptyInput) {
    const drawing_test::Bytes png = drawing_test::makePng({PNG_COLOR_TYPE_RGB, 8, false, false}, 2, 2);
    Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(png.data(), 0));
    EXPECT_FALSE(bitmap.initFromData(png.data(), -5));
    EXPECT_FALSE(bitmap.initFromData(nullptr, 10));
    EXPECT_FALSE(bitmap.initFromData(png.data(), static_cast<int>(png.size()), 0.0f));
    EXPECT_EQ(bitmap.pixels(), nullptr);
    EXPECT_TRUE(bitmap.initFromData(png.data(), static_cast<int>(png.size()), 2.0f));
    EXPECT_FLOAT_EQ(bitmap.width(), 1.0f);
}

TEST(BitmapTest, MissingFileLeavesNoPixels) {
    halvo::test::TestFolder folder;
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(2, 2));
    EXPECT_FALSE(bitmap.initFromFile((folder.path() + "/missing.png").c_str()));
    EXPECT_EQ(bitmap.pixels(), nullptr);
    EXPECT_FALSE(bitmap.initFromFile(folder.path().c_str())) << "a folder is no picture";
    EXPECT_FALSE(bitmap.initFromFile(nullptr));
}

TEST(BitmapTest, PictureFormatsSetTheAlphaType) {
    const auto withAlpha = drawing_test::makePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 3, 3);
    const auto jpeg = drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 8, 8);
    Bitmap png, jpg;
    ASSERT_TRUE(png.initFromData(withAlpha.data(), static_cast<int>(withAlpha.size())));
    EXPECT_EQ(png.colorType(), 4);
    EXPECT_EQ(png.alphaType(), 3);
    ASSERT_TRUE(jpg.initFromData(jpeg.data(), static_cast<int>(jpeg.size())));
    EXPECT_EQ(jpg.alphaType(), 1);
    // Unpremultiplied pixels read back unchanged.
    const drawing_test::Rgba p = drawing_test::busyPixel(2, 1);
    EXPECT_EQ(png.color(2, 1),
              (std::uint32_t{p.a} << 24) | (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b);
}

TEST(BitmapTest, UnpremultipliedBitmapKeepsAPremultipliedCopyUntilPixelsChange) {
    const auto file = drawing_test::makePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 6, 5);
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    const Bitmap& view = bitmap;
    const std::uint8_t* premultiplied = view.premultipliedPixels();
    ASSERT_NE(premultiplied, nullptr);
    EXPECT_NE(static_cast<const void*>(premultiplied), view.pixels());
    EXPECT_EQ(view.premultipliedPixels(), premultiplied) << "kept, not remade on every draw";
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const drawing_test::Rgba p = drawing_test::busyPixel(x, y);
            const std::uint8_t* q = premultiplied + (y * 6 + x) * 4;
            // Against a double-precision premultiplication, within rounding.
            EXPECT_NEAR(q[0], p.r * p.a / 255.0, 0.5 + 1e-9);
            EXPECT_NEAR(q[1], p.g * p.a / 255.0, 0.5 + 1e-9);
            EXPECT_NEAR(q[2], p.b * p.a / 255.0, 0.5 + 1e-9);
            EXPECT_EQ(q[3], p.a);
        }
    bitmap.fillColor(0x80ff0000u);
    const std::uint8_t* after = view.premultipliedPixels();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after[0], 0x80);
    EXPECT_EQ(after[1], 0);
    EXPECT_EQ(after[3], 0x80);
    // A write through the writable pointer drops the copy too.
    std::uint8_t* raw = bytesOf(bitmap);
    raw[0] = 0;
    raw[3] = 255;
    EXPECT_EQ(view.premultipliedPixels()[0], 0);

    Bitmap premul;
    ASSERT_TRUE(premul.init(2, 2));
    EXPECT_EQ(static_cast<const void*>(static_cast<const Bitmap&>(premul).premultipliedPixels()),
              static_cast<const Bitmap&>(premul).pixels());
    EXPECT_EQ(Bitmap().premultipliedPixels(), nullptr);
}

TEST(BitmapTest, SaveAndLoadRoundTrip) {
    halvo::test::TestFolder folder;
    struct Case {
        const char* name;
        int alphaType;
        std::uint32_t colour;
        int expectedAlphaType;
    } cases[] = {
        {"premultiplied", 2, 0x80c04020u, 3},
        {"unpremultiplied", 3, 0x40ff8000u, 3},
        {"opaque", 1, 0xff123456u, 1},
    };
    for (const Case& c : cases) {
        const std::string path = folder.path() + "/" + c.name + ".png";
        Bitmap pixel;
        ASSERT_TRUE(pixel.init(1, 1, 4, c.alphaType));
        pixel.fillColor(c.colour);
        const std::uint32_t written = pixel.color(0, 0);
        ASSERT_TRUE(pixel.saveToFile(path.c_str())) << c.name;
        Bitmap loaded;
        ASSERT_TRUE(loaded.initFromFile(path.c_str(), 2.0f)) << c.name;
        EXPECT_EQ(loaded.pixelWidth(), 1);
        EXPECT_EQ(loaded.alphaType(), c.expectedAlphaType) << c.name;
        EXPECT_EQ(loaded.color(0, 0), written) << c.name;
        EXPECT_FLOAT_EQ(loaded.width(), 0.5f);
    }
    // A larger picture with every kind of pixel, exactly.
    const auto file = drawing_test::makePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 31, 9);
    Bitmap source;
    ASSERT_TRUE(source.initFromData(file.data(), static_cast<int>(file.size())));
    const std::string path = folder.path() + "/busy.png";
    ASSERT_TRUE(source.saveToFile(path.c_str()));
    Bitmap again;
    ASSERT_TRUE(again.initFromFile(path.c_str()));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x)
            ASSERT_EQ(again.color(x, y), source.color(x, y)) << x << "," << y;
    // Coverage bitmaps save as black with that alpha.
    Bitmap mask;
    ASSERT_TRUE(mask.init(2, 2, 1));
    mask.fillColor(0x99000000u);
    ASSERT_TRUE(mask.saveToFile(path.c_str()));
    ASSERT_TRUE(again.initFromFile(path.c_str()));
    EXPECT_EQ(again.color(1, 1), 0x99000000u);
}

TEST(BitmapTest, FailedSaveLeavesTheExistingFileIntact) {
    halvo::test::TestFolder folder;
    const std::string path = folder.path() + "/kept.png";
    { std::ofstream(path, std::ios::binary) << "previous content"; }
    EXPECT_FALSE(Bitmap().saveToFile(path.c_str()));
    EXPECT_EQ(readWhole(path), "previous content");

    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(2, 2));
    // A folder in the way: the rename fails and the temporary file goes again.
    const std::string blocked = folder.path() + "/folder.png";
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(bitmap.saveToFile(blocked.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_FALSE(bitmap.saveToFile((folder.path() + "/no/such/folder.png").c_str()));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file left behind";
}

} // namespace bitmap_test
