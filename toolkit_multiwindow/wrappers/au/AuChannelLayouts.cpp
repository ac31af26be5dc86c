#include "toolkit_multiwindow/wrappers/au/AuChannelLayouts.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <numeric>
#include <stdexcept>

namespace halvo::au {

namespace {

using Toolkit::SpeakerLayoutMask;
namespace Sp = Toolkit::Speaker;

struct MaskTags {
    SpeakerLayoutMask mask;
    AudioChannelLayoutTag single;
    std::initializer_list<AudioChannelLayoutTag> tags;
};

// Mask, its single tag, then every tag it is written as. AAC_7_0 (0x8F0007) reads back as 0x637,
// so 0x600037 is listed with no tag at all: a host that chose it would get another layout.
const MaskTags kMaskTags[] = {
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
    {0x600037, kAudioChannelLayoutTag_Unknown, {}},
    {0x63F, 0x800008, {0x800008}},
    {0x600137, 0x900008, {0x900008}},
    {0x2D033, 0x700008, {0x700008}},
    {0x18003F, 0xC20008, {0xC20008}},
    {0x2D03F, 0xC3000A, {0xC3000A}},
    {0x18063F, 0xC4000A, {0xC4000A}},
    {0x2D63F, 0xC0000C, {0xC0000C}},
    {0x1E00000000, 0x6B0004, {0x6B0004}},
};

// Digital Performer is offered a single tag for these masks only.
const std::pair<SpeakerLayoutMask, AudioChannelLayoutTag> kDigitalPerformerTags[] = {
    {0x3, 0x650002},   {0x4, 0x640001},     {0x33, 0x6C0004},    {0x3F, 0x790006},     {0xFF, 0x7E0008},
    {0x13F, 0x7D0007}, {0x2D03F, 0xC3000A}, {0x2D63F, 0xC0000C}, {0x18003F, 0xC20008}, {0x18063F, 0xC4000A},
};

const std::pair<AudioChannelLayoutTag, SpeakerLayoutMask> kTagMasks[] = {
    {0x640001, 0x4},      {0x650002, 0x3},     {0x6B0004, 0x1E00000000}, {0x6C0004, 0x33},
    {0x840004, 0x33},     {0x700008, 0x2D033}, {0x710003, 0x7},          {0x720003, 0x7},
    {0x960003, 0x7},      {0x730004, 0x107},   {0x740004, 0x107},        {0x970004, 0x107},
    {0x750005, 0x37},     {0x760005, 0x37},    {0x770005, 0x37},         {0x780005, 0x37},
    {0x790006, 0x3F},     {0x7A0006, 0x3F},    {0x7B0006, 0x3F},         {0x7C0006, 0x3F},
    {0x7D0007, 0x13F},    {0x8E0007, 0x13F},   {0x7E0008, 0xFF},         {0x7F0008, 0xFF},
    {0x810008, 0xFF},     {0x800008, 0x63F},   {0x830003, 0x103},        {0x850003, 0xB},
    {0x860004, 0x10B},    {0x990004, 0x10B},   {0x870005, 0x3B},         {0x8A0005, 0x3B},
    {0x880004, 0xF},      {0x980004, 0xF},     {0x890005, 0x10F},        {0x9A0005, 0x10F},
    {0x8B0006, 0x137},    {0x8D0006, 0x137},   {0x8C0007, 0x637},        {0x8F0007, 0x637},
    {0x900008, 0x600137}, {0x940007, 0xF7},    {0x950002, 0xC},          {0xC0000C, 0x2D63F},
    {0xC20008, 0x18003F}, {0xC3000A, 0x2D03F}, {0xC4000A, 0x18063F},
};

struct CandidateRow {
    std::initializer_list<SpeakerLayoutMask> digitalPerformer;
    std::initializer_list<SpeakerLayoutMask> others;
};

const CandidateRow kCandidates[] = {
    {{0}, {0}},
    {{0x4}, {0x4}},
    {{0x3}, {0x3, 0xC}},
    {{}, {0x7, 0xB, 0x103}},
    {{0x33}, {0x33, 0xF, 0x10B, 0x107, 0x1E00000000}},
    {{}, {0x37, 0x10F, 0x3B}},
    {{0x3F}, {0x3F, 0x137}},
    {{0x13F}, {0x13F, 0xF7, 0x637}},
    {{0xFF}, {0x18003F, 0xFF, 0x63F, 0x600137, 0x2D033}},
    {{}, {}},
    {{}, {0x2D03F, 0x18063F}},
    {{}, {}},
    {{}, {0x2D63F}},
};

struct TagOrder {
    AudioChannelLayoutTag tag;
    std::initializer_list<SpeakerLayoutMask> order;
};

// Tags whose channel order differs from their mask's bit order, written as program speakers.
const TagOrder kTagOrders[] = {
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

const MaskTags* findMask(SpeakerLayoutMask mask) noexcept {
    for (const MaskTags& row : kMaskTags)
        if (row.mask == mask)
            return &row;
    return nullptr;
}

} // namespace

std::vector<AudioChannelLayoutTag> speakerLayoutToAuLayoutTags(SpeakerLayoutMask mask) {
    const MaskTags* row = findMask(mask);
    return row != nullptr ? std::vector<AudioChannelLayoutTag>(row->tags)
                          : std::vector<AudioChannelLayoutTag>{};
}

AudioChannelLayoutTag speakerLayoutToAuLayoutTag(SpeakerLayoutMask mask) noexcept {
    const MaskTags* row = findMask(mask);
    return row != nullptr ? row->single : kAudioChannelLayoutTag_Unknown;
}

std::vector<AudioChannelLayoutTag> hostAuLayoutTags(AuHostKind host, SpeakerLayoutMask mask) {
    if (host != AuHostKind::DigitalPerformer)
        return speakerLayoutToAuLayoutTags(mask);
    for (const auto& [known, tag] : kDigitalPerformerTags)
        if (known == mask)
            return {tag};
    return {};
}

SpeakerLayoutMask auLayoutTagToSpeakerLayout(AudioChannelLayoutTag tag) noexcept {
    for (const auto& [known, mask] : kTagMasks)
        if (known == tag)
            return mask;
    return 0;
}

std::vector<SpeakerLayoutMask> speakerLayoutsForChannelCount(AuHostKind host, int channels) {
    if (channels < 0 || channels >= static_cast<int>(std::size(kCandidates)))
        return {};
    const CandidateRow& row = kCandidates[channels];
    return host == AuHostKind::DigitalPerformer ? std::vector<SpeakerLayoutMask>(row.digitalPerformer)
                                                : std::vector<SpeakerLayoutMask>(row.others);
}

void auChannelOrderMap(ChannelOrder& map, AudioChannelLayoutTag tag) {
    std::iota(map.begin(), map.end(), 0);
    const SpeakerLayoutMask mask = auLayoutTagToSpeakerLayout(tag);
    for (const TagOrder& row : kTagOrders) {
        if (row.tag != tag)
            continue;
        SpeakerLayoutMask rest = mask;
        for (int i = 0; rest != 0; ++i) {
            const SpeakerLayoutMask speaker = rest & (~rest + 1);
            rest &= rest - 1;
            const auto found = std::find(row.order.begin(), row.order.end(), speaker);
            if (found == row.order.end())
                throw std::runtime_error("Channel not part of configuration!");
            map[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(found - row.order.begin());
        }
        return;
    }
}

} // namespace halvo::au
