#include "toolkit_multiwindow/LegacySpeakerMask.h"

#include <array>
#include <bit>

namespace Toolkit {
namespace {

// Speaker bit index of each legacy bit. The first-order Ambisonics pair 1/2 is swapped in the
// legacy order.
constexpr std::array<int, kNumLegacySpeakers> kSpeakerOfLegacyBit{
    0,  1,  2,  3,  4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, // same bits
    33, 35, 34, 36,                                                       // ACN0 ACN2 ACN1 ACN3
    19, 20, 21, 22,                                                       // TSL TSR LCS RCS
};

constexpr std::array<int, kNumSpeakers> makeLegacyBitOfSpeaker() {
    std::array<int, kNumSpeakers> legacyBits{};
    legacyBits.fill(-1);
    for (int legacy = 0; legacy < kNumLegacySpeakers; ++legacy)
        legacyBits[static_cast<std::size_t>(kSpeakerOfLegacyBit[static_cast<std::size_t>(legacy)])] = legacy;
    return legacyBits;
}

constexpr std::array<int, kNumSpeakers> kLegacyBitOfSpeaker = makeLegacyBitOfSpeaker();

} // namespace

LegacySpeakerMask speakerToLegacySpeaker(SpeakerLayoutMask speaker) noexcept {
    const std::int32_t index = speakerToIndex(speaker);
    if (index < 0)
        return 0;
    const int legacy = kLegacyBitOfSpeaker[static_cast<std::size_t>(index)];
    return legacy < 0 ? 0 : LegacySpeakerMask{1} << legacy;
}

SpeakerLayoutMask legacySpeakerToSpeaker(LegacySpeakerMask legacySpeaker) noexcept {
    if (!std::has_single_bit(legacySpeaker))
        return 0;
    const int legacy = std::countr_zero(legacySpeaker);
    if (legacy >= kNumLegacySpeakers)
        return 0;
    return SpeakerLayoutMask{1} << kSpeakerOfLegacyBit[static_cast<std::size_t>(legacy)];
}

SpeakerLayoutMask legacySpeakerMaskToSpeakerLayout(LegacySpeakerMask legacyMask) noexcept {
    SpeakerLayoutMask mask = 0;
    for (int legacy = 0; legacy < kNumLegacySpeakers; ++legacy) {
        const LegacySpeakerMask bit = LegacySpeakerMask{1} << legacy;
        if ((legacyMask & bit) != 0)
            mask |= legacySpeakerToSpeaker(bit);
    }
    return mask;
}

LegacySpeakerMask speakerLayoutToLegacySpeakerMask(SpeakerLayoutMask mask) noexcept {
    LegacySpeakerMask legacyMask = 0;
    for (int b = 0; b < kNumSpeakers; ++b) {
        const SpeakerLayoutMask bit = SpeakerLayoutMask{1} << b;
        if ((mask & bit) != 0)
            legacyMask |= speakerToLegacySpeaker(bit);
    }
    return legacyMask;
}

} // namespace Toolkit
