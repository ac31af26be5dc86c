#include "toolkit_multiwindow/SpeakerLayout.h"

#include <array>
#include <bit>

namespace Toolkit {
namespace {

enum class Side { None, Left, Right };

struct SpeakerInfo {
    const char* shortName;
    const char* longName;
    Side side;
    int mirror;  // bit index of the mirror speaker; the own index when it has none
    float angle; // L, R, LS and RS are corrected for the layout in getSpeakerAngle
};

constexpr std::array<SpeakerInfo, kNumSpeakers> kSpeakers{{
    {"L", "Left", Side::Left, 1, -30.0f},
    {"R", "Right", Side::Right, 0, 30.0f},
    {"C", "Center", Side::None, 2, 0.0f},
    {"LFE", "Low-Frequency Effects", Side::None, 3, 0.0f},
    {"LS", "Left Surround", Side::Left, 5, -110.0f},
    {"RS", "Right Surround", Side::Right, 4, 110.0f},
    {"LC", "Left Center", Side::Left, 7, -22.5f},
    {"RC", "Right Center", Side::Right, 6, 22.5f},
    {"S", "Surround", Side::None, 8, 180.0f},
    {"SL", "Side Left", Side::Left, 10, -90.0f},
    {"SR", "Side Right", Side::Right, 9, 90.0f},
    {"TC", "Top Center", Side::None, 11, 0.0f},
    {"TFL", "Top Front Left", Side::Left, 14, -45.0f},
    {"TFC", "Top Front Center", Side::None, 13, 0.0f},
    {"TFR", "Top Front Right", Side::Right, 12, 45.0f},
    {"TRL", "Top Rear Left", Side::Left, 17, -135.0f},
    {"TRC", "Top Rear Center", Side::None, 16, 180.0f},
    {"TRR", "Top Rear Right", Side::Right, 15, 135.0f},
    {"LFE2", "Low-Frequency Effects 2", Side::None, 18, 0.0f},
    {"TSL", "Top Side Left", Side::Left, 20, -90.0f},
    {"TSR", "Top Side Right", Side::Right, 19, 90.0f},
    {"LCS", "Left Center Surround", Side::Left, 22, -150.0f},
    {"RCS", "Right Center Surround", Side::Right, 21, 150.0f},
    {"BFL", "Bottom Front Left", Side::Left, 24, -45.0f},
    {"BFR", "Bottom Front Right", Side::Right, 23, 45.0f},
    {"BFC", "Bottom Front Center", Side::None, 25, 0.0f},
    {"BSL", "Bottom Side Left", Side::Left, 27, -90.0f},
    {"BSR", "Bottom Side Right", Side::Right, 26, 90.0f},
    {"BRL", "Bottom Rear Left", Side::Left, 29, -135.0f},
    {"BRR", "Bottom Rear Right", Side::Right, 28, 135.0f},
    {"BRC", "Bottom Rear Center", Side::None, 30, 0.0f},
    {"PL", "Proximity Left", Side::Left, 32, -90.0f},
    {"PR", "Proximity Right", Side::Right, 31, 90.0f},
    {"ACN0", "Ambisonics 0", Side::None, 33, 0.0f},
    {"ACN1", "Ambisonics 1", Side::None, 34, 0.0f},
    {"ACN2", "Ambisonics 2", Side::None, 35, 0.0f},
    {"ACN3", "Ambisonics 3", Side::None, 36, 0.0f},
    {"ACN4", "Ambisonics 4", Side::None, 37, 0.0f},
    {"ACN5", "Ambisonics 5", Side::None, 38, 0.0f},
    {"ACN6", "Ambisonics 6", Side::None, 39, 0.0f},
    {"ACN7", "Ambisonics 7", Side::None, 40, 0.0f},
    {"ACN8", "Ambisonics 8", Side::None, 41, 0.0f},
    {"ACN9", "Ambisonics 9", Side::None, 42, 0.0f},
    {"ACN10", "Ambisonics 10", Side::None, 43, 0.0f},
    {"ACN11", "Ambisonics 11", Side::None, 44, 0.0f},
    {"ACN12", "Ambisonics 12", Side::None, 45, 0.0f},
    {"ACN13", "Ambisonics 13", Side::None, 46, 0.0f},
    {"ACN14", "Ambisonics 14", Side::None, 47, 0.0f},
    {"ACN15", "Ambisonics 15", Side::None, 48, 0.0f},
    // The wide pair mirrors but counts as neither side.
    {"LW", "Left Wide", Side::None, 50, -60.0f},
    {"RW", "Right Wide", Side::None, 49, 60.0f},
}};

constexpr SpeakerLayoutMask sideMask(Side side) {
    SpeakerLayoutMask mask = 0;
    for (int b = 0; b < kNumSpeakers; ++b) {
        if (kSpeakers[static_cast<std::size_t>(b)].side == side)
            mask |= SpeakerLayoutMask{1} << b;
    }
    return mask;
}

// Built over all 64 bits: PR sits at bit 32, so a test of the low half alone would miss it.
constexpr SpeakerLayoutMask kLeftSpeakers = sideMask(Side::Left);
constexpr SpeakerLayoutMask kRightSpeakers = sideMask(Side::Right);

struct ConfigName {
    SpeakerLayoutMask mask;
    const char* name;
};

constexpr std::array<ConfigName, 61> kConfigNames{{
    {0x0, "Empty"},
    {0x3, "Stereo"},
    {0x4, "Mono"},
    {0x7, "LRC"},
    {0xB, "Stereo + LFE"},
    {0xC, "Mono + LFE"},
    {0xF, "LRC + LFE"},
    {0x33, "Quadro"},
    {0x37, "5.0"},
    {0x3B, "Quadro + LFE"},
    {0x3F, "5.1"},
    {0xF7, "7.0 Cine"},
    {0xFF, "7.1 Cine"},
    {0x103, "LRS"},
    {0x107, "LRCS"},
    {0x10B, "LRS + LFE"},
    {0x10F, "LRCS + LFE"},
    {0x137, "6.0 Cine"},
    {0x13F, "6.1 Cine"},
    {0x1F7, "8.0 Cine"},
    {0x1FF, "8.1 Cine"},
    {0x633, "6.0 Music"},
    {0x637, "7.0 Music"},
    {0x63B, "6.1 Music"},
    {0x63F, "7.1 Music"},
    {0x737, "8.0 Music"},
    {0x73F, "8.1 Music"},
    {0x93F, "7.1 Top Center"},
    {0x213F, "7.1 Top Front"},
    {0x503F, "7.1 Top Stereo"},
    {0x2D033, "8.0 Cube"},
    {0x2D037, "5.0.4"},
    {0x2D03F, "5.1.4"},
    {0x2D637, "7.0.4"},
    {0x2D63F, "7.1.4"},
    {0x2D837, "10.0 Auro-3D"},
    {0x2D83F, "10.1 Auro-3D"},
    {0x2F837, "11.0 Auro-3D"},
    {0x2F83F, "11.1 Auro-3D"},
    {0x6D83F, "10.2 Auro-3D"},
    {0x6F0FF, "12.2"},
    {0x180037, "5.0.2"},
    {0x18003F, "5.1.2"},
    {0x180637, "7.0.2"},
    {0x18063F, "7.1.2"},
    {0x1AD637, "7.0.6"},
    {0x1AD63F, "7.1.6"},
    {0x600037, "7.0 Back"},
    {0x60003F, "7.1 Back"},
    {0x600137, "8.0 Back"},
    {0x62F837, "13.0 Auro-3D"},
    {0x62F83F, "13.1 Auro-3D"},
    {0x39FFFFF, "22.2"},
    {0x1E00000000, "Ambisonics 1"},
    {0x3FE00000000, "Ambisonics 2"},
    {0x1FFFE00000000, "Ambisonics 3"},
    {0x600000002D637, "9.0.4"},
    {0x600000002D63F, "9.1.4"},
    {0x60000001AD637, "9.0.6"},
    {0x60000001AD63F, "9.1.6"},
}};

const SpeakerInfo* findSpeaker(SpeakerLayoutMask speaker) {
    const std::int32_t index = speakerToIndex(speaker);
    return index < 0 ? nullptr : &kSpeakers[static_cast<std::size_t>(index)];
}

} // namespace

const char* getSpeakerShortName(SpeakerLayoutMask speaker) noexcept {
    const SpeakerInfo* info = findSpeaker(speaker);
    return info != nullptr ? info->shortName : nullptr;
}

const char* getSpeakerName(SpeakerLayoutMask speaker) noexcept {
    const SpeakerInfo* info = findSpeaker(speaker);
    return info != nullptr ? info->longName : nullptr;
}

std::int32_t speakerToIndex(SpeakerLayoutMask speaker) noexcept {
    if (!std::has_single_bit(speaker))
        return -1;
    const int index = std::countr_zero(speaker);
    return index < kNumSpeakers ? index : -1;
}

SpeakerLayoutMask indexToSpeaker(std::int32_t index) noexcept {
    // The shift is done on 64 bits; a 32-bit one would lose every speaker from PR upwards.
    return SpeakerLayoutMask{1} << (static_cast<std::uint32_t>(index) & 63u);
}

const char* getChannelConfigName(SpeakerLayoutMask mask) noexcept {
    for (const ConfigName& config : kConfigNames) {
        if (config.mask == mask)
            return config.name;
    }
    return "Unknown";
}

bool isLeftSpeaker(SpeakerLayoutMask mask) noexcept {
    return (mask & kLeftSpeakers) != 0;
}

bool isRightSpeaker(SpeakerLayoutMask mask) noexcept {
    return (mask & kRightSpeakers) != 0;
}

float getSpeakerAngle(SpeakerLayoutMask speaker, SpeakerLayoutMask configuration) noexcept {
    const SpeakerInfo* info = findSpeaker(speaker);
    if (info == nullptr)
        return 0.0f;

    // Quadro and the layouts with front centre pairs push the front and surround pairs outwards.
    const bool quadro = (configuration & ~Speaker::LFE) == SpeakerLayout::Quadro;
    const bool widenLeft = quadro || (configuration & Speaker::LC) != 0;
    const bool widenRight = quadro || (configuration & Speaker::RC) != 0;
    if (speaker == Speaker::L)
        return widenLeft ? -45.0f : info->angle;
    if (speaker == Speaker::R)
        return widenRight ? 45.0f : info->angle;
    if (speaker == Speaker::LS)
        return widenLeft ? -135.0f : info->angle;
    if (speaker == Speaker::RS)
        return widenRight ? 135.0f : info->angle;
    return info->angle;
}

SpeakerLayoutMask rightFromLeftSpeaker(SpeakerLayoutMask speaker) noexcept {
    if (speaker == Speaker::LW)
        return Speaker::RW;
    if ((speaker & kLeftSpeakers) == 0)
        return speaker;
    const SpeakerInfo* info = findSpeaker(speaker);
    return info != nullptr ? SpeakerLayoutMask{1} << info->mirror : speaker;
}

SpeakerLayoutMask leftFromRightSpeaker(SpeakerLayoutMask speaker) noexcept {
    if (speaker == Speaker::RW)
        return Speaker::LW;
    if ((speaker & kRightSpeakers) == 0)
        return speaker;
    const SpeakerInfo* info = findSpeaker(speaker);
    return info != nullptr ? SpeakerLayoutMask{1} << info->mirror : speaker;
}

} // namespace Toolkit
