#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/LegacySpeakerMask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace speaker_layout_test {

namespace {

using Toolkit::SpeakerLayoutMask;

constexpr SpeakerLayoutMask bit(int b) {
    return SpeakerLayoutMask{1} << b;
}

enum class Side { None, Left, Right };

// The speaker model written out independently of the implementation's table.
struct SpeakerRow {
    int bit;
    const char* shortName;
    const char* longName;
    Side side;
    int mirror;  // bit of the mirror speaker, the own bit when there is none
    float angle; // in a layout that moves no speaker
    int legacy;  // legacy bit, -1 when there is none
};

const SpeakerRow kSpeakerRows[] = {
    {0, "L", "Left", Side::Left, 1, -30.0f, 0},
    {1, "R", "Right", Side::Right, 0, 30.0f, 1},
    {2, "C", "Center", Side::None, 2, 0.0f, 2},
    {3, "LFE", "Low-Frequency Effects", Side::None, 3, 0.0f, 3},
    {4, "LS", "Left Surround", Side::Left, 5, -110.0f, 4},
    {5, "RS", "Right Surround", Side::Right, 4, 110.0f, 5},
    {6, "LC", "Left Center", Side::Left, 7, -22.5f, 6},
    {7, "RC", "Right Center", Side::Right, 6, 22.5f, 7},
    {8, "S", "Surround", Side::None, 8, 180.0f, 8},
    {9, "SL", "Side Left", Side::Left, 10, -90.0f, 9},
    {10, "SR", "Side Right", Side::Right, 9, 90.0f, 10},
    {11, "TC", "Top Center", Side::None, 11, 0.0f, 11},
    {12, "TFL", "Top Front Left", Side::Left, 14, -45.0f, 12},
    {13, "TFC", "Top Front Center", Side::None, 13, 0.0f, 13},
    {14, "TFR", "Top Front Right", Side::Right, 12, 45.0f, 14},
    {15, "TRL", "Top Rear Left", Side::Left, 17, -135.0f, 15},
    {16, "TRC", "Top Rear Center", Side::None, 16, 180.0f, 16},
    {17, "TRR", "Top Rear Right", Side::Right, 15, 135.0f, 17},
    {18, "LFE2", "Low-Frequency Effects 2", Side::None, 18, 0.0f, 18},
    {19, "TSL", "Top Side Left", Side::Left, 20, -90.0f, 23},
    {20, "TSR", "Top Side Right", Side::Right, 19, 90.0f, 24},
    {21, "LCS", "Left Center Surround", Side::Left, 22, -150.0f, 25},
    {22, "RCS", "Right Center Surround", Side::Right, 21, 150.0f, 26},
    {23, "BFL", "Bottom Front Left", Side::Left, 24, -45.0f, -1},
    {24, "BFR", "Bottom Front Right", Side::Right, 23, 45.0f, -1},
    {25, "BFC", "Bottom Front Center", Side::None, 25, 0.0f, -1},
    {26, "BSL", "Bottom Side Left", Side::Left, 27, -90.0f, -1},
    {27, "BSR", "Bottom Side Right", Side::Right, 26, 90.0f, -1},
    {28, "BRL", "Bottom Rear Left", Side::Left, 29, -135.0f, -1},
    {29, "BRR", "Bottom Rear Right", Side::Right, 28, 135.0f, -1},
    {30, "BRC", "Bottom Rear Center", Side::None, 30, 0.0f, -1},
    {31, "PL", "Proximity Left", Side::Left, 32, -90.0f, -1},
    {32, "PR", "Proximity Right", Side::Right, 31, 90.0f, -1},
    {33, "ACN0", "Ambisonics 0", Side::None, 33, 0.0f, 19},
    {34, "ACN1", "Ambisonics 1", Side::None, 34, 0.0f, 21},
    {35, "ACN2", "Ambisonics 2", Side::None, 35, 0.0f, 20},
    {36, "ACN3", "Ambisonics 3", Side::None, 36, 0.0f, 22},
    {37, "ACN4", "Ambisonics 4", Side::None, 37, 0.0f, -1},
    {38, "ACN5", "Ambisonics 5", Side::None, 38, 0.0f, -1},
    {39, "ACN6", "Ambisonics 6", Side::None, 39, 0.0f, -1},
    {40, "ACN7", "Ambisonics 7", Side::None, 40, 0.0f, -1},
    {41, "ACN8", "Ambisonics 8", Side::None, 41, 0.0f, -1},
    {42, "ACN9", "Ambisonics 9", Side::None, 42, 0.0f, -1},
    {43, "ACN10", "Ambisonics 10", Side::None, 43, 0.0f, -1},
    {44, "ACN11", "Ambisonics 11", Side::None, 44, 0.0f, -1},
    {45, "ACN12", "Ambisonics 12", Side::None, 45, 0.0f, -1},
    {46, "ACN13", "Ambisonics 13", Side::None, 46, 0.0f, -1},
    {47, "ACN14", "Ambisonics 14", Side::None, 47, 0.0f, -1},
    {48, "ACN15", "Ambisonics 15", Side::None, 48, 0.0f, -1},
    {49, "LW", "Left Wide", Side::None, 50, -60.0f, -1},
    {50, "RW", "Right Wide", Side::None, 49, 60.0f, -1},
};
static_assert(std::size(kSpeakerRows) == Toolkit::kNumSpeakers);

SpeakerLayoutMask speakerNamed(const std::string& shortName) {
    for (const SpeakerRow& row : kSpeakerRows) {
        if (shortName == row.shortName)
            return bit(row.bit);
    }
    ADD_FAILURE() << "no speaker named " << shortName;
    return 0;
}

SpeakerLayoutMask maskOf(const std::string& speakers) {
    std::istringstream words(speakers);
    SpeakerLayoutMask mask = 0;
    for (std::string name; words >> name;)
        mask |= speakerNamed(name);
    return mask;
}

std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// --- every row of the speaker table -------------------------------------------------------

void PrintTo(const SpeakerRow& row, std::ostream* out) {
    *out << row.shortName;
}

class SpeakerRowTest : public testing::TestWithParam<SpeakerRow> {};

TEST_P(SpeakerRowTest, NamesAndIndexRoundTrip) {
    const SpeakerRow& row = GetParam();
    const SpeakerLayoutMask speaker = bit(row.bit);
    EXPECT_EQ(text(Toolkit::getSpeakerShortName(speaker)), row.shortName);
    EXPECT_EQ(text(Toolkit::getSpeakerName(speaker)), row.longName);
    EXPECT_EQ(Toolkit::speakerToIndex(speaker), row.bit);
    EXPECT_EQ(Toolkit::indexToSpeaker(row.bit), speaker);
}

TEST_P(SpeakerRowTest, SideAndMirror) {
    const SpeakerRow& row = GetParam();
    const SpeakerLayoutMask speaker = bit(row.bit);
    const SpeakerLayoutMask mirror = bit(row.mirror);
    EXPECT_EQ(Toolkit::isLeftSpeaker(speaker), row.side == Side::Left);
    EXPECT_EQ(Toolkit::isRightSpeaker(speaker), row.side == Side::Right);

    const bool mirroredToRight = row.side == Side::Left || speaker == Toolkit::Speaker::LW;
    const bool mirroredToLeft = row.side == Side::Right || speaker == Toolkit::Speaker::RW;
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(speaker), mirroredToRight ? mirror : speaker);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(speaker), mirroredToLeft ? mirror : speaker);
    // Mirroring is its own inverse.
    if (mirroredToRight) {
        EXPECT_EQ(Toolkit::leftFromRightSpeaker(mirror), speaker);
    }
}

TEST_P(SpeakerRowTest, AngleInLayoutsThatMoveNothing) {
    const SpeakerRow& row = GetParam();
    const SpeakerLayoutMask speaker = bit(row.bit);
    // Neither Quadro nor holding LC or RC: every speaker keeps its table angle.
    for (SpeakerLayoutMask configuration :
         {SpeakerLayoutMask{0}, SpeakerLayoutMask{0x3F}, speaker, SpeakerLayoutMask{0x60000001AD63F}}) {
        EXPECT_EQ(Toolkit::getSpeakerAngle(speaker, configuration), row.angle)
            << "configuration 0x" << std::hex << configuration;
    }
}

TEST_P(SpeakerRowTest, AngleOfTheOtherSpeakersIgnoresTheLayout) {
    const SpeakerRow& row = GetParam();
    const SpeakerLayoutMask speaker = bit(row.bit);
    const bool movedByLayout = row.bit == 0 || row.bit == 1 || row.bit == 4 || row.bit == 5; // L R LS RS
    // Quadro, Quadro + LFE, 7.1 Cine and everything: only L, R, LS and RS move.
    for (SpeakerLayoutMask configuration :
         {SpeakerLayoutMask{0x33}, SpeakerLayoutMask{0x3B}, SpeakerLayoutMask{0xFF}, Toolkit::kAllSpeakers}) {
        const float angle = Toolkit::getSpeakerAngle(speaker, configuration);
        if (movedByLayout)
            EXPECT_NE(angle, row.angle) << "configuration 0x" << std::hex << configuration;
        else
            EXPECT_EQ(angle, row.angle) << "configuration 0x" << std::hex << configuration;
    }
}

TEST_P(SpeakerRowTest, LegacyBitRoundTrip) {
    const SpeakerRow& row = GetParam();
    const SpeakerLayoutMask speaker = bit(row.bit);
    if (row.legacy < 0) {
        EXPECT_EQ(Toolkit::speakerToLegacySpeaker(speaker), 0u);
        EXPECT_EQ(Toolkit::speakerLayoutToLegacySpeakerMask(speaker), 0u);
        return;
    }
    const Toolkit::LegacySpeakerMask legacy = Toolkit::LegacySpeakerMask{1} << row.legacy;
    EXPECT_EQ(Toolkit::speakerToLegacySpeaker(speaker), legacy);
    EXPECT_EQ(Toolkit::legacySpeakerToSpeaker(legacy), speaker);
    EXPECT_EQ(Toolkit::speakerLayoutToLegacySpeakerMask(speaker), legacy);
    EXPECT_EQ(Toolkit::legacySpeakerMaskToSpeakerLayout(legacy), speaker);
}

INSTANTIATE_TEST_SUITE_P(EverySpeaker, SpeakerRowTest, testing::ValuesIn(kSpeakerRows),
                         [](const testing::TestParamInfo<SpeakerRow>& info) {
                             return std::string(info.param.shortName);
                         });

// The named constants the adapters and the engine use are the table's bits.
TEST(SpeakerConstants, MatchTheTable) {
    const SpeakerLayoutMask constants[] = {
        Toolkit::Speaker::L,     Toolkit::Speaker::R,     Toolkit::Speaker::C,     Toolkit::Speaker::LFE,
        Toolkit::Speaker::LS,    Toolkit::Speaker::RS,    Toolkit::Speaker::LC,    Toolkit::Speaker::RC,
        Toolkit::Speaker::S,     Toolkit::Speaker::SL,    Toolkit::Speaker::SR,    Toolkit::Speaker::TC,
        Toolkit::Speaker::TFL,   Toolkit::Speaker::TFC,   Toolkit::Speaker::TFR,   Toolkit::Speaker::TRL,
        Toolkit::Speaker::TRC,   Toolkit::Speaker::TRR,   Toolkit::Speaker::LFE2,  Toolkit::Speaker::TSL,
        Toolkit::Speaker::TSR,   Toolkit::Speaker::LCS,   Toolkit::Speaker::RCS,   Toolkit::Speaker::BFL,
        Toolkit::Speaker::BFR,   Toolkit::Speaker::BFC,   Toolkit::Speaker::BSL,   Toolkit::Speaker::BSR,
        Toolkit::Speaker::BRL,   Toolkit::Speaker::BRR,   Toolkit::Speaker::BRC,   Toolkit::Speaker::PL,
        Toolkit::Speaker::PR,    Toolkit::Speaker::ACN0,  Toolkit::Speaker::ACN1,  Toolkit::Speaker::ACN2,
        Toolkit::Speaker::ACN3,  Toolkit::Speaker::ACN4,  Toolkit::Speaker::ACN5,  Toolkit::Speaker::ACN6,
        Toolkit::Speaker::ACN7,  Toolkit::Speaker::ACN8,  Toolkit::Speaker::ACN9,  Toolkit::Speaker::ACN10,
        Toolkit::Speaker::ACN11, Toolkit::Speaker::ACN12, Toolkit::Speaker::ACN13, Toolkit::Speaker::ACN14,
        Toolkit::Speaker::ACN15, Toolkit::Speaker::LW,    Toolkit::Speaker::RW,
    };
    static_assert(std::size(constants) == Toolkit::kNumSpeakers);
    for (const SpeakerRow& row : kSpeakerRows)
        EXPECT_EQ(constants[row.bit], bit(row.bit)) << row.shortName;
    EXPECT_EQ(Toolkit::kAllSpeakers, bit(51) - 1);
    EXPECT_EQ(Toolkit::SpeakerLayout::Mono, 0x4u);
    EXPECT_EQ(Toolkit::SpeakerLayout::Stereo, 0x3u);
    EXPECT_EQ(Toolkit::SpeakerLayout::Quadro, 0x33u);
}

// --- values that are not one speaker of the model -----------------------------------------

class NotASpeakerTest : public testing::TestWithParam<SpeakerLayoutMask> {};

TEST_P(NotASpeakerTest, GetsTheNeutralAnswers) {
    const SpeakerLayoutMask value = GetParam();
    EXPECT_EQ(Toolkit::getSpeakerShortName(value), nullptr);
    EXPECT_EQ(Toolkit::getSpeakerName(value), nullptr);
    EXPECT_EQ(Toolkit::speakerToIndex(value), -1);
    EXPECT_EQ(Toolkit::getSpeakerAngle(value, 0x3F), 0.0f);
    EXPECT_EQ(Toolkit::getSpeakerAngle(value, 0x33), 0.0f);
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(value), value);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(value), value);
    EXPECT_EQ(Toolkit::speakerToLegacySpeaker(value), 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, NotASpeakerTest,
                         testing::Values(SpeakerLayoutMask{0},           // nothing
                                         SpeakerLayoutMask{0x3},         // L R
                                         SpeakerLayoutMask{0x11},        // L LS: two left speakers
                                         SpeakerLayoutMask{0x180000000}, // PL PR across the halves
                                         bit(49) | bit(50),              // LW RW
                                         bit(51), bit(52), bit(63),      // beyond the model
                                         bit(0) | bit(63), Toolkit::kAllSpeakers, ~SpeakerLayoutMask{0}));

// --- indices --------------------------------------------------------------------------------

TEST(IndexToSpeaker, ShiftsOnSixtyFourBitsByTheIndexModulo64) {
    const struct {
        std::int32_t index;
        SpeakerLayoutMask speaker;
    } cases[] = {
        {31, bit(31)},  {32, bit(32)}, {50, Toolkit::Speaker::RW},
        {51, bit(51)},  {63, bit(63)}, {64, bit(0)},
        {96, bit(32)},  {-1, bit(63)}, {-64, bit(0)},
        {-13, bit(51)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Toolkit::indexToSpeaker(c.index), c.speaker) << "index " << c.index;
        const bool inModel = (c.index & 63) <= 50;
        EXPECT_EQ(Toolkit::speakerToIndex(Toolkit::indexToSpeaker(c.index)), inModel ? (c.index & 63) : -1)
            << "index " << c.index;
    }
}

// --- configuration names --------------------------------------------------------------------

struct ConfigRow {
    SpeakerLayoutMask mask;
    const char* name;
    const char* speakers;
};

const ConfigRow kConfigRows[] = {
    {0x0, "Empty", ""},
    {0x3, "Stereo", "L R"},
    {0x4, "Mono", "C"},
    {0x7, "LRC", "L R C"},
    {0xB, "Stereo + LFE", "L R LFE"},
    {0xC, "Mono + LFE", "C LFE"},
    {0xF, "LRC + LFE", "L R C LFE"},
    {0x33, "Quadro", "L R LS RS"},
    {0x37, "5.0", "L R C LS RS"},
    {0x3B, "Quadro + LFE", "L R LFE LS RS"},
    {0x3F, "5.1", "L R C LFE LS RS"},
    {0xF7, "7.0 Cine", "L R C LS RS LC RC"},
    {0xFF, "7.1 Cine", "L R C LFE LS RS LC RC"},
    {0x103, "LRS", "L R S"},
    {0x107, "LRCS", "L R C S"},
    {0x10B, "LRS + LFE", "L R LFE S"},
    {0x10F, "LRCS + LFE", "L R C LFE S"},
    {0x137, "6.0 Cine", "L R C LS RS S"},
    {0x13F, "6.1 Cine", "L R C LFE LS RS S"},
    {0x1F7, "8.0 Cine", "L R C LS RS LC RC S"},
    {0x1FF, "8.1 Cine", "L R C LFE LS RS LC RC S"},
    {0x633, "6.0 Music", "L R LS RS SL SR"},
    {0x637, "7.0 Music", "L R C LS RS SL SR"},
    {0x63B, "6.1 Music", "L R LFE LS RS SL SR"},
    {0x63F, "7.1 Music", "L R C LFE LS RS SL SR"},
    {0x737, "8.0 Music", "L R C LS RS S SL SR"},
    {0x73F, "8.1 Music", "L R C LFE LS RS S SL SR"},
    {0x93F, "7.1 Top Center", "L R C LFE LS RS S TC"},
    {0x213F, "7.1 Top Front", "L R C LFE LS RS S TFC"},
    {0x503F, "7.1 Top Stereo", "L R C LFE LS RS TFL TFR"},
    {0x2D033, "8.0 Cube", "L R LS RS TFL TFR TRL TRR"},
    {0x2D037, "5.0.4", "L R C LS RS TFL TFR TRL TRR"},
    {0x2D03F, "5.1.4", "L R C LFE LS RS TFL TFR TRL TRR"},
    {0x2D637, "7.0.4", "L R C LS RS SL SR TFL TFR TRL TRR"},
    {0x2D63F, "7.1.4", "L R C LFE LS RS SL SR TFL TFR TRL TRR"},
    {0x2D837, "10.0 Auro-3D", "L R C LS RS TC TFL TFR TRL TRR"},
    {0x2D83F, "10.1 Auro-3D", "L R C LFE LS RS TC TFL TFR TRL TRR"},
    {0x2F837, "11.0 Auro-3D", "L R C LS RS TC TFL TFC TFR TRL TRR"},
    {0x2F83F, "11.1 Auro-3D", "L R C LFE LS RS TC TFL TFC TFR TRL TRR"},
    {0x6D83F, "10.2 Auro-3D", "L R C LFE LS RS TC TFL TFR TRL TRR LFE2"},
    {0x6F0FF, "12.2", "L R C LFE LS RS LC RC TFL TFC TFR TRL TRR LFE2"},
    {0x180037, "5.0.2", "L R C LS RS TSL TSR"},
    {0x18003F, "5.1.2", "L R C LFE LS RS TSL TSR"},
    {0x180637, "7.0.2", "L R C LS RS SL SR TSL TSR"},
    {0x18063F, "7.1.2", "L R C LFE LS RS SL SR TSL TSR"},
    {0x1AD637, "7.0.6", "L R C LS RS SL SR TFL TFR TRL TRR TSL TSR"},
    {0x1AD63F, "7.1.6", "L R C LFE LS RS SL SR TFL TFR TRL TRR TSL TSR"},
    {0x600037, "7.0 Back", "L R C LS RS LCS RCS"},
    {0x60003F, "7.1 Back", "L R C LFE LS RS LCS RCS"},
    {0x600137, "8.0 Back", "L R C LS RS S LCS RCS"},
    {0x62F837, "13.0 Auro-3D", "L R C LS RS TC TFL TFC TFR TRL TRR LCS RCS"},
    {0x62F83F, "13.1 Auro-3D", "L R C LFE LS RS TC TFL TFC TFR TRL TRR LCS RCS"},
    {0x39FFFFF, "22.2", "L R C LFE LS RS LC RC S SL SR TC TFL TFC TFR TRL TRC TRR LFE2 TSL TSR BFL BFR BFC"},
    {0x1E00000000, "Ambisonics 1", "ACN0 ACN1 ACN2 ACN3"},
    {0x3FE00000000, "Ambisonics 2", "ACN0 ACN1 ACN2 ACN3 ACN4 ACN5 ACN6 ACN7 ACN8"},
    {0x1FFFE00000000, "Ambisonics 3",
     "ACN0 ACN1 ACN2 ACN3 ACN4 ACN5 ACN6 ACN7 ACN8 ACN9 ACN10 ACN11 ACN12 ACN13 ACN14 ACN15"},
    {0x600000002D637, "9.0.4", "L R C LS RS SL SR TFL TFR TRL TRR LW RW"},
    {0x600000002D63F, "9.1.4", "L R C LFE LS RS SL SR TFL TFR TRL TRR LW RW"},
    {0x60000001AD637, "9.0.6", "L R C LS RS SL SR TFL TFR TRL TRR TSL TSR LW RW"},
    {0x60000001AD63F, "9.1.6", "L R C LFE LS RS SL SR TFL TFR TRL TRR TSL TSR LW RW"},
};

void PrintTo(const ConfigRow& row, std::ostream* out) {
    *out << row.name;
}

class ConfigNameTest : public testing::TestWithParam<ConfigRow> {};

TEST_P(ConfigNameTest, NamesTheWholeMask) {
    const ConfigRow& row = GetParam();
    // The hexadecimal mask and the speaker list describe the same layout.
    EXPECT_EQ(maskOf(row.speakers), row.mask);
    EXPECT_EQ(text(Toolkit::getChannelConfigName(row.mask)), row.name);
}

TEST_P(ConfigNameTest, OneSpeakerMoreOrBitsBeyondTheModelAreUnknown) {
    const ConfigRow& row = GetParam();
    EXPECT_EQ(text(Toolkit::getChannelConfigName(row.mask | bit(51))), "Unknown");
    EXPECT_EQ(text(Toolkit::getChannelConfigName(row.mask | bit(63))), "Unknown");
    // BRC (bit 30) and PR (bit 32) are in none of the named layouts.
    EXPECT_EQ(text(Toolkit::getChannelConfigName(row.mask | Toolkit::Speaker::BRC)), "Unknown");
    EXPECT_EQ(text(Toolkit::getChannelConfigName(row.mask | Toolkit::Speaker::PR)), "Unknown");
}

INSTANTIATE_TEST_SUITE_P(EveryNamedLayout, ConfigNameTest, testing::ValuesIn(kConfigRows));

TEST(ConfigName, MasksWithoutNameAreUnknown) {
    const SpeakerLayoutMask unnamed[] = {
        0x3F | Toolkit::Speaker::LW, // 5.1 plus LW
        Toolkit::Speaker::L,         // one side alone
        Toolkit::Speaker::R,
        0x1,
        0x8,          // LFE alone
        0x3E00000000, // ACN0 to ACN4: between the orders
        0x1C00000000, // first order without ACN0
        Toolkit::kAllSpeakers,
        ~SpeakerLayoutMask{0},
    };
    for (SpeakerLayoutMask mask : unnamed)
        EXPECT_EQ(text(Toolkit::getChannelConfigName(mask)), "Unknown") << "mask 0x" << std::hex << mask;
}

TEST(ConfigName, SpeakerAndLayoutShareTheAmbisonicsText) {
    EXPECT_EQ(text(Toolkit::getSpeakerName(bit(34))), "Ambisonics 1");
    EXPECT_EQ(text(Toolkit::getChannelConfigName(0x1E00000000)), "Ambisonics 1");
    EXPECT_EQ(Toolkit::getSpeakerName(0x1E00000000), nullptr);
}

// --- layout-dependent angles ----------------------------------------------------------------

struct AngleCase {
    const char* speaker;
    const char* configuration;
    float angle;
};

void PrintTo(const AngleCase& c, std::ostream* out) {
    *out << c.speaker << " in [" << c.configuration << "]";
}

class LayoutAngleTest : public testing::TestWithParam<AngleCase> {};

TEST_P(LayoutAngleTest, FollowsQuadroAndTheCentrePair) {
    const AngleCase& c = GetParam();
    EXPECT_EQ(Toolkit::getSpeakerAngle(speakerNamed(c.speaker), maskOf(c.configuration)), c.angle);
}

INSTANTIATE_TEST_SUITE_P(
    FrontAndSurroundPairs, LayoutAngleTest,
    testing::Values(
        // 5.1 and the other layouts without LC/RC: the table angles.
        AngleCase{"L", "L R C LFE LS RS", -30.0f}, AngleCase{"R", "L R C LFE LS RS", 30.0f},
        AngleCase{"LS", "L R C LFE LS RS", -110.0f}, AngleCase{"RS", "L R C LFE LS RS", 110.0f},
        AngleCase{"LS", "L R C LFE LS RS SL SR", -110.0f}, // 7.1 Music
        AngleCase{"L", "", -30.0f},
        // 7.1 Cine holds LC and RC.
        AngleCase{"L", "L R C LFE LS RS LC RC", -45.0f}, AngleCase{"R", "L R C LFE LS RS LC RC", 45.0f},
        AngleCase{"LS", "L R C LFE LS RS LC RC", -135.0f}, AngleCase{"RS", "L R C LFE LS RS LC RC", 135.0f},
        // Quadro, with or without LFE.
        AngleCase{"L", "L R LS RS", -45.0f}, AngleCase{"R", "L R LS RS", 45.0f},
        AngleCase{"LS", "L R LS RS", -135.0f}, AngleCase{"RS", "L R LS RS", 135.0f},
        AngleCase{"L", "L R LFE LS RS", -45.0f}, AngleCase{"RS", "L R LFE LS RS", 135.0f},
        // Anything else beside the four is no longer Quadro (LFE2 is not LFE).
        AngleCase{"L", "L R C LS RS", -30.0f}, AngleCase{"RS", "L R LS RS LFE2", 110.0f},
        AngleCase{"L", "L R LS RS TFL", -30.0f}, AngleCase{"R", "L R LS", 30.0f},
        // Each side looks at its own centre speaker only.
        AngleCase{"L", "L R LC", -45.0f}, AngleCase{"R", "L R LC", 30.0f},
        AngleCase{"LS", "LS RS LC", -135.0f}, AngleCase{"RS", "LS RS LC", 110.0f},
        AngleCase{"L", "L R RC", -30.0f}, AngleCase{"R", "L R RC", 45.0f}, AngleCase{"RS", "RC", 135.0f},
        // The centre speakers themselves do not move.
        AngleCase{"LC", "L R LS RS", -22.5f}, AngleCase{"RC", "L R C LFE LS RS LC RC", 22.5f},
        AngleCase{"BRC", "L R C LFE LS RS", 0.0f}, AngleCase{"ACN0", "ACN0 ACN1 ACN2 ACN3", 0.0f},
        AngleCase{"S", "L R LS RS", 180.0f}, AngleCase{"TRC", "L R LS RS", 180.0f}));

TEST(LayoutAngle, QuadroTestSeesTheWholeSixtyFourBits) {
    // A stray bit beyond the model, or PR above the low half, breaks the Quadro match.
    EXPECT_EQ(Toolkit::getSpeakerAngle(Toolkit::Speaker::L, 0x33 | bit(63)), -30.0f);
    EXPECT_EQ(Toolkit::getSpeakerAngle(Toolkit::Speaker::L, 0x33 | Toolkit::Speaker::PR), -30.0f);
}

// --- sides of whole masks -------------------------------------------------------------------

TEST(SpeakerSide, WholeMasks) {
    const struct {
        SpeakerLayoutMask mask;
        bool left;
        bool right;
    } cases[] = {
        {0, false, false},
        {0x3, true, true}, // L R
        {0x4 | 0x8, false, false},
        {Toolkit::Speaker::LW, false, false},
        {Toolkit::Speaker::RW, false, false},
        {Toolkit::Speaker::LW | Toolkit::Speaker::RW, false, false},
        {0x1FFFE00000000, false, false}, // third-order Ambisonics
        {Toolkit::Speaker::PL, true, false},
        // PR is the one side speaker above the low 32 bits.
        {Toolkit::Speaker::PR, false, true},
        {Toolkit::Speaker::PR | Toolkit::Speaker::ACN0 | Toolkit::Speaker::LW, false, true},
        {Toolkit::Speaker::PL | Toolkit::Speaker::PR, true, true},
        {Toolkit::Speaker::BSL | Toolkit::Speaker::BRL, true, false},
        {Toolkit::Speaker::C | Toolkit::Speaker::RCS, false, true},
        {bit(51) | bit(63), false, false},
        {~SpeakerLayoutMask{0}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Toolkit::isLeftSpeaker(c.mask), c.left) << "mask 0x" << std::hex << c.mask;
        EXPECT_EQ(Toolkit::isRightSpeaker(c.mask), c.right) << "mask 0x" << std::hex << c.mask;
    }
}

TEST(SpeakerSide, SideSetsAreExactlyTheTableSides) {
    SpeakerLayoutMask left = 0;
    SpeakerLayoutMask right = 0;
    for (const SpeakerRow& row : kSpeakerRows) {
        if (row.side == Side::Left)
            left |= bit(row.bit);
        if (row.side == Side::Right)
            right |= bit(row.bit);
    }
    // A mask of all speakers but one side holds none of that side.
    EXPECT_FALSE(Toolkit::isLeftSpeaker(~left));
    EXPECT_FALSE(Toolkit::isRightSpeaker(~right));
    EXPECT_TRUE(Toolkit::isLeftSpeaker(left));
    EXPECT_TRUE(Toolkit::isRightSpeaker(right));
}

// --- mirrors of values that are not mirrored ------------------------------------------------

TEST(SpeakerMirror, OtherValuesComeBackUnchanged) {
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(Toolkit::Speaker::C), Toolkit::Speaker::C);
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(Toolkit::Speaker::R), Toolkit::Speaker::R);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(Toolkit::Speaker::L), Toolkit::Speaker::L);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(Toolkit::Speaker::RW), Toolkit::Speaker::LW);
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(Toolkit::Speaker::RW), Toolkit::Speaker::RW);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(Toolkit::Speaker::LW), Toolkit::Speaker::LW);
    // Several bits are not one speaker, even when they are all left ones.
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(Toolkit::Speaker::L | Toolkit::Speaker::LS),
              Toolkit::Speaker::L | Toolkit::Speaker::LS);
    EXPECT_EQ(Toolkit::rightFromLeftSpeaker(Toolkit::Speaker::LW | Toolkit::Speaker::C),
              Toolkit::Speaker::LW | Toolkit::Speaker::C);
    EXPECT_EQ(Toolkit::leftFromRightSpeaker(Toolkit::Speaker::PR | bit(63)), Toolkit::Speaker::PR | bit(63));
}

} // namespace

} // namespace speaker_layout_test
