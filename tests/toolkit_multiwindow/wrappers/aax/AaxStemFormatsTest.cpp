#include "toolkit_multiwindow/wrappers/aax/AaxStemFormats.h"
#include "platform/aax/AAX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace aax_stem_formats_test {

using namespace halvo::aax;
using namespace Toolkit::Speaker;

struct Row {
    std::uint32_t stem;
    std::uint64_t mask;
    std::vector<std::int32_t> map;
};

std::vector<std::int32_t> identity(int n) {
    std::vector<std::int32_t> map(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        map[static_cast<std::size_t>(i)] = i;
    return map;
}

constexpr std::uint64_t k50 = L | R | C | LS | RS;
constexpr std::uint64_t k70 = k50 | SL | SR;
constexpr std::uint64_t kTop = TFL | TFR | TRL | TRR;

// The table hosts and plug-ins agree on, written out row by row.
const std::vector<Row> kRows = {
    {0x1, C, {0}},
    {0x10002, L | R, {0, 1}},
    {0x20003, L | R | C, {0, 2, 1}},
    {0x30004, L | R | C | S, {0, 2, 1, 3}},
    {0x40004, L | R | LS | RS, {0, 1, 2, 3}},
    {0x50005, k50, {0, 2, 1, 3, 4}},
    {0x60006, k50 | LFE, {0, 2, 1, 5, 3, 4}},
    {0x70006, k50 | S, {0, 2, 1, 3, 5, 4}},
    {0x80007, k50 | LFE | S, {0, 2, 1, 6, 3, 5, 4}},
    {0x90007, k50 | LC | RC, {0, 4, 2, 5, 6, 1, 3}},
    {0xA0008, k50 | LFE | LC | RC, {0, 4, 2, 7, 5, 6, 1, 3}},
    {0xB0007, k70, {0, 2, 1, 5, 6, 3, 4}},
    {0xC0008, k70 | LFE, {0, 2, 1, 7, 5, 6, 3, 4}},
    {0xD000A, k70 | LFE | TSL | TSR, {0, 2, 1, 7, 5, 6, 3, 4, 8, 9}},
    {0xE0004, ACN0 | ACN1 | ACN2 | ACN3, identity(4)},
    {0x120009, ACN0 | ACN1 | ACN2 | ACN3 | ACN4 | ACN5 | ACN6 | ACN7 | ACN8, identity(9)},
    {0x130010,
     ACN0 | ACN1 | ACN2 | ACN3 | ACN4 | ACN5 | ACN6 | ACN7 | ACN8 | ACN9 | ACN10 | ACN11 | ACN12 | ACN13 |
         ACN14 | ACN15,
     identity(16)},
    {0x140009, k70 | TSL | TSR, {0, 2, 1, 5, 6, 3, 4, 7, 8}},
    {0x150007, k50 | TSL | TSR, {0, 2, 1, 3, 4, 5, 6}},
    {0x160008, k50 | LFE | TSL | TSR, {0, 2, 1, 5, 3, 4, 6, 7}},
    {0x170009, k50 | kTop, {0, 2, 1, 3, 4, 5, 6, 7, 8}},
    {0x18000A, k50 | LFE | kTop, {0, 2, 1, 5, 3, 4, 6, 7, 8, 9}},
    {0x19000B, k70 | kTop, {0, 2, 1, 5, 6, 3, 4, 7, 8, 9, 10}},
    {0x1A000C, k70 | LFE | kTop, {0, 2, 1, 7, 5, 6, 3, 4, 8, 9, 10, 11}},
    {0x1B000D, k70 | kTop | LW | RW, {0, 2, 1, 7, 8, 5, 6, 9, 10, 11, 12, 3, 4}},
    {0x1C000E, k70 | LFE | kTop | LW | RW, {0, 2, 1, 9, 7, 8, 5, 6, 10, 11, 12, 13, 3, 4}},
    {0x1D000F, k70 | kTop | TSL | TSR | LW | RW, {0, 2, 1, 7, 8, 5, 6, 9, 10, 13, 14, 11, 12, 3, 4}},
    {0x1E0010,
     k70 | LFE | kTop | TSL | TSR | LW | RW,
     {0, 2, 1, 9, 7, 8, 5, 6, 10, 11, 14, 15, 12, 13, 3, 4}},
    {0x23000D, k70 | kTop | TSL | TSR, {0, 2, 1, 5, 6, 3, 4, 7, 8, 11, 12, 9, 10}},
    {0x24000E, k70 | LFE | kTop | TSL | TSR, {0, 2, 1, 7, 5, 6, 3, 4, 8, 9, 12, 13, 10, 11}},
};

TEST(AaxStemFormats, EveryRowConvertsBothWaysWithItsChannelMap) {
    ASSERT_EQ(kRows.size(), 30u);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.stem);
        EXPECT_EQ(aaxStemFormatToSpeakerLayout(row.stem), row.mask);
        EXPECT_EQ(speakerLayoutToAaxStemFormat(row.mask), row.stem);
        const auto channels = static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(row.stem));
        EXPECT_EQ(std::popcount(row.mask), channels);
        ASSERT_EQ(row.map.size(), static_cast<std::size_t>(channels));
        std::int32_t map[kChannelMapSize];
        aaxChannelOrderMap(map, row.stem);
        for (int i = 0; i < kChannelMapSize; ++i)
            EXPECT_EQ(map[i], i < channels ? row.map[static_cast<std::size_t>(i)] : i) << "entry " << i;
        // Every host channel is used exactly once.
        std::vector<std::int32_t> sorted(map, map + channels);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, identity(channels));
    }
}

TEST(AaxStemFormats, NoneAndUnknownValues) {
    EXPECT_EQ(static_cast<std::uint32_t>(AAX_eStemFormat_None), 0xFF9C0000u);
    EXPECT_EQ(aaxStemFormatToSpeakerLayout(AAX_eStemFormat_None), 0u);
    EXPECT_EQ(aaxStemFormatToSpeakerLayout(0), 0u);
    EXPECT_EQ(aaxStemFormatToSpeakerLayout(0x10003), 0u);
    // L, R and LFE have no stem.
    EXPECT_EQ(speakerLayoutToAaxStemFormat(0xB), static_cast<std::uint32_t>(AAX_eStemFormat_None));
    EXPECT_EQ(speakerLayoutToAaxStemFormat(0), static_cast<std::uint32_t>(AAX_eStemFormat_None));
    std::int32_t map[kChannelMapSize];
    for (const std::uint32_t stem : {static_cast<std::uint32_t>(AAX_eStemFormat_None), 0u, 0x10003u}) {
        std::fill(map, map + kChannelMapSize, -7);
        aaxChannelOrderMap(map, stem);
        for (int i = 0; i < kChannelMapSize; ++i)
            EXPECT_EQ(map[i], i);
    }
}

TEST(AaxStemFormats, FiveOneWritesTheLfeToTheSixthHostChannel) {
    EXPECT_EQ(aaxStemFormatToSpeakerLayout(AAX_eStemFormat_5_1), 0x3Fu);
    std::int32_t map[kChannelMapSize];
    aaxChannelOrderMap(map, AAX_eStemFormat_5_1);
    EXPECT_EQ(map[3], 5);
}

TEST(AaxStemFormats, ListOrder) {
    const std::vector<std::uint32_t> expected = {
        0xFF9C0000, 0x1,      0x10002,  0x20003,  0x30004,  0x40004,  0x50005,  0x60006,  0x70006,  0x80007,
        0x90007,    0xA0008,  0xB0007,  0xC0008,  0x140009, 0xD000A,  0x150007, 0x160008, 0x170009, 0x18000A,
        0x19000B,   0x1A000C, 0x23000D, 0x24000E, 0x1B000D, 0x1C000E, 0x1D000F, 0x1E0010, 0xE0004,  0x120009,
        0x130010,   0,        0,        0,        0,        0,        0,        0};
    const auto& list = aaxStemFormatList();
    EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.end()), expected);
}

} // namespace aax_stem_formats_test
