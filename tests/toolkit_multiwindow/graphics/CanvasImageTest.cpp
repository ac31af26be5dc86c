#include "PixelTarget.h"
#include "toolkit_multiwindow/graphics/Canvas.h"
#include "toolkit_multiwindow/graphics/Gradient.h"

#include <gtest/gtest.h>

#include <cstring>

namespace canvas_image_test {

using namespace Toolkit::graphics;
using halvo::test::PixelTarget;
using Toolkit::drawing::FilterMode;

namespace {

PixelTarget checker() {
    PixelTarget image(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 60), p[1] = static_cast<uint8_t>(y * 60), p[2] = 200, p[3] = 255;
        }
    return image;
}

TEST(CanvasImageTest, NearestScalingCopiesPixelsExactly) {
    const PixelTarget image = checker();
    PixelTarget t(16, 16);
    Canvas canvas(t.data(), 16, 16, t.rowBytes());
    canvas.drawImageRect(image.view(), {0, 0, 4, 4}, {0, 0, 8, 8}, FilterMode::Nearest, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(0, std::memcmp(t.at(x, y), image.at(x / 2, y / 2), 4)) << x << "," << y;
    EXPECT_EQ(t.at(9, 9)[3], 0);
}

TEST(CanvasImageTest, SourceRectangleSelectsPixels) {
    const PixelTarget image = checker();
    PixelTarget t(4, 4);
    Canvas canvas(t.data(), 4, 4, t.rowBytes());
    canvas.drawImageRect(image.view(), {2, 1, 4, 3}, {0, 0, 2, 2}, FilterMode::Nearest, nullptr);
    EXPECT_EQ(0, std::memcmp(t.at(0, 0), image.at(2, 1), 4));
    EXPECT_EQ(0, std::memcmp(t.at(1, 1), image.at(3, 2), 4));
}

TEST(CanvasImageTest, LinearFilteringBlendsNeighbours) {
    const PixelTarget image = checker();
    PixelTarget t(16, 16);
    Canvas canvas(t.data(), 16, 16, t.rowBytes());
    canvas.drawImageRect(image.view(), {0, 0, 4, 4}, {0, 0, 16, 16}, FilterMode::Linear, nullptr);
    // Device pixel 6 samples image x 1.625: between 60 and 120.
    EXPECT_NEAR(t.at(6, 0)[0], 60 + 0.125 * 60, 2);
}

TEST(CanvasImageTest, PaintAlphaAndBlendModeApply) {
    const PixelTarget image = checker();
    PixelTarget t(4, 4);
    Canvas canvas(t.data(), 4, 4, t.rowBytes());
    Paint p;
    p.color = 0x80ffffffu;
    canvas.drawImageRect(image.view(), {0, 0, 4, 4}, {0, 0, 4, 4}, FilterMode::Nearest, &p);
    EXPECT_NEAR(t.at(1, 1)[3], 128, 1);
    EXPECT_NEAR(t.at(1, 1)[2], 100, 1);
    p.color = 0xff000000u;
    p.blendMode = Toolkit::drawing::BlendMode::Modulate;
    t.fill(255, 255, 255, 255);
    canvas.drawImageRect(image.view(), {0, 0, 4, 4}, {0, 0, 4, 4}, FilterMode::Nearest, &p);
    EXPECT_EQ(0, std::memcmp(t.at(2, 3), image.at(2, 3), 4));
}

TEST(CanvasImageTest, GradientMaskMultipliesAlpha) {
    PixelTarget image(10, 10);
    image.fill(0, 255, 0, 255);
    PixelTarget t(20, 20);
    Canvas canvas(t.data(), 20, 20, t.rowBytes());
    GradientDescription d;
    d.x0 = 0, d.x1 = 20;
    d.colors = {0x00000000u, 0xff000000u};
    const auto mask = Gradient::make(d);
    // The image scaled by 2 fills the canvas; the mask runs along x in canvas units.
    canvas.drawImageMasked(image.view(), Matrix::scaling(2, 2), {0, 0, 20, 20}, mask.get(), Matrix());
    EXPECT_NEAR(t.at(15, 5)[3] / 255.0, 0.775, 0.02);
    EXPECT_NEAR(t.at(5, 5)[1] / 255.0, 0.275, 0.02);
    EXPECT_EQ(t.at(5, 5)[0], 0);
}

TEST(CanvasImageTest, InvalidImagesDrawNothing) {
    PixelTarget t(4, 4);
    Canvas canvas(t.data(), 4, 4, t.rowBytes());
    const uint8_t pixels[16] = {255, 255, 255, 255};
    canvas.drawImage({nullptr, 2, 2, 8}, 0, 0, FilterMode::Nearest, nullptr);
    canvas.drawImage({pixels, 2, 2, 6}, 0, 0, FilterMode::Nearest, nullptr); // row bytes not a multiple of 4
    canvas.drawImage({pixels, 0, 2, 8}, 0, 0, FilterMode::Nearest, nullptr);
    canvas.flush();
    EXPECT_EQ(t.mass(), 0.0);
}

} // namespace

} // namespace canvas_image_test
