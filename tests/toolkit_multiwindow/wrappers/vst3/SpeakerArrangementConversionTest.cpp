#include "toolkit_multiwindow/wrappers/vst3/SpeakerArrangementConversion.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

namespace halvo::vst3 {
namespace {

namespace S = Steinberg::Vst::Speakers;

struct Row {
    int layoutBit;
    std::uint64_t vst3Speaker;
};

// Every named row of the mapping, checked in both directions.
constexpr Row kRows[] = {
    {0, S::kSpeakerL},     {1, S::kSpeakerR},     {2, S::kSpeakerC},      {3, S::kSpeakerLfe},
    {4, S::kSpeakerLs},    {5, S::kSpeakerRs},    {6, S::kSpeakerLc},     {7, S::kSpeakerRc},
    {8, S::kSpeakerS},     {9, S::kSpeakerSl},    {10, S::kSpeakerSr},    {11, S::kSpeakerTc},
    {12, S::kSpeakerTfl},  {13, S::kSpeakerTfc},  {14, S::kSpeakerTfr},   {15, S::kSpeakerTrl},
    {16, S::kSpeakerTrc},  {17, S::kSpeakerTrr},  {18, S::kSpeakerLfe2},  {19, S::kSpeakerTsl},
    {20, S::kSpeakerTsr},  {21, S::kSpeakerLcs},  {22, S::kSpeakerRcs},   {23, S::kSpeakerBfl},
    {24, S::kSpeakerBfr},  {25, S::kSpeakerBfc},  {26, S::kSpeakerBsl},   {27, S::kSpeakerBsr},
    {28, S::kSpeakerBrl},  {29, S::kSpeakerBrr},  {30, S::kSpeakerBrc},   {31, S::kSpeakerPl},
    {32, S::kSpeakerPr},   {33, S::kSpeakerACN0}, {34, S::kSpeakerACN1},  {35, S::kSpeakerACN2},
    {36, S::kSpeakerACN3}, {37, S::kSpeakerACN4}, {48, S::kSpeakerACN15},
};

TEST(SpeakerArrangementConversionTest, EveryRowMapsBothWays) {
    for (const auto& row : kRows) {
        const std::uint64_t bit = std::uint64_t{1} << row.layoutBit;
        if (bit == Toolkit::SpeakerLayout::Mono)
            continue; // the centre alone is the mono arrangement, below
        EXPECT_EQ(speakerLayoutToVst3Arrangement(bit), row.vst3Speaker) << "layout bit " << row.layoutBit;
        EXPECT_EQ(vst3ArrangementToSpeakerLayout(row.vst3Speaker), bit) << "layout bit " << row.layoutBit;
    }
}

TEST(SpeakerArrangementConversionTest, InverseOnEveryBitUpToAcn15) {
    for (int bit = 0; bit <= 48; ++bit) {
        const std::uint64_t mask = std::uint64_t{1} << bit;
        EXPECT_EQ(vst3ArrangementToSpeakerLayout(speakerLayoutToVst3Arrangement(mask)), mask) << bit;
        const std::uint64_t withLeft = mask | Toolkit::Speaker::L;
        EXPECT_EQ(vst3ArrangementToSpeakerLayout(speakerLayoutToVst3Arrangement(withLeft)), withLeft) << bit;
    }
}

TEST(SpeakerArrangementConversionTest, MonoAndDroppedSpeakers) {
    EXPECT_EQ(speakerLayoutToVst3Arrangement(Toolkit::SpeakerLayout::Mono), S::kSpeakerM);
    EXPECT_EQ(vst3ArrangementToSpeakerLayout(S::kSpeakerM), Toolkit::SpeakerLayout::Mono);
    EXPECT_EQ(vst3ArrangementToSpeakerLayout(S::kSpeakerM | S::kSpeakerL), Toolkit::Speaker::L);
    EXPECT_EQ(vst3ArrangementToSpeakerLayout(S::kSpeakerLw | S::kSpeakerRw), 0u);
    EXPECT_EQ(vst3ArrangementToSpeakerLayout(S::kSpeakerACN16), 0u);
    EXPECT_EQ(speakerLayoutToVst3Arrangement((std::uint64_t{1} << 49) | (std::uint64_t{1} << 50)), 0u);
    EXPECT_EQ(vst3ArrangementToSpeakerLayout(S::k51), 0x3Fu);
    EXPECT_EQ(speakerLayoutToVst3Arrangement(0x3F), S::k51);
}

} // namespace
} // namespace halvo::vst3
