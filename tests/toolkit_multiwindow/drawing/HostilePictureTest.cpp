// Pictures that claim far more than they hold. Each reader allocates at most decoderMemoryBound for
// the file, counted here by the allocation counter (libpng's memory comes through operator new),
// and refuses the file at once. The PNG files are kept as they were found: 85 bytes whose text or
// palette chunk before the image data claims 2^31 - 1 bytes.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/ImageDecoder.h"
#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include "TestPictures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(DecoderBoundTest, GrowsWithTheFileAndThePictureUpToTheCap) {
    using Toolkit::decoderMemoryBound;
    EXPECT_EQ(decoderMemoryBound(0, 0), Toolkit::kDecoderFixedBytes);
    EXPECT_EQ(decoderMemoryBound(100, 400), Toolkit::kDecoderFixedBytes + 200 + 800);
    const auto cap = static_cast<std::size_t>(Toolkit::kMaxPixelBytes);
    EXPECT_EQ(decoderMemoryBound(SIZE_MAX, INT64_MAX), Toolkit::kDecoderFixedBytes + 4 * cap);
    EXPECT_EQ(decoderMemoryBound(10, -5), Toolkit::kDecoderFixedBytes + 20);
}

} // namespace hostile_picture_test
