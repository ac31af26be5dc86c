#include "toolkit_multiwindow/wrappers/aax/AaxStemFormats.h"

#include "platform/aax/AAX.h"

#include <algorithm>

namespace halvo::aax {

namespace {

using namespace Toolkit::Speaker;

struct StemRow {
    std::uint32_t stem;
    Toolkit::SpeakerLayoutMask mask;
    std::array<std::int8_t, kChannelMapSize> map; // plug-in channel -> host channel
};

constexpr std::array<std::int8_t, kChannelMapSize> kIdentity{0, 1, 2,  3,  4,  5,  6,  7,
                                                             8, 9, 10, 11, 12, 13, 14, 15};

constexpr Toolkit::SpeakerLayoutMask kFiveZero = L | R | C | LS | RS;
constexpr Toolkit::SpeakerLayoutMask kSevenZero = kFiveZero | SL | SR;
constexpr Toolkit::SpeakerLayoutMask kTopFour = TFL | TFR | TRL | TRR;
constexpr Toolkit::SpeakerLayoutMask kAmbisonics3 = ACN0 | ACN1 | ACN2 | ACN3 | ACN4 | ACN5 | ACN6 | ACN7 |
                                                    ACN8 | ACN9 | ACN10 | ACN11 | ACN12 | ACN13 | ACN14 |
                                                    ACN15;
constexpr Toolkit::SpeakerLayoutMask kAmbisonics2 =
    ACN0 | ACN1 | ACN2 | ACN3 | ACN4 | ACN5 | ACN6 | ACN7 | ACN8;
constexpr Toolkit::SpeakerLayoutMask kAmbisonics1 = ACN0 | ACN1 | ACN2 | ACN3;

constexpr std::array<StemRow, 30> kRows{{
    {AAX_eStemFormat_Mono, C, {0}},
    {AAX_eStemFormat_Stereo, L | R, {0, 1}},
    {AAX_eStemFormat_LCR, L | R | C, {0, 2, 1}},
    {AAX_eStemFormat_LCRS, L | R | C | S, {0, 2, 1, 3}},
    {AAX_eStemFormat_Quad, L | R | LS | RS, {0, 1, 2, 3}},
    {AAX_eStemFormat_5_0, kFiveZero, {0, 2, 1, 3, 4}},
    {AAX_eStemFormat_5_1, kFiveZero | LFE, {0, 2, 1, 5, 3, 4}},
    {AAX_eStemFormat_6_0, kFiveZero | S, {0, 2, 1, 3, 5, 4}},
    {AAX_eStemFormat_6_1, kFiveZero | LFE | S, {0, 2, 1, 6, 3, 5, 4}},
    {AAX_eStemFormat_7_0_SDDS, kFiveZero | LC | RC, {0, 4, 2, 5, 6, 1, 3}},
    {AAX_eStemFormat_7_1_SDDS, kFiveZero | LFE | LC | RC, {0, 4, 2, 7, 5, 6, 1, 3}},
    {AAX_eStemFormat_7_0_DTS, kSevenZero, {0, 2, 1, 5, 6, 3, 4}},
    {AAX_eStemFormat_7_1_DTS, kSevenZero | LFE, {0, 2, 1, 7, 5, 6, 3, 4}},
    {AAX_eStemFormat_7_1_2, kSevenZero | LFE | TSL | TSR, {0, 2, 1, 7, 5, 6, 3, 4, 8, 9}},
    {AAX_eStemFormat_Ambi_1_ACN, kAmbisonics1, kIdentity},
    {AAX_eStemFormat_Ambi_2_ACN, kAmbisonics2, kIdentity},
    {AAX_eStemFormat_Ambi_3_ACN, kAmbisonics3, kIdentity},
    {AAX_eStemFormat_7_0_2, kSevenZero | TSL | TSR, {0, 2, 1, 5, 6, 3, 4, 7, 8}},
    {AAX_eStemFormat_5_0_2, kFiveZero | TSL | TSR, {0, 2, 1, 3, 4, 5, 6}},
    {AAX_eStemFormat_5_1_2, kFiveZero | LFE | TSL | TSR, {0, 2, 1, 5, 3, 4, 6, 7}},
    {AAX_eStemFormat_5_0_4, kFiveZero | kTopFour, {0, 2, 1, 3, 4, 5, 6, 7, 8}},
    {AAX_eStemFormat_5_1_4, kFiveZero | LFE | kTopFour, {0, 2, 1, 5, 3, 4, 6, 7, 8, 9}},
    {AAX_eStemFormat_7_0_4, kSevenZero | kTopFour, {0, 2, 1, 5, 6, 3, 4, 7, 8, 9, 10}},
    {AAX_eStemFormat_7_1_4, kSevenZero | LFE | kTopFour, {0, 2, 1, 7, 5, 6, 3, 4, 8, 9, 10, 11}},
    {AAX_eStemFormat_9_0_4, kSevenZero | kTopFour | LW | RW, {0, 2, 1, 7, 8, 5, 6, 9, 10, 11, 12, 3, 4}},
    {AAX_eStemFormat_9_1_4,
     kSevenZero | LFE | kTopFour | LW | RW,
     {0, 2, 1, 9, 7, 8, 5, 6, 10, 11, 12, 13, 3, 4}},
    {AAX_eStemFormat_9_0_6,
     kSevenZero | kTopFour | TSL | TSR | LW | RW,
     {0, 2, 1, 7, 8, 5, 6, 9, 10, 13, 14, 11, 12, 3, 4}},
    {AAX_eStemFormat_9_1_6,
     kSevenZero | LFE | kTopFour | TSL | TSR | LW | RW,
     {0, 2, 1, 9, 7, 8, 5, 6, 10, 11, 14, 15, 12, 13, 3, 4}},
    {AAX_eStemFormat_7_0_6, kSevenZero | kTopFour | TSL | TSR, {0, 2, 1, 5, 6, 3, 4, 7, 8, 11, 12, 9, 10}},
    {AAX_eStemFormat_7_1_6,
     kSevenZero | LFE | kTopFour | TSL | TSR,
     {0, 2, 1, 7, 5, 6, 3, 4, 8, 9, 12, 13, 10, 11}},
}};

constexpr std::array<std::uint32_t, kStemFormatListSize> kStemFormatList{
    AAX_eStemFormat_None,
    AAX_eStemFormat_Mono,
    AAX_eStemFormat_Stereo,
    AAX_eStemFormat_LCR,
    AAX_eStemFormat_LCRS,
    AAX_eStemFormat_Quad,
    AAX_eStemFormat_5_0,
    AAX_eStemFormat_5_1,
    AAX_eStemFormat_6_0,
    AAX_eStemFormat_6_1,
    AAX_eStemFormat_7_0_SDDS,
    AAX_eStemFormat_7_1_SDDS,
    AAX_eStemFormat_7_0_DTS,
    AAX_eStemFormat_7_1_DTS,
    AAX_eStemFormat_7_0_2,
    AAX_eStemFormat_7_1_2,
    AAX_eStemFormat_5_0_2,
    AAX_eStemFormat_5_1_2,
    AAX_eStemFormat_5_0_4,
    AAX_eStemFormat_5_1_4,
    AAX_eStemFormat_7_0_4,
    AAX_eStemFormat_7_1_4,
    AAX_eStemFormat_7_0_6,
    AAX_eStemFormat_7_1_6,
    AAX_eStemFormat_9_0_4,
    AAX_eStemFormat_9_1_4,
    AAX_eStemFormat_9_0_6,
    AAX_eStemFormat_9_1_6,
    AAX_eStemFormat_Ambi_1_ACN,
    AAX_eStemFormat_Ambi_2_ACN,
    AAX_eStemFormat_Ambi_3_ACN,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
};

const StemRow* findStem(std::uint32_t stemFormat) noexcept {
    const auto found =
        std::find_if(kRows.begin(), kRows.end(), [&](const StemRow& row) { return row.stem == stemFormat; });
    return found != kRows.end() ? &*found : nullptr;
}

} // namespace

Toolkit::SpeakerLayoutMask aaxStemFormatToSpeakerLayout(std::uint32_t stemFormat) noexcept {
    const StemRow* row = findStem(stemFormat);
    return row != nullptr ? row->mask : 0;
}

std::uint32_t speakerLayoutToAaxStemFormat(Toolkit::SpeakerLayoutMask mask) noexcept {
    const auto found =
        std::find_if(kRows.begin(), kRows.end(), [&](const StemRow& row) { return row.mask == mask; });
    return found != kRows.end() ? found->stem : static_cast<std::uint32_t>(AAX_eStemFormat_None);
}

void aaxChannelOrderMap(std::int32_t* map, std::uint32_t stemFormat) noexcept {
    if (map == nullptr)
        return;
    for (int i = 0; i < kChannelMapSize; ++i)
        map[i] = i;
    if (const StemRow* row = findStem(stemFormat)) {
        const auto count = std::min<std::uint32_t>(AAX_STEM_FORMAT_CHANNEL_COUNT(row->stem), kChannelMapSize);
        for (std::uint32_t i = 0; i < count; ++i)
            map[i] = row->map[i];
    }
}

const std::array<std::uint32_t, kStemFormatListSize>& aaxStemFormatList() noexcept {
    return kStemFormatList;
}

} // namespace halvo::aax
