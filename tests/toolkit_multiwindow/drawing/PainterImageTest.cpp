#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace painter_test {
namespace painter_image_test {
namespace {

using Toolkit::Bitmap;
using Toolkit::Shader;

// A bitmap of four opaque quadrants: red, green / blue, white.
Bitmap quadrants(int size, float scale) {
    Bitmap b;
    EXPECT_TRUE(b.init(size, size, 4, 2, scale));
    auto* px = static_cast<uint8_t*>(b.pixels());
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = px + static_cast<size_t>(y) * b.rowBytes() + static_cast<size_t>(x) * 4;
            const bool right = x >= size / 2, bottom = y >= size / 2;
            if (!bottom && !right)
                p[0] = 255, p[1] = 0, p[2] = 0; // red
            else if (!bottom)
                p[0] = 0, p[1] = 255, p[2] = 0; // green
            else if (!right)
                p[0] = 0, p[1] = 0, p[2] = 255; // blue
            else
                p[0] = 255, p[1] = 255, p[2] = 255; // white
            p[3] = 255;
        }
    return b;
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

TEST(PainterImageTest, BitmapAtItsLogicalSizeSpriteAtItsPixelSize) {
    const Bitmap picture = quadrants(64, 2.0f);
    Scene s(100, 100);
    s.painter.drawBitmap(picture, 10, 10);
    EXPECT_EQ(s.inkBounds(), (Box{10, 10, 42, 42}));
    EXPECT_EQ(s.bitmap.color(12, 12), kRed);
    EXPECT_EQ(s.bitmap.color(39, 39), kWhite);
    s.bitmap.fillColor(0);
    s.painter.drawSprite(picture, 10, 10);
    EXPECT_EQ(s.inkBounds(), (Box{10, 10, 74, 74}));
}

TEST(PainterImageTest, DrawBitmapFiltersOnlyScaledBitmaps) {
    // Scale 1 samples nearest whatever filter is asked for: no colour between the quadrants.
    const Bitmap sharp = quadrants(8, 1.0f);
    Scene s(32, 32);
    s.painter.scale(4, 4);
    s.painter.drawBitmap(sharp, 0, 0, 1, 0);
    EXPECT_EQ(s.bitmap.color(15, 2), kRed);
    EXPECT_EQ(s.bitmap.color(16, 2), kGreen);
    // Scale 2 filters linearly: the pixel across the seam is a blend.
    const Bitmap dense = quadrants(8, 2.0f);
    Scene t(64, 64);
    t.painter.scale(8, 8);
    t.painter.drawBitmap(dense, 0, 0, 0, 0);
    const uint8_t* seam = t.at(15, 4); // 3/8 of the way into green
    EXPECT_GT(seam[0], 20);
    EXPECT_GT(seam[1], 20);
}

TEST(PainterImageTest, PaintAlphaAppliesToBitmapsButNotSprites) {
    const Bitmap picture = quadrants(8, 1.0f);
    Scene s(40, 10);
    s.painter.setAlpha(0);
    s.painter.drawBitmap(picture, 0, 0);
    EXPECT_TRUE(s.isBlank());
    s.painter.setAlpha(128);
    s.painter.drawBitmap(picture, 0, 0);
    EXPECT_NEAR(s.alpha(2, 2), 128, 1);
    s.painter.setAlpha(0);
    s.painter.setXferMode(0); // clear: a sprite ignores it as well
    s.painter.drawSprite(picture, 20, 0);
    EXPECT_EQ(s.bitmap.color(22, 2), kRed);
}

TEST(PainterImageTest, SourceRectanglesAreInLogicalUnits) {
    const Bitmap picture = quadrants(64, 2.0f); // 32 by 32 units, each quadrant 16 units
    Scene s(64, 64);
    s.painter.setAntiAlias(false);
    s.painter.drawBitmapRect(picture, 0, 0, 16, 16, 0.0f, 0.0f, 32.0f, 32.0f);
    // The top-left 32 by 32 pixels: all red.
    EXPECT_EQ(s.bitmap.color(1, 1), kRed);
    EXPECT_EQ(s.bitmap.color(30, 30), kRed);
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 32, 32}));
    s.bitmap.fillColor(0);
    s.painter.drawBitmapRectToRect(picture, 16.0f, 16.0f, 16.0f, 16.0f, 8.0f, 8.0f, 16.0f, 16.0f);
    EXPECT_EQ(s.bitmap.color(10, 10), kWhite);
    EXPECT_EQ(s.inkBounds(), (Box{8, 8, 24, 24}));
    s.bitmap.fillColor(0);
    s.painter.drawBitmapRect(picture, 0.0f, 0.0f, 64.0f, 32.0f); // whole bitmap stretched
    EXPECT_EQ(s.inkBounds(), (Box{0, 0, 64, 32}));
    EXPECT_EQ(s.bitmap.color(62, 2), kGreen);
    EXPECT_EQ(s.bitmap.color(2, 30), kBlue);
}

TEST(PainterImageTest, PixelsWrittenBetweenDrawsAreSeen) {
    Bitmap picture;
    ASSERT_TRUE(picture.init(4, 4));
    picture.fillColor(kRed);
    Scene s(8, 4);
    s.painter.drawBitmap(picture, 0, 0);
    picture.fillColor(kBlue);
    s.painter.drawBitmap(picture, 4, 0);
    EXPECT_EQ(s.bitmap.color(1, 1), kRed);
    EXPECT_EQ(s.bitmap.color(5, 1), kBlue);
    // A new bitmap of the same size is read from its own pixels.
    Bitmap other;
    ASSERT_TRUE(other.init(4, 4));
    other.fillColor(kGreen);
    s.painter.drawBitmap(other, 0, 0);
    EXPECT_EQ(s.bitmap.color(1, 1), kGreen);
}

TEST(PainterImageTest, UnpremultipliedSourceDrawsPremultiplied) {
    Bitmap straight;
    ASSERT_TRUE(straight.init(4, 4, 4, 3));
    auto* px = static_cast<uint8_t*>(straight.pixels());
    for (int i = 0; i < 16; ++i) {
        px[i * 4 + 0] = 255, px[i * 4 + 1] = 0, px[i * 4 + 2] = 0, px[i * 4 + 3] = 128;
    }
    straight.notifyPixelsChanged();
    Scene s(4, 4);
    s.painter.drawBitmap(straight, 0, 0);
    EXPECT_NEAR(s.at(1, 1)[0], 128, 1);
    EXPECT_EQ(s.at(1, 1)[3], 128);
    // The source pixels themselves stay straight.
    EXPECT_EQ(px[0], 255);
}

TEST(PainterImageTest, BitmapsWithoutPixelsDrawNothing) {
    Scene s(16, 16);
    const Bitmap empty;
    Bitmap coverage;
    ASSERT_TRUE(coverage.init(4, 4, 1, 2));
    coverage.fillColor(0xFFFFFFFFu);
    for (const Bitmap* b : {&empty, static_cast<const Bitmap*>(&coverage)}) {
        s.painter.drawBitmap(*b, 0, 0);
        s.painter.drawBitmapRect(*b, 0.0f, 0.0f, 8.0f, 8.0f);
        s.painter.drawBitmapRect(*b, 0, 0, 2, 2, 0.0f, 0.0f, 8.0f, 8.0f);
        s.painter.drawBitmapRectToRect(*b, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f, 8.0f, 8.0f);
        s.painter.drawSprite(*b, 0, 0);
        s.painter.drawCenteredAndScaledBitmapWithShader(*b, 0, 0, 16, 16, nullptr);
    }
    EXPECT_TRUE(s.isBlank());
}

TEST(PainterImageTest, CentredAndScaledIgnoresThePaint) {
    Bitmap wide;
    ASSERT_TRUE(wide.init(100, 50));
    wide.fillColor(kRed);
    Scene s(100, 100);
    s.painter.setAlpha(0);
    s.painter.setXferMode(0);
    s.painter.drawCenteredAndScaledBitmapWithShader(wide, 0, 0, 100, 100, nullptr);
    EXPECT_EQ(s.inkBounds(), (Box{0, 25, 100, 75}));
    EXPECT_EQ(s.bitmap.color(50, 50), kRed);
    s.bitmap.fillColor(0);
    s.painter.drawCenteredAndScaledBitmapWithShader(wide, 0, 0, 50, 100, nullptr); // scaled by 0.5
    // 25 units high from y 37.5, drawn without anti-aliasing: rows whose centres are inside.
    EXPECT_EQ(s.inkBounds(), (Box{0, 37, 50, 62}));
    EXPECT_EQ(s.alpha(25, 37), 255);
}

TEST(PainterImageTest, CentredAndScaledTakesTheShadersAlphaInCallerUnits) {
    Bitmap square;
    ASSERT_TRUE(square.init(10, 10));
    square.fillColor(kBlue);
    Shader fade;
    fade.addColor(0.0f, 0xFF000000u);
    fade.addColor(1.0f, 0x00000000u);
    fade.createLinear(20, 0, 120, 0); // across the rectangle in the caller's units
    Scene s(140, 100);
    s.painter.drawCenteredAndScaledBitmapWithShader(square, 20, 0, 100, 100, &fade);
    EXPECT_EQ(s.inkBounds(1), (Box{20, 0, 119, 100}));
    // Alpha falls linearly from 255 at x 20 to 0 at x 120, within 3/255.
    for (int x : {25, 50, 70, 95, 115})
        EXPECT_NEAR(s.alpha(x, 50), 255.0 * (1.0 - (x + 0.5 - 20.0) / 100.0), 3.0) << x;
    EXPECT_EQ(s.at(70, 50)[0], 0); // blue only
    // An unbuilt shader counts as none.
    Shader unbuilt;
    s.bitmap.fillColor(0);
    s.painter.drawCenteredAndScaledBitmapWithShader(square, 20, 0, 100, 100, &unbuilt);
    EXPECT_EQ(s.alpha(115, 50), 255);
}

TEST(PainterImageTest, CentredAndScaledRejectsDegenerateRectangles) {
    Bitmap square;
    ASSERT_TRUE(square.init(10, 10));
    square.fillColor(kRed);
    Scene s(20, 20);
    const float bad[][2] = {
        {0.0f, 10.0f}, {10.0f, 0.0f}, {-10.0f, 10.0f}, {NAN, 10.0f}, {INFINITY, INFINITY}};
    for (const auto& size : bad)
        s.painter.drawCenteredAndScaledBitmapWithShader(square, 0, 0, size[0], size[1], nullptr);
    EXPECT_TRUE(s.isBlank());
}

} // namespace
} // namespace painter_image_test
} // namespace painter_test
