// Decoding tables over pictures our own encoders make: every PNG colour type and depth, JPEG
// baseline, progressive, grey and Adobe CMYK, WebP lossy, with alpha, lossless and animated.
// Everything arrives as colour type 4; alpha type 1 without alpha, 3 with it.

#include "toolkit_multiwindow/drawing/ImageDecoder.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace image_decoder_test {

using drawing_test::Bytes;
using drawing_test::Rgba;

Rgba pixelOf(const Toolkit::Bitmap& bitmap, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(bitmap.pixels()) +
                    static_cast<size_t>(y) * static_cast<size_t>(bitmap.rowBytes()) +
                    static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct PngCase {
    const char* name;
    drawing_test::PngPicture picture;
    bool hasAlpha;
};

class PngDecodeTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngDecodeTest, DecodesEveryPixelExactly) {
    const PngCase& c = GetParam();
    constexpr int kWidth = 23, kHeight = 17; // odd sizes exercise sub-byte rows and Adam7 passes
    const Bytes file = drawing_test::makePng(c.picture, kWidth, kHeight);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Toolkit::ImageDecoder::detect(file), Toolkit::ImageDecoder::Format::Png);

    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    EXPECT_EQ(bitmap.pixelWidth(), kWidth);
    EXPECT_EQ(bitmap.pixelHeight(), kHeight);
    EXPECT_EQ(bitmap.colorType(), 4);
    EXPECT_EQ(bitmap.alphaType(), c.hasAlpha ? 3 : 1);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!(pixelOf(bitmap, x, y) == drawing_test::expectedPngPixel(c.picture, x, y)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngDecodeTest,
    ::testing::Values(PngCase{"Rgb8", {PNG_COLOR_TYPE_RGB, 8, false, false}, false},
                      PngCase{"Rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, true},
                      PngCase{"Rgb16", {PNG_COLOR_TYPE_RGB, 16, false, false}, false},
                      PngCase{"Rgba16", {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, true},
                      PngCase{"Grey8", {PNG_COLOR_TYPE_GRAY, 8, false, false}, false},
                      PngCase{"Grey16", {PNG_COLOR_TYPE_GRAY, 16, false, false}, false},
                      PngCase{"Grey1", {PNG_COLOR_TYPE_GRAY, 1, false, false}, false},
                      PngCase{"GreyTransparencyEntry", {PNG_COLOR_TYPE_GRAY, 8, false, true}, true},
                      PngCase{"GreyAlpha8", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, true},
                      PngCase{"GreyAlpha16", {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, true},
                      PngCase{"Palette8", {PNG_COLOR_TYPE_PALETTE, 8, false, false}, false},
                      PngCase{"Palette2WithAlpha", {PNG_COLOR_TYPE_PALETTE, 2, false, true}, true},
                      PngCase{"Rgba8Interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, true},
                      PngCase{"Grey16Interlaced", {PNG_COLOR_TYPE_GRAY, 16, true, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Mean absolute error per channel against the source, and the worst channel error.
struct LossyCheck {
    double meanError;
    int worstError;
};

template <typename Expected> LossyCheck compare(const Toolkit::Bitmap& bitmap, Expected expected) {
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x) {
            const Rgba got = pixelOf(bitmap, x, y);
            const Rgba want = expected(x, y);
            // Colour under zero alpha carries nothing; encoders may change it.
            const int visible = want.a == 0 ? 0 : 1;
            const int errors[4] = {visible * std::abs(got.r - want.r), visible * std::abs(got.g - want.g),
                                   visible * std::abs(got.b - want.b), std::abs(got.a - want.a)};
            for (int e : errors) {
                sum += e;
                worst = std::max(worst, e);
            }
        }
    return {sum / (4.0 * bitmap.pixelWidth() * bitmap.pixelHeight()), worst};
}

struct JpegCase {
    const char* name;
    drawing_test::JpegKind kind;
    int restartRows = 0; // a restart marker after every that many block rows
};

class JpegDecodeTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegDecodeTest, DecodesOpaqueWithinLossyTolerance) {
    constexpr int kWidth = 64, kHeight = 48;
    const JpegCase& c = GetParam();
    const Bytes file = drawing_test::makeJpegOf(
        c.kind, kWidth, kHeight,
        [&](int x, int y) { return drawing_test::smoothPixel(x, y, kWidth, kHeight); }, 95, 0, c.restartRows);
    EXPECT_EQ(Toolkit::ImageDecoder::detect(file), Toolkit::ImageDecoder::Format::Jpeg);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    EXPECT_EQ(bitmap.colorType(), 4);
    EXPECT_EQ(bitmap.alphaType(), 1);
    // Quality 95 over smooth gradients: a mean error of 2 levels per channel is generous, a
    // wrong channel order or colour conversion is off by tens.
    const LossyCheck check = compare(
        bitmap, [&](int x, int y) { return drawing_test::expectedJpegPixel(c.kind, x, y, kWidth, kHeight); });
    EXPECT_LT(check.meanError, 2.0);
    EXPECT_LE(check.worstError, 24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(pixelOf(bitmap, x, y).a, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegDecodeTest,
    ::testing::Values(
        JpegCase{"Baseline", drawing_test::JpegKind::Baseline},
        JpegCase{"Progressive", drawing_test::JpegKind::Progressive},
        JpegCase{"Grey", drawing_test::JpegKind::Grey},
        JpegCase{"AdobeCmyk", drawing_test::JpegKind::AdobeCmyk},
        JpegCase{"ArithmeticSequential", drawing_test::JpegKind::ArithmeticSequential},
        JpegCase{"ArithmeticProgressive", drawing_test::JpegKind::ArithmeticProgressive},
        // Restart markers lie inside the arithmetic-coded data, which goes on after them.
        JpegCase{"ArithmeticSequentialWithRestarts", drawing_test::JpegKind::ArithmeticSequential, 1},
        JpegCase{"ArithmeticProgressiveWithRestarts", drawing_test::JpegKind::ArithmeticProgressive, 1},
        JpegCase{"BaselineWithRestarts", drawing_test::JpegKind::Baseline, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct WebpCase {
    const char* name;
    drawing_test::WebpKind kind;
    bool hasAlpha;
    double maxMeanError; // 0: lossless, every pixel exact
};

class WebpDecodeTest : public ::testing::TestWithParam<WebpCase> {};

TEST_P(WebpDecodeTest, DecodesWithinTolerance) {
    constexpr int kWidth = 40, kHeight = 30;
    const WebpCase& c = GetParam();
    const Bytes file = drawing_test::makeWebp(c.kind, kWidth, kHeight);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Toolkit::ImageDecoder::detect(file), Toolkit::ImageDecoder::Format::Webp);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    EXPECT_EQ(bitmap.pixelWidth(), kWidth);
    EXPECT_EQ(bitmap.pixelHeight(), kHeight);
    EXPECT_EQ(bitmap.colorType(), 4);
    EXPECT_EQ(bitmap.alphaType(), c.hasAlpha ? 3 : 1);
    const LossyCheck check = compare(
        bitmap, [&](int x, int y) { return drawing_test::expectedWebpPixel(c.kind, x, y, kWidth, kHeight); });
    if (c.maxMeanError == 0.0) {
        EXPECT_EQ(check.worstError, 0);
    } else {
        EXPECT_LT(check.meanError, c.maxMeanError);
    }
}

// Lossy WebP at quality 95 keeps smooth gradients within 3 levels on average; its alpha plane is
// lossless by default, so the alpha rows are exact within the mean bound too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WebpDecodeTest,
    ::testing::Values(WebpCase{"Lossy", drawing_test::WebpKind::Lossy, false, 3.0},
                      WebpCase{"LossyWithAlpha", drawing_test::WebpKind::LossyWithAlpha, true, 3.0},
                      WebpCase{"Lossless", drawing_test::WebpKind::Lossless, true, 0.0},
                      WebpCase{"AnimationFirstFrame", drawing_test::WebpKind::Animated, true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut files: a readable header gives false but keeps the memory with the rows decoded so far;
// an unreadable header gives false and no pixels.
struct TruncationCase {
    const char* name;
    Bytes (*make)();
    bool firstRowExact; // lossless formats that decode row by row
};

Bytes pngForTruncation() {
    return drawing_test::makePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 64, 64);
}
Bytes jpegForTruncation() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 64, 64);
}
Bytes progressiveJpegForTruncation() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::Progressive, 64, 64);
}
Bytes webpForTruncation() {
    return drawing_test::makeWebp(drawing_test::WebpKind::Lossless, 64, 64);
}
Bytes lossyWebpForTruncation() {
    return drawing_test::makeWebp(drawing_test::WebpKind::Lossy, 64, 64);
}
Bytes animatedWebpForTruncation() {
    return drawing_test::makeWebp(drawing_test::WebpKind::Animated, 64, 64);
}

class TruncatedDecodeTest : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(TruncatedDecodeTest, StopsEarlyWithFalse) {
    const TruncationCase& c = GetParam();
    const Bytes whole = c.make();
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10));
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(cut.data(), static_cast<int>(cut.size())));
    ASSERT_NE(bitmap.pixels(), nullptr) << "the header was readable, so the memory stays";
    EXPECT_EQ(bitmap.pixelWidth(), 64);
    if (c.firstRowExact) {
        Toolkit::Bitmap reference;
        ASSERT_TRUE(reference.initFromData(whole.data(), static_cast<int>(whole.size())));
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(pixelOf(bitmap, x, 0), pixelOf(reference, x, 0)) << "x " << x;
    }

    const Bytes headerOnly(whole.begin(), whole.begin() + 10);
    Toolkit::Bitmap nothing;
    EXPECT_FALSE(nothing.initFromData(headerOnly.data(), static_cast<int>(headerOnly.size())));
    EXPECT_EQ(nothing.pixels(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedDecodeTest,
                         ::testing::Values(TruncationCase{"Png", pngForTruncation, true},
                                           TruncationCase{"Jpeg", jpegForTruncation, false},
                                           TruncationCase{"ProgressiveJpeg", progressiveJpegForTruncation,
                                                          false},
                                           TruncationCase{"LosslessWebp", webpForTruncation, false},
                                           TruncationCase{"LossyWebp", lossyWebpForTruncation, false},
                                           TruncationCase{"AnimatedWebp", animatedWebpForTruncation, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that end properly but hold fewer rows or scans than their header promises: false, and
// the rows that were there stay.
struct EarlyEndCase {
    const char* name;
    Bytes (*make)();
    bool keepsPixels; // false when the claimed size is refused outright
};

Bytes baselineJpeg() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 64, 64);
}
Bytes progressiveJpeg() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::Progressive, 64, 64);
}
// Arithmetic-coded, 640 x 480: its decoder reads zeros past a cut without a warning, so what it
// made of them is what the reader judges.
Bytes arithmeticJpeg() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::ArithmeticSequential, 640, 480);
}
Bytes arithmeticProgressiveJpeg() {
    return drawing_test::makeJpeg(drawing_test::JpegKind::ArithmeticProgressive, 640, 480);
}
constexpr int kSimpleProgressionScans = 10;
// Two block rows, flat over busy: most of its data, and so a cut in its middle, lies in its last
// row, where no whole row is left to look at.
Bytes arithmeticJpegBusyBelow() {
    return drawing_test::makeJpegOf(drawing_test::JpegKind::ArithmeticSequential, 64, 32, [](int x, int y) {
        return y < 16 ? Rgba{128, 128, 128, 255} : drawing_test::busyPixel(x, y);
    });
}

// A vertical gradient from red to blue, arithmetic-coded in one scan at quality `quality`, as
// `convert -size WxH gradient:red-blue` and `cjpeg -arithmetic` make it.
Bytes arithmeticGradient(int width, int height, int quality) {
    return drawing_test::makeJpegOf(
        drawing_test::JpegKind::ArithmeticSequential, width, height,
        [&](int, int y) {
            return drawing_test::verticalGradient({255, 0, 0, 255}, {0, 0, 255, 255}, y, height);
        },
        quality);
}

// The first `percent` of a file, closed with an end marker.
Bytes firstPercentWithEndMarker(const Bytes& whole, int percent) {
    Bytes out(whole.begin(), whole.begin() + static_cast<long>(whole.size() * percent / 100));
    if (out.back() == 0xff)
        out.pop_back();
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

class EarlyEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEndTest, IsReportedIncomplete) {
    const Bytes file = GetParam().make();
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    EXPECT_EQ(bitmap.pixels() != nullptr, GetParam().keepsPixels);
    std::vector<std::uint8_t> buffer;
    EXPECT_FALSE(Toolkit::ImageDecoder::decodeToBuffer(file, buffer));
}

INSTANTIATE_TEST_SUITE_P(
    Files, EarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"PngOf16RowsHolding4", [] { return drawing_test::pngEndingAfterRows(16, 16, 4); }, true},
        EarlyEndCase{"PngOf1024RowsHolding1", [] { return drawing_test::pngEndingAfterRows(1024, 1024, 1); },
                     true},
        EarlyEndCase{"PngOf8192RowsHolding1", [] { return drawing_test::pngEndingAfterRows(8192, 8192, 1); },
                     false},
        EarlyEndCase{"BaselineJpegCutInItsScan",
                     [] { return drawing_test::jpegEndingEarly(baselineJpeg(), 1, true); }, true},
        EarlyEndCase{"ProgressiveJpegOfTwoScans",
                     [] { return drawing_test::jpegEndingEarly(progressiveJpeg(), 2, false); }, true},
        EarlyEndCase{"ProgressiveJpegCutInItsThirdScan",
                     [] { return drawing_test::jpegEndingEarly(progressiveJpeg(), 3, true); }, true},
        EarlyEndCase{"ArithmeticJpegCutInItsScan",
                     [] { return drawing_test::jpegEndingEarly(arithmeticJpeg(), 1, true); }, true},
        EarlyEndCase{"ArithmeticJpegCutInItsLastBlockRow",
                     [] { return drawing_test::jpegEndingEarly(arithmeticJpegBusyBelow(), 1, true); }, true},
        EarlyEndCase{"ArithmeticGradientCutAt60Percent",
                     [] { return firstPercentWithEndMarker(arithmeticGradient(320, 240, 50), 60); }, true},
        EarlyEndCase{"ArithmeticProgressiveJpegCutInItsLastScan",
                     [] {
                         return drawing_test::jpegEndingEarly(arithmeticProgressiveJpeg(),
                                                              kSimpleProgressionScans, true);
                     },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EarlyEndTest, TheRowsThatArrivedStayAndTheRestIsClear) {
    const Bytes file = drawing_test::pngEndingAfterRows(16, 16, 4);
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    ASSERT_NE(bitmap.pixels(), nullptr);
    EXPECT_EQ(pixelOf(bitmap, 15, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 0, 4), (Rgba{0, 0, 0, 0}));
    // The same rows, all present, are complete.
    const Bytes whole = drawing_test::pngEndingAfterRows(16, 16, 16);
    EXPECT_TRUE(bitmap.initFromData(whole.data(), static_cast<int>(whole.size())));
    for (const Bytes& jpeg : {baselineJpeg(), progressiveJpeg()})
        EXPECT_TRUE(bitmap.initFromData(jpeg.data(), static_cast<int>(jpeg.size())));
}

// An interlaced picture cut cleanly after each of its first six passes holds every row but not
// every pixel: incomplete. All seven passes are complete and exact.
class InterlacedEarlyEndTest : public ::testing::TestWithParam<int> {};

TEST_P(InterlacedEarlyEndTest, IsCompleteOnlyWithItsLastPass) {
    constexpr std::uint32_t kSide = 16;
    const int passes = GetParam();
    const Bytes file = drawing_test::interlacedPngEndingAfterPass(kSide, kSide, passes);
    Toolkit::Bitmap bitmap;
    EXPECT_EQ(bitmap.initFromData(file.data(), static_cast<int>(file.size())), passes == 7);
    ASSERT_NE(bitmap.pixels(), nullptr);
    // The first pass brings the top-left pixel of every 8 x 8 block.
    EXPECT_EQ(pixelOf(bitmap, 8, 8), (Rgba{255, 0, 0, 255}));
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(Toolkit::ImageDecoder::decodeToBuffer(file, buffer), passes == 7);
    if (passes == 7) {
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x)
                ASSERT_EQ(pixelOf(bitmap, int(x), int(y)), (Rgba{255, 0, 0, 255})) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, InterlacedEarlyEndTest, ::testing::Range(1, 8),
                         [](const auto& info) { return "Passes" + std::to_string(info.param); });

// An arithmetic coder's data may end early in a true picture too: the encoder drops the zeros at
// its end. Over a flat end of the picture the decoder then reads many of them, and the picture is
// complete: gradient rows over a flat grey lower part, in one scan and in ten.
class ArithmeticFlatEndTest : public ::testing::TestWithParam<drawing_test::JpegKind> {};

TEST_P(ArithmeticFlatEndTest, IsComplete) {
    constexpr int kWidth = 640, kHeight = 480, kGradientRows = 120;
    const auto pixel = [](int x, int y) {
        return y < kGradientRows ? drawing_test::smoothPixel(x, y, kWidth, kGradientRows)
                                 : Rgba{100, 100, 100, 255};
    };
    const Bytes file = drawing_test::makeJpegOf(GetParam(), kWidth, kHeight, pixel);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    // Lossy probes within 6 levels, above and in the flat part.
    for (const auto& [x, y] : {std::pair{300, 60}, std::pair{20, 200}, std::pair{639, 479}}) {
        const Rgba got = pixelOf(bitmap, x, y), want = pixel(x, y);
        EXPECT_NEAR(got.r, want.r, 6) << x << ", " << y;
        EXPECT_NEAR(got.g, want.g, 6) << x << ", " << y;
        EXPECT_NEAR(got.b, want.b, 6) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, ArithmeticFlatEndTest,
                         ::testing::Values(drawing_test::JpegKind::ArithmeticSequential,
                                           drawing_test::JpegKind::ArithmeticProgressive),
                         [](const auto& info) {
                             return info.param == drawing_test::JpegKind::ArithmeticSequential
                                        ? "Sequential"
                                        : "Progressive";
                         });

// Arithmetic pictures of smooth gradients: progressive bands and refinements that are zero over the
// whole picture, or over its lower part, leave their encoder only zeros to drop, up to 1,536 bytes
// for a scan, and so does the end of one scan; djpeg decodes them all without a warning, and so are
// they complete.
struct GradientCase {
    const char* name;
    int width, height;
    Rgba top, bottom;
    int quality;
    bool fullChroma;
    drawing_test::JpegKind kind = drawing_test::JpegKind::ArithmeticProgressive;
};

class ArithmeticGradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(ArithmeticGradientTest, IsComplete) {
    const GradientCase& c = GetParam();
    const auto pixel = [&](int, int y) {
        return drawing_test::verticalGradient(c.top, c.bottom, y, c.height);
    };
    const Bytes file =
        drawing_test::makeJpegOf(c.kind, c.width, c.height, pixel, c.quality, 0, 0, c.fullChroma);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size()))) << file.size() << " bytes";
    // Lossy probes within 8 levels, down the middle column.
    for (int y = 0; y < c.height; y += c.height / 8) {
        const Rgba got = pixelOf(bitmap, c.width / 2, y), want = pixel(0, y);
        EXPECT_NEAR(got.r, want.r, 8) << y;
        EXPECT_NEAR(got.g, want.g, 8) << y;
        EXPECT_NEAR(got.b, want.b, 8) << y;
    }
}

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255}, kGrey{128, 128, 128, 255};
constexpr auto kSequential = drawing_test::JpegKind::ArithmeticSequential;

INSTANTIATE_TEST_SUITE_P(
    Gradients, ArithmeticGradientTest,
    ::testing::Values(GradientCase{"WhiteToBlack512x384Quality75", 512, 384, kWhite, kBlack, 75, false},
                      GradientCase{"RedToBlue512x384Quality75FullChroma", 512, 384, kRed, kBlue, 75, true},
                      GradientCase{"RedToBlue640x480Quality75FullChroma", 640, 480, kRed, kBlue, 75, true},
                      GradientCase{"WhiteToBlack1024x768Quality90", 1024, 768, kWhite, kBlack, 90, false},
                      // In one scan, the encoder's data ending a few block rows before the last:
                      // the rest goes on in flat rows a step apart. Tall, full-size colour (cjpeg
                      // -sample 1x1), as the pictures found reported incomplete (2000 x 2000 at
                      // quality 40 and 50: the same last rows in more columns).
                      GradientCase{"WhiteToBlack64x2000Quality50Sequential", 64, 2000, kWhite, kBlack, 50, true,
                                   kSequential},
                      GradientCase{"WhiteToBlack64x2000Quality40Sequential", 64, 2000, kWhite, kBlack, 40, true,
                                   kSequential},
                      GradientCase{"BlackToWhite64x2000Quality50Sequential", 64, 2000, kBlack, kWhite, 50, true,
                                   kSequential},
                      GradientCase{"RedToGreen64x2000Quality50Sequential", 64, 2000, kRed, kGreen, 50, true,
                                   kSequential},
                      GradientCase{"GreyToWhite64x2000Quality50Sequential", 64, 2000, kGrey, kWhite, 50, true,
                                   kSequential}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the reader leans: an arithmetic scan cut and closed with an end marker is itself a valid
// coding of what its zeros decode to, so no reader can tell it from a true picture by its data
// alone. Over one scan the reader takes a rest that decodes to one flat colour as a flat end of
// the picture, and this gradient cut at 60 % reads as whole, its lower part one colour (the README
// says so); at quality 50 its zeros decode to nothing else.
TEST(ArithmeticLeanTest, AGradientCutWhereItsRestDecodesFlatReadsAsWhole) {
    constexpr int kWidth = 1024, kHeight = 768;
    const Bytes file = firstPercentWithEndMarker(arithmeticGradient(kWidth, kHeight, 50), 60);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    const Rgba flat = pixelOf(bitmap, 0, kHeight - 1);
    for (int y = kHeight * 2 / 3; y < kHeight; y += 16)
        for (int x = 0; x < kWidth; x += 64)
            ASSERT_EQ(pixelOf(bitmap, x, y), flat) << x << ", " << y;
    EXPECT_GT(flat.r, 60); // the true picture's last row is blue
}

TEST(ImageDecoderTest, ChoosesBySignatureOnly) {
    const Bytes png = drawing_test::makePng({PNG_COLOR_TYPE_RGB, 8, false, false}, 4, 4);
    EXPECT_EQ(Toolkit::ImageDecoder::detect(png), Toolkit::ImageDecoder::Format::Png);
    const Bytes text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    EXPECT_EQ(Toolkit::ImageDecoder::detect(text), Toolkit::ImageDecoder::Format::Unknown);
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(bitmap.pixels(), nullptr);
    const Bytes riffNotWebp{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(Toolkit::ImageDecoder::detect(riffNotWebp), Toolkit::ImageDecoder::Format::Unknown);
}

TEST(ImageDecoderTest, RefusesDecompressionBombsBeforeAllocating) {
    // 30000 x 30000 pixels would need 3.6 GB; the file is 57 bytes.
    const Bytes bomb = drawing_test::pngClaimingSize(30000, 30000);
    const auto header = Toolkit::ImageDecoder::readHeader(bomb);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 30000);
    EXPECT_FALSE(header->fitsPixelCap());
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(bomb.data(), static_cast<int>(bomb.size())));
    EXPECT_EQ(bitmap.pixels(), nullptr);
    std::vector<std::uint8_t> buffer;
    EXPECT_FALSE(Toolkit::ImageDecoder::decodeToBuffer(bomb, buffer));
    EXPECT_TRUE(buffer.empty());
    // Just inside the cap the header is accepted.
    EXPECT_TRUE((Toolkit::ImageHeader{2048, 2048, true}.fitsPixelCap()));
    EXPECT_FALSE((Toolkit::ImageHeader{2048, 2049, true}.fitsPixelCap()));
    EXPECT_FALSE((Toolkit::ImageHeader{0, 10, true}.fitsPixelCap()));
}

} // namespace image_decoder_test
