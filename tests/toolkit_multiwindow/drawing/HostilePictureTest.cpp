// Pictures that claim far more than they hold. Each reader allocates at most decoderMemoryBound for
// the file, counted here by the allocation counter (libpng's memory comes through operator new),
// and refuses the file at once. The PNG files are kept as they were found: 85 bytes whose text or
// palette chunk before the image data claims 2^31 - 1 bytes. So is a cut arithmetic-coded JPEG.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/ImageDecoder.h"
#include "toolkit_multiwindow/drawing/ImageHeader.h"
#include "toolkit_multiwindow/drawing/JpegCodec.h"

#include "TestPictures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostile_picture_test {

using drawing_test::Bytes;
using halvo::test::AllocationCounter;

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(HALVO_HOSTILE_PICTURE_DIR) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostilePngTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostilePngTest, IsRefusedWithinTheDecoderBound) {
    const Bytes file = readFixture(GetParam());
    ASSERT_EQ(file.size(), 85u);
    const std::size_t bound = Toolkit::decoderMemoryBound(file.size(), 4);
    {
        AllocationCounter counter;
        EXPECT_FALSE(Toolkit::ImageDecoder::readHeader(file).has_value());
        if (AllocationCounter::kCounting) {
            EXPECT_GT(counter.allocations(), 0u); // libpng's memory is counted at all
            EXPECT_LE(counter.peakBytes(), bound);
        }
    }
    {
        AllocationCounter counter;
        std::vector<std::uint8_t> pixels;
        EXPECT_FALSE(Toolkit::ImageDecoder::decodeToBuffer(file, pixels));
        // The pixel memory of a 1 x 1 picture is the caller's; libpng's own stays in the bound.
        std::uint8_t one[4] = {};
        EXPECT_FALSE(Toolkit::ImageDecoder::decode(file, one, 4));
        if (AllocationCounter::kCounting) {
            EXPECT_LE(counter.peakBytes(), bound);
        }
    }
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
}

INSTANTIATE_TEST_SUITE_P(ChunksBeforeTheImage, HostilePngTest,
                         ::testing::Values("claims-2gb-tEXt.png", "claims-2gb-zTXt.png",
                                           "claims-2gb-iTXt.png", "claims-2gb-sPLT.png"),
                         [](const auto& info) { return std::string(info.param).substr(11, 4); });

// 183 bytes as found: a 16 x 16 grey arithmetic-coded picture cut inside its data and closed with
// an end marker. libjpeg reads zeros for the rest and warns of nothing; its second block row came
// out as stripes.
TEST(HostileJpegTest, ACutArithmeticPictureIsIncomplete) {
    const Bytes file = readFixture("arithmetic-cut-16x16.jpg");
    ASSERT_EQ(file.size(), 183u);
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    ASSERT_NE(bitmap.pixels(), nullptr) << "the header was readable, so the memory stays";
    EXPECT_EQ(bitmap.pixelWidth(), 16);
    std::vector<std::uint8_t> pixels;
    EXPECT_FALSE(Toolkit::ImageDecoder::decodeToBuffer(file, pixels));
}

// Arithmetic decoding costs about ten times Huffman's per byte, so a file of that coding past its
// bound is refused before anything is allocated; the bound counts the whole file, here a small
// picture followed by zeros up to it. A Huffman file of the same length reads.
TEST(HostileJpegTest, AnArithmeticFilePastItsBoundIsRefusedBeforeAllocating) {
    struct Case {
        drawing_test::JpegKind kind;
        std::size_t length;
        bool read;
    };
    constexpr std::size_t kBound = Toolkit::JpegCodec::kMaxArithmeticFileBytes;
    for (const Case& c : {Case{drawing_test::JpegKind::ArithmeticSequential, kBound, true},
                          Case{drawing_test::JpegKind::ArithmeticSequential, kBound + 1, false},
                          Case{drawing_test::JpegKind::ArithmeticProgressive, kBound + 1, false},
                          Case{drawing_test::JpegKind::Baseline, kBound + 1, true}}) {
        Bytes file = drawing_test::makeJpeg(c.kind, 32, 32);
        file.resize(c.length, 0);
        EXPECT_EQ(Toolkit::ImageDecoder::readHeader(file).has_value(), c.read) << c.length;
        Toolkit::Bitmap bitmap;
        EXPECT_EQ(bitmap.initFromData(file.data(), static_cast<int>(file.size())), c.read) << c.length;
        EXPECT_EQ(bitmap.pixels() != nullptr, c.read);
    }
}

// The PNG chunk checksum (CRC-32, reflected polynomial 0xEDB88320), bit by bit.
std::uint32_t chunkCrc(const Bytes& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// A chunk with a correct length and CRC.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const std::uint32_t crc = chunkCrc(body);
    out.insert(out.end(), body.begin(), body.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

TEST(HostilePngTest, WellFormedSkippedChunksStillReadEveryPixel) {
    constexpr int kWidth = 9, kHeight = 5;
    const drawing_test::PngPicture picture{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    Bytes file = drawing_test::makePng(picture, kWidth, kHeight);
    ASSERT_GT(file.size(), 33u);
    // After the signature and the header chunk: a text, a compressed text, a palette suggestion.
    Bytes extra = chunk("tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    const Bytes suggested = chunk("sPLT", Bytes{'p', 0, 8, 1, 2, 3, 4, 0, 1});
    extra.insert(extra.end(), suggested.begin(), suggested.end());
    file.insert(file.begin() + 33, extra.begin(), extra.end());

    const auto header = Toolkit::ImageDecoder::readHeader(file);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, kWidth);
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(Toolkit::ImageDecoder::decodeToBuffer(file, pixels));
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto* p = &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)];
            if (!(drawing_test::Rgba{p[0], p[1], p[2], p[3]} ==
                  drawing_test::expectedPngPixel(picture, x, y)))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// A known chunk whose data libpng reads whole before it looks at it (the calibration chunk),
// claiming what the chunk limit allows but the budget no longer holds once libpng's own tables
// are in it: the header read is refused its memory instead of taking it.
TEST(HostilePngTest, AChunkPastTheRemainingBudgetIsNotAllocated) {
    Bytes file = drawing_test::pngClaimingSize(4, 4);
    file.resize(33); // the signature and the header chunk
    const std::size_t bound = Toolkit::decoderMemoryBound(file.size() + 12, 0);
    const auto claim = static_cast<std::uint32_t>(bound - 64);
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<std::uint8_t>(claim >> shift));
    file.insert(file.end(), {'p', 'C', 'A', 'L', 'x', 0, 0, 0});
    ASSERT_EQ(Toolkit::decoderMemoryBound(file.size(), 0), bound);

    AllocationCounter counter;
    Toolkit::Bitmap bitmap;
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    if (AllocationCounter::kCounting) {
        EXPECT_LT(counter.peakBytes(), bound / 8);
    }
}

// Pictures past what the editor can show are refused before their pixels are allocated, or, for
// a JPEG, decoded scaled down; only the first frame of an animation is decoded.
struct OversizedCase {
    const char* name;
    Bytes (*make)();
    int decodedWidth; // 0: refused
    int decodedHeight;
};

class OversizedPictureTest : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(OversizedPictureTest, CostsAtMostItsDecodedPixels) {
    const OversizedCase& c = GetParam();
    const Bytes file = c.make();
    AllocationCounter counter;
    Toolkit::Bitmap bitmap;
    // Each file is cut short of its claim, so none is complete.
    EXPECT_FALSE(bitmap.initFromData(file.data(), static_cast<int>(file.size()), 2.0f));
    const std::size_t pixels = std::size_t(c.decodedWidth) * std::size_t(c.decodedHeight) * 4;
    if (c.decodedWidth == 0) {
        EXPECT_EQ(bitmap.pixels(), nullptr);
    } else {
        ASSERT_NE(bitmap.pixels(), nullptr);
        EXPECT_EQ(bitmap.pixelWidth(), c.decodedWidth);
        EXPECT_EQ(bitmap.pixelHeight(), c.decodedHeight);
    }
    if (AllocationCounter::kCounting) {
        EXPECT_LE(counter.peakBytes(), pixels + Toolkit::decoderMemoryBound(file.size(), 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClaimedSizes, OversizedPictureTest,
    ::testing::Values(
        OversizedCase{"ProgressiveJpegOf8000Square",
                      [] {
                          return drawing_test::jpegClaimingSize(
                              drawing_test::makeJpeg(drawing_test::JpegKind::Progressive, 16, 16), 8000,
                              8000);
                      },
                      0, 0},
        OversizedCase{"BaselineJpegOf8000SquareAtAQuarter",
                      [] {
                          return drawing_test::jpegClaimingSize(
                              drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 16, 16), 8000, 8000);
                      },
                      2000, 2000},
        OversizedCase{"BaselineJpegOf9000Square",
                      [] {
                          return drawing_test::jpegClaimingSize(
                              drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 16, 16), 9000, 9000);
                      },
                      0, 0},
        OversizedCase{"AnimatedWebpOn8192SquareCanvas",
                      [] {
                          Bytes file = drawing_test::makeAnimatedWebpOnCanvas(8192, 8192, 2, 2, 0, 0);
                          return Bytes(file.begin(), file.end() - 8);
                      },
                      0, 0},
        OversizedCase{"PngOf2049Square", [] { return drawing_test::pngClaimingSize(2049, 2048); }, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OversizedPictureTest, AJpegPastTheCapIsDecodedAtHalfItsSidesKeepingItsLogicalSize) {
    constexpr int kWidth = 4200, kHeight = 1000;
    const Bytes file = drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, kWidth, kHeight);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size()), 2.0f));
    EXPECT_EQ(bitmap.pixelWidth(), kWidth / 2);
    EXPECT_EQ(bitmap.pixelHeight(), kHeight / 2);
    EXPECT_FLOAT_EQ(bitmap.scale(), 1.0f);
    EXPECT_FLOAT_EQ(bitmap.width(), kWidth / 2.0f);
    // Probes against the smooth pattern at the matching source pixel, within the lossy tolerance.
    int wrong = 0;
    for (int y = 0; y < kHeight / 2; y += 37)
        for (int x = 0; x < kWidth / 2; x += 53) {
            const auto* p = static_cast<const std::uint8_t*>(bitmap.pixels()) +
                            std::size_t(y) * std::size_t(bitmap.rowBytes()) + std::size_t(x) * 4;
            const drawing_test::Rgba want = drawing_test::smoothPixel(2 * x, 2 * y, kWidth, kHeight);
            if (std::abs(p[0] - want.r) > 6 || std::abs(p[1] - want.g) > 6 || std::abs(p[2] - want.b) > 6 ||
                p[3] != 255)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(OversizedPictureTest, AnAnimationDecodesItsFirstFrameInPlaceOnAClearCanvas) {
    constexpr int kWidth = 64, kHeight = 48, kFrameWidth = 8, kFrameHeight = 4, kX = 10, kY = 6;
    const Bytes file =
        drawing_test::makeAnimatedWebpOnCanvas(kWidth, kHeight, kFrameWidth, kFrameHeight, kX, kY);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(bitmap.initFromData(file.data(), static_cast<int>(file.size())));
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4, 0xee);
    ASSERT_TRUE(Toolkit::ImageDecoder::decode(file, pixels.data(), std::size_t(kWidth) * 4));
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inFrame = x >= kX && x < kX + kFrameWidth && y >= kY && y < kY + kFrameHeight;
            const drawing_test::Rgba want =
                inFrame ? drawing_test::busyPixel(x - kX, y - kY) : drawing_test::Rgba{0, 0, 0, 0};
            const auto* p = &pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
            if (!(drawing_test::Rgba{p[0], p[1], p[2], p[3]} == want))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DecoderBoundTest, GrowsWithTheFileAndThePictureUpToTheCap) {
    using Toolkit::decoderMemoryBound;
    EXPECT_EQ(decoderMemoryBound(0, 0), Toolkit::kDecoderFixedBytes);
    EXPECT_EQ(decoderMemoryBound(100, 400), Toolkit::kDecoderFixedBytes + 200 + 800);
    const auto cap = static_cast<std::size_t>(Toolkit::kMaxPixelBytes);
    EXPECT_EQ(decoderMemoryBound(SIZE_MAX, INT64_MAX), Toolkit::kDecoderFixedBytes + 4 * cap);
    EXPECT_EQ(decoderMemoryBound(10, -5), Toolkit::kDecoderFixedBytes + 20);
}

} // namespace hostile_picture_test
