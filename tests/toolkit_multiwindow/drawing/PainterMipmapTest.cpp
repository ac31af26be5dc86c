// Sampling with and without mipmaps, told apart by pixels. A white picture ruled with a black line
// every fourth row and column has the mean grey 9/16. Shrunk four times without mipmaps the
// samples fall between the lines and the result is almost white; with mipmaps every pixel is the
// mean of its four by four source pixels. At a shrink between two levels, the nearest level (four
// times smaller: flat grey) and the mix of two levels (some of the twice-smaller level's ruling
// shows) differ in contrast.

#include "PainterProbe.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/MipmapLevels.h"
#include "toolkit_multiwindow/drawing/Painter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace painter_test {
namespace painter_mipmap_test {
namespace {

using Toolkit::Bitmap;

constexpr int kSource = 256;
constexpr double kRuledMean = 9.0 / 16.0;

Bitmap ruled(float scale = 1.0f) {
    Bitmap b;
    EXPECT_TRUE(b.init(kSource, kSource, 4, 2, scale));
    auto* px = static_cast<uint8_t*>(b.pixels());
    for (int y = 0; y < kSource; ++y)
        for (int x = 0; x < kSource; ++x) {
            uint8_t* p = px + static_cast<size_t>(y) * b.rowBytes() + static_cast<size_t>(x) * 4;
            const uint8_t v = (x % 4 == 0 || y % 4 == 0) ? 0 : 255;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return b;
}

struct Grey {
    double mean = 0.0;
    double deviation = 0.0;
};

// The red channel of the scene's top-left size x size pixels, in 0..1.
Grey greyOf(const Scene& s, int size) {
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double v = s.at(x, y)[0] / 255.0;
            sum += v;
            squares += v * v;
        }
    const double n = static_cast<double>(size) * size;
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

Grey shrunk(int size, int filter, int mipmap) {
    const Bitmap picture = ruled();
    Scene s(size, size);
    s.painter.drawBitmapRect(picture, 0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size), filter,
                             mipmap);
    return greyOf(s, size);
}

struct QuarterCase {
    const char* name;
    int filter;
    int mipmap;
    bool averages; // whether the result shows the picture's mean
};

class PainterMipmapQuarterTest : public ::testing::TestWithParam<QuarterCase> {};

TEST_P(PainterMipmapQuarterTest, ShrinkingFourTimes) {
    const QuarterCase& c = GetParam();
    const Grey grey = shrunk(kSource / 4, c.filter, c.mipmap);
    if (c.averages) {
        // Box averages of whole 4 x 4 blocks: within a level of rounding.
        EXPECT_NEAR(grey.mean, kRuledMean, 2.0 / 255.0);
        EXPECT_LT(grey.deviation, 2.0 / 255.0);
    } else {
        EXPECT_GT(grey.mean, kRuledMean + 0.25) << "the samples should miss the ruling";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PainterMipmapQuarterTest,
                         ::testing::Values(QuarterCase{"NearestWithout", 0, 0, false},
                                           QuarterCase{"LinearWithout", 1, 0, false},
                                           QuarterCase{"NearestLevel", 0, 1, true},
                                           QuarterCase{"LinearLevel", 1, 1, true},
                                           QuarterCase{"LinearBetweenLevels", 1, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PainterMipmapTest, BetweenTwoLevelsNearestAndLinearDiffer) {
    // 256 to 90: level 1.51, so the nearest level is 2 (flat) and the linear mode mixes in level 1.
    const Grey nearest = shrunk(90, 1, 1);
    const Grey linear = shrunk(90, 1, 2);
    EXPECT_NEAR(nearest.mean, kRuledMean, 0.02);
    EXPECT_NEAR(linear.mean, kRuledMean, 0.03);
    EXPECT_LT(nearest.deviation, 0.02);
    EXPECT_GT(linear.deviation, nearest.deviation + 0.03);
}

TEST(PainterMipmapTest, DenseBitmapsDrawnAtTheirSizeUseTheModeToo) {
    // A 2x picture on a 1x canvas: its own size shrinks it twice; with mipmaps the ruling averages.
    const Bitmap picture = ruled(4.0f);
    Scene without(64, 64), with(64, 64);
    without.painter.drawBitmap(picture, 0, 0, 0, 0);
    with.painter.drawBitmap(picture, 0, 0, 0, 1);
    EXPECT_GT(greyOf(without, 64).mean, kRuledMean + 0.25);
    EXPECT_NEAR(greyOf(with, 64).mean, kRuledMean, 2.0 / 255.0);
}

TEST(PainterMipmapTest, EnlargingOrKeepingTheSizeReadsTheFullPicture) {
    using Toolkit::MipmapLevels;
    EXPECT_EQ(MipmapLevels::levelFor(1.0, 2), 0.0);
    EXPECT_EQ(MipmapLevels::levelFor(0.5, 1), 0.0);
    EXPECT_EQ(MipmapLevels::levelFor(4.0, 0), 0.0);
    EXPECT_EQ(MipmapLevels::levelFor(4.0, 1), 2.0);
    EXPECT_EQ(MipmapLevels::levelFor(2.9, 1), 2.0);
    EXPECT_NEAR(MipmapLevels::levelFor(2.9, 2), std::log2(2.9), 1e-12);
    EXPECT_EQ(MipmapLevels::levelFor(std::nan(""), 2), 0.0);
    EXPECT_EQ(MipmapLevels::levelFor(INFINITY, 2), 0.0);
    EXPECT_EQ(MipmapLevels::levelFor(4.0, 7), 0.0); // not a mode
}

} // namespace
} // namespace painter_mipmap_test
} // namespace painter_test
