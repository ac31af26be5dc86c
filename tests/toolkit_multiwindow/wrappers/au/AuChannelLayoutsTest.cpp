// The mask/tag tables, candidates per channel count and channel order maps, row by row.

#include "toolkit_multiwindow/wrappers/au/AuChannelLayouts.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <vector>

namespace au_channel_layouts_test {

using halvo::au::AuHostKind;
using halvo::au::ChannelOrder;
using Toolkit::SpeakerLayoutMask;
namespace Sp = Toolkit::Speaker;

struct MaskRow {
    SpeakerLayoutMask mask;
    AudioChannelLayoutTag single;
    std::vector<AudioChannelLayoutTag> tags;
};

const MaskRow kMaskRows[] = {
    {0x3, 0x650002, {0x650002}},
    {0x4, 0x640001, {0x640001}},
    {0x7, 0x710003, {0x710003, 0x720003, 0x960003}},
    {0xB, 0x850003, {0x850003}},
    {0xC, 0x950002, {0x950002}},
    {0xF, 0x880004, {0x880004, 0x980004}},
    {0x33, 0x6C0004, {0x6C0004, 0x840004}},
    {0x37, 0x760005, {0x750005, 0x760005, 0x770005, 0x780005}},
    {0x3B, 0x870005, {0x870005, 0x8A0005}},
    {0x3F, 0x790006, {0x790006, 0x7A0006, 0x7B0006, 0x7C0006}},
    {0xF7, 0x940007, {0x940007}},
    {0xFF, 0x7E0008, {0x7E0008, 0x7F0008, 0x810008}},
    {0x103, 0x830003, {0x830003}},
    {0x107, 0x730004, {0x730004, 0x740004, 0x970004}},
    {0x10B, 0x860004, {0x860004, 0x990004}},
    {0x10F, 0x890005, {0x890005, 0x9A0005}},
    {0x137, 0x8B0006, {0x8B0006, 0x8D0006}},
    {0x13F, 0x7D0007, {0x7D0007, 0x8E0007}},
    {0x637, 0x8C0007, {0x8C0007}},
    {0x600037, 0xFFFF0000, {}}, // AAC_7_0 reads back as 0x637, so it is not offered for this mask
    {0x63F, 0x800008, {0x800008}},
    {0x600137, 0x900008, {0x900008}},
    {0x2D033, 0x700008, {0x700008}},
    {0x18003F, 0xC20008, {0xC20008}},
    {0x2D03F, 0xC3000A, {0xC3000A}},
    {0x18063F, 0xC4000A, {0xC4000A}},
    {0x2D63F, 0xC0000C, {0xC0000C}},
    {0x1E00000000, 0x6B0004, {0x6B0004}},
};

TEST(AuChannelLayouts, EveryMaskGivesItsTagsAndSingleTag) {
    for (const MaskRow& row : kMaskRows) {
        SCOPED_TRACE(row.mask);
        EXPECT_EQ(halvo::au::speakerLayoutToAuLayoutTags(row.mask), row.tags);
        EXPECT_EQ(halvo::au::speakerLayoutToAuLayoutTag(row.mask), row.single);
        EXPECT_EQ(halvo::au::hostAuLayoutTags(AuHostKind::Other, row.mask), row.tags);
    }
    for (SpeakerLayoutMask other : {SpeakerLayoutMask{0}, SpeakerLayoutMask{0x1}, SpeakerLayoutMask{0x1F},
                                    SpeakerLayoutMask{0x1E00000000} << 1}) {
        EXPECT_TRUE(halvo::au::speakerLayoutToAuLayoutTags(other).empty());
        EXPECT_EQ(halvo::au::speakerLayoutToAuLayoutTag(other), kAudioChannelLayoutTag_Unknown);
    }
}

TEST(AuChannelLayouts, EveryListedTagReadsBackAsItsMaskWithItsChannelCount) {
    for (const MaskRow& row : kMaskRows) {
        for (AudioChannelLayoutTag tag : row.tags) {
            SCOPED_TRACE(tag);
            EXPECT_EQ(halvo::au::auLayoutTagToSpeakerLayout(tag), row.mask);
            EXPECT_EQ(static_cast<int>(AudioChannelLayoutTag_GetNumberOfChannels(tag)),
                      std::popcount(row.mask));
        }
    }
    // AAC_7_0 is still read, as 7.0 with side speakers.
    EXPECT_EQ(halvo::au::auLayoutTagToSpeakerLayout(0x8F0007), SpeakerLayoutMask{0x637});
}

TEST(AuChannelLayouts, TagsWithoutAMaskReadAsNone) {
    for (AudioChannelLayoutTag tag : {0u, 0xFFFF0000u, 0xFFFF0002u, 0x660002u, 0x910007u, 0xC1000Cu})
        EXPECT_EQ(halvo::au::auLayoutTagToSpeakerLayout(tag), 0u) << tag;
}

TEST(AuChannelLayouts, DigitalPerformerIsOfferedOneTagForItsMasksOnly) {
    const std::pair<SpeakerLayoutMask, AudioChannelLayoutTag> offered[] = {
        {0x3, 0x650002},      {0x4, 0x640001},      {0x33, 0x6C0004},    {0x3F, 0x790006},
        {0xFF, 0x7E0008},     {0x13F, 0x7D0007},    {0x2D03F, 0xC3000A}, {0x2D63F, 0xC0000C},
        {0x18003F, 0xC20008}, {0x18063F, 0xC4000A},
    };
    for (const auto& [mask, tag] : offered)
        EXPECT_EQ(halvo::au::hostAuLayoutTags(AuHostKind::DigitalPerformer, mask),
                  std::vector<AudioChannelLayoutTag>{tag});
    for (SpeakerLayoutMask mask : {0x7ull, 0xCull, 0x37ull, 0x637ull, 0x1E00000000ull})
        EXPECT_TRUE(halvo::au::hostAuLayoutTags(AuHostKind::DigitalPerformer, mask).empty()) << mask;
    EXPECT_EQ(halvo::au::hostAuLayoutTags(AuHostKind::AppleWorkstation, 0x3F).size(), 4u);
}

TEST(AuChannelLayouts, CandidatesPerChannelCount) {
    using Masks = std::vector<SpeakerLayoutMask>;
    const struct {
        int channels;
        Masks digitalPerformer;
        Masks others;
    } rows[] = {
        {0, {0}, {0}},
        {1, {0x4}, {0x4}},
        {2, {0x3}, {0x3, 0xC}},
        {3, {}, {0x7, 0xB, 0x103}},
        {4, {0x33}, {0x33, 0xF, 0x10B, 0x107, 0x1E00000000}},
        {5, {}, {0x37, 0x10F, 0x3B}},
        {6, {0x3F}, {0x3F, 0x137}},
        {7, {0x13F}, {0x13F, 0xF7, 0x637}},
        {8, {0xFF}, {0x18003F, 0xFF, 0x63F, 0x600137, 0x2D033}},
        {9, {}, {}},
        {10, {}, {0x2D03F, 0x18063F}},
        {11, {}, {}},
        {12, {}, {0x2D63F}},
        {13, {}, {}},
        {64, {}, {}},
        {-1, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channels);
        EXPECT_EQ(halvo::au::speakerLayoutsForChannelCount(AuHostKind::DigitalPerformer, row.channels),
                  row.digitalPerformer);
        EXPECT_EQ(halvo::au::speakerLayoutsForChannelCount(AuHostKind::Other, row.channels), row.others);
        EXPECT_EQ(halvo::au::speakerLayoutsForChannelCount(AuHostKind::Finale, row.channels), row.others);
        for (SpeakerLayoutMask mask : row.others)
            EXPECT_EQ(std::popcount(mask), row.channels);
    }
}

// Channel orders of the tags that differ from their mask's order, as written for hosts.
const struct {
    AudioChannelLayoutTag tag;
    std::vector<SpeakerLayoutMask> order;
} kOrders[] = {
    {0x720003, {Sp::C, Sp::L, Sp::R}},
    {0x740004, {Sp::C, Sp::L, Sp::R, Sp::S}},
    {0x760005, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::C}},
    {0x770005, {Sp::L, Sp::C, Sp::R, Sp::LS, Sp::RS}},
    {0x780005, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS}},
    {0x7A0006, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::C, Sp::LFE}},
    {0x7B0006, {Sp::L, Sp::C, Sp::R, Sp::LS, Sp::RS, Sp::LFE}},
    {0x7C0006, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::LFE}},
    {0x7F0008, {Sp::C, Sp::LC, Sp::RC, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::LFE}},
    {0x800008, {Sp::L, Sp::R, Sp::C, Sp::LFE, Sp::SL, Sp::SR, Sp::LS, Sp::RS}},
    {0x810008, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::C, Sp::LFE, Sp::LC, Sp::RC}},
    {0x8A0005, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::LFE}},
    {0x8B0006, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::C, Sp::S}},
    {0x8C0007, {Sp::L, Sp::R, Sp::SL, Sp::SR, Sp::C, Sp::LS, Sp::RS}},
    {0x8D0006, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::S}},
    {0x8E0007, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::S, Sp::LFE}},
    {0x8F0007, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::SL, Sp::SR}},
    {0x900008, {Sp::C, Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::LCS, Sp::RCS, Sp::S}},
    {0x940007, {Sp::L, Sp::R, Sp::LS, Sp::RS, Sp::C, Sp::LC, Sp::RC}},
    {0x960003, {Sp::L, Sp::C, Sp::R}},
    {0x970004, {Sp::L, Sp::C, Sp::R, Sp::S}},
    {0x980004, {Sp::L, Sp::C, Sp::R, Sp::LFE}},
    {0x990004, {Sp::L, Sp::R, Sp::S, Sp::LFE}},
    {0x9A0005, {Sp::L, Sp::C, Sp::R, Sp::S, Sp::LFE}},
    {0xC0000C,
     {Sp::L, Sp::R, Sp::C, Sp::LFE, Sp::SL, Sp::SR, Sp::LS, Sp::RS, Sp::TFL, Sp::TFR, Sp::TRL, Sp::TRR}},
    {0xC4000A, {Sp::L, Sp::R, Sp::C, Sp::LFE, Sp::SL, Sp::SR, Sp::LS, Sp::RS, Sp::TSL, Sp::TSR}},
};

TEST(AuChannelLayouts, EveryOrderRowRoutesEachSpeakerToItsHostBuffer) {
    for (const auto& row : kOrders) {
        SCOPED_TRACE(row.tag);
        ChannelOrder map{};
        halvo::au::auChannelOrderMap(map, row.tag);
        SpeakerLayoutMask rest = halvo::au::auLayoutTagToSpeakerLayout(row.tag);
        ASSERT_EQ(static_cast<std::size_t>(std::popcount(rest)), row.order.size());
        // Plug-in channel i (the mask's i-th speaker) reads the host buffer holding that speaker.
        for (std::size_t i = 0; rest != 0; ++i, rest &= rest - 1)
            EXPECT_EQ(row.order[static_cast<std::size_t>(map[i])], rest & (~rest + 1)) << i;
        for (std::size_t i = row.order.size(); i < map.size(); ++i)
            EXPECT_EQ(map[i], static_cast<int>(i));
    }
}

TEST(AuChannelLayouts, OrderMapExamplesAndIdentityForOtherTags) {
    const struct {
        AudioChannelLayoutTag tag;
        std::vector<int> map;
    } examples[] = {
        {0x800008, {0, 1, 2, 3, 6, 7, 4, 5}}, // MPEG_7_1_C
        {0x8E0007, {1, 2, 0, 6, 3, 4, 5}},    // AAC_6_1
        {0x7A0006, {0, 1, 4, 5, 2, 3}},       // MPEG_5_1_B
    };
    for (const auto& example : examples) {
        ChannelOrder map{};
        halvo::au::auChannelOrderMap(map, example.tag);
        EXPECT_EQ(std::vector<int>(map.begin(), map.begin() + static_cast<long>(example.map.size())),
                  example.map);
    }
    for (AudioChannelLayoutTag tag : {0x650002u, 0x790006u, 0x710003u, 0xC3000Au, 0x12345u}) {
        ChannelOrder map{};
        map.fill(-7);
        halvo::au::auChannelOrderMap(map, tag);
        for (std::size_t i = 0; i < map.size(); ++i)
            EXPECT_EQ(map[i], static_cast<int>(i)) << tag;
    }
}

TEST(AuHostKind, BundleIdentifierFirstThenProcessName) {
    const struct {
        const char* bundle;
        const char* process;
        AuHostKind kind;
    } cases[] = {
        {"com.apple.logic10", "Digital Performer", AuHostKind::AppleWorkstation},
        {nullptr, "Digital Performer 11", AuHostKind::DigitalPerformer},
        {"com.motu.DigitalPerformer", "DIGITAL PERFORMER", AuHostKind::DigitalPerformer},
        {nullptr, "Finale", AuHostKind::Finale},
        {nullptr, "auvaltool", AuHostKind::Validator},
        {nullptr, "finale auval", AuHostKind::Finale},
        {"com.example.host", "Some Host", AuHostKind::Other},
        {nullptr, nullptr, AuHostKind::Other},
    };
    for (const auto& row : cases)
        EXPECT_EQ(halvo::au::detectAuHostKind(row.bundle, row.process), row.kind)
            << (row.process != nullptr ? row.process : "");
}

} // namespace au_channel_layouts_test
