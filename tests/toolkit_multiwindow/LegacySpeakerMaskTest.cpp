#include "toolkit_multiwindow/LegacySpeakerMask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace legacy_speaker_mask_test {

namespace {

using Toolkit::LegacySpeakerMask;
using Toolkit::SpeakerLayoutMask;
namespace Speaker = Toolkit::Speaker;

constexpr SpeakerLayoutMask bit(int b) {
    return SpeakerLayoutMask{1} << b;
}
constexpr LegacySpeakerMask legacyBit(int b) {
    return LegacySpeakerMask{1} << b;
}

// Every speaker of the model that has a legacy bit: bits 0 to 22 and first-order Ambisonics.
constexpr SpeakerLayoutMask kLegacyRepresentable =
    (bit(23) - 1) | Speaker::ACN0 | Speaker::ACN1 | Speaker::ACN2 | Speaker::ACN3;

TEST(LegacySpeaker, EveryLegacyBitToItsSpeaker) {
    const SpeakerLayoutMask expected[32] = {
        Speaker::L,
        Speaker::R,
        Speaker::C,
        Speaker::LFE,
        Speaker::LS,
        Speaker::RS,
        Speaker::LC,
        Speaker::RC,
        Speaker::S,
        Speaker::SL,
        Speaker::SR,
        Speaker::TC,
        Speaker::TFL,
        Speaker::TFC,
        Speaker::TFR,
        Speaker::TRL,
        Speaker::TRC,
        Speaker::TRR,
        Speaker::LFE2,
        Speaker::ACN0,
        Speaker::ACN2,
        Speaker::ACN1,
        Speaker::ACN3, // the legacy order swaps ACN1 and ACN2
        Speaker::TSL,
        Speaker::TSR,
        Speaker::LCS,
        Speaker::RCS,
        0,
        0,
        0,
        0,
        0, // bits 27 to 31 are no speakers
    };
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(Toolkit::legacySpeakerToSpeaker(legacyBit(b)), expected[b]) << "legacy bit " << b;
        EXPECT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(legacyBit(b)), expected[b]) << "legacy bit " << b;
        if (expected[b] != 0) {
            EXPECT_EQ(Toolkit::speakerToLegacySpeaker(expected[b]), legacyBit(b)) << "legacy bit " << b;
        }
    }
}

TEST(LegacySpeaker, ValuesWithoutCounterpartGiveZero) {
    for (LegacySpeakerMask value : {0u, 3u, 0x80001u, 0xFFFFFFFFu, legacyBit(27), legacyBit(31)})
        EXPECT_EQ(Toolkit::legacySpeakerToSpeaker(value), 0u) << "legacy 0x" << std::hex << value;
    for (SpeakerLayoutMask value :
         {SpeakerLayoutMask{0}, SpeakerLayoutMask{3}, Speaker::BFL, Speaker::PR, Speaker::ACN4, Speaker::RW,
          bit(51), bit(63), Speaker::ACN0 | Speaker::ACN1})
        EXPECT_EQ(Toolkit::speakerToLegacySpeaker(value), 0u) << "mask 0x" << std::hex << value;
}

struct MaskCase {
    const char* name;
    SpeakerLayoutMask mask;
    LegacySpeakerMask legacy;    // the mask in legacy form
    SpeakerLayoutMask roundTrip; // and back again
};

void PrintTo(const MaskCase& c, std::ostream* out) {
    *out << c.name;
}

class LegacyMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(LegacyMaskTest, ConvertsBitByBit) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(Toolkit::speakerLayoutToLegacySpeakerMask(c.mask), c.legacy);
    EXPECT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(c.legacy), c.roundTrip);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LegacyMaskTest,
    testing::Values(MaskCase{"Empty", 0, 0, 0}, MaskCase{"Stereo", 0x3, 0x3, 0x3},
                    MaskCase{"Mono", 0x4, 0x4, 0x4}, MaskCase{"Surround51", 0x3F, 0x3F, 0x3F},
                    MaskCase{"Surround712", 0x18063F, 0x180063F, 0x18063F},
                    MaskCase{"Back71", 0x60003F, 0x600003F, 0x60003F},
                    // The bottom speakers of 22.2 have no legacy bit and are lost.
                    MaskCase{"TwentyTwoTwo", 0x39FFFFF, 0x187FFFF, 0x1FFFFF},
                    MaskCase{"Ambisonics1", 0x1E00000000, 0x780000, 0x1E00000000},
                    // Only the first order survives.
                    MaskCase{"Ambisonics3", 0x1FFFE00000000, 0x780000, 0x1E00000000},
                    // LW and RW have none either.
                    MaskCase{"Surround914", 0x600000002D63F, 0x2D63F, 0x2D63F},
                    MaskCase{"NoLegacySpeakersAtAll", 0x1FF800000 | bit(37) | bit(49) | bit(50), 0, 0},
                    // Bits beyond the model are not looked at.
                    MaskCase{"StereoWithStrayBits", 0x3 | bit(51) | bit(63), 0x3, 0x3}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST(LegacyMask, LegacyBitsAbove26AreIgnored) {
    EXPECT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(0x3 | 0xF8000000u), 0x3u);
    EXPECT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(0xFFFFFFFFu), kLegacyRepresentable);
}

TEST(LegacyMask, RoundTripKeepsExactlyTheRepresentableSpeakers) {
    // A fixed pseudo-random walk over the whole 64-bit range.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const SpeakerLayoutMask mask = state;
        const LegacySpeakerMask legacy = Toolkit::speakerLayoutToLegacySpeakerMask(mask);
        ASSERT_EQ(legacy >> 27, 0u) << "mask 0x" << std::hex << mask;
        ASSERT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(legacy), mask & kLegacyRepresentable)
            << "mask 0x" << std::hex << mask;
        ASSERT_EQ(
            Toolkit::speakerLayoutToLegacySpeakerMask(Toolkit::legacySpeakerMaskToSpeakerLayout(legacy)),
            legacy)
            << "mask 0x" << std::hex << mask;
    }
}

} // namespace

} // namespace legacy_speaker_mask_test
