#include "toolkit_multiwindow/wrappers/vst3/SpeakerArrangementConversion.h"

#include "platform/vst3/SpeakerArrangement.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <array>

namespace halvo::vst3 {

namespace {

constexpr int kNone = -1;

// VST 3 bit of each speaker-layout bit 0 to 50.
constexpr std::array<int, Toolkit::kNumSpeakers> kVst3Bit = [] {
    std::array<int, Toolkit::kNumSpeakers> bits{};
    for (int i = 0; i <= 18; ++i) // L .. LFE2 share their numbers
        bits[i] = i;
    bits[19] = 24, bits[20] = 25, bits[21] = 26, bits[22] = 27; // TSL TSR LCS RCS
    bits[23] = 28, bits[24] = 30, bits[25] = 29;                // BFL BFR BFC
    bits[26] = 33, bits[27] = 34, bits[28] = 35;                // BSL BSR BRL
    bits[29] = 37, bits[30] = 36;                               // BRR BRC
    bits[31] = 31, bits[32] = 32;                               // PL PR
    for (int i = 33; i <= 36; ++i)                              // ACN0 .. ACN3
        bits[i] = 20 + (i - 33);
    for (int i = 37; i <= 48; ++i) // ACN4 .. ACN15
        bits[i] = 38 + (i - 37);
    bits[49] = kNone, bits[50] = kNone; // LW RW
    return bits;
}();

} // namespace

std::uint64_t speakerLayoutToVst3Arrangement(std::uint64_t mask) noexcept {
    if (mask == Toolkit::SpeakerLayout::Mono)
        return Steinberg::Vst::Speakers::kSpeakerM;
    std::uint64_t arrangement = 0;
    for (int i = 0; i < Toolkit::kNumSpeakers; ++i)
        if ((mask >> i) & 1 && kVst3Bit[static_cast<std::size_t>(i)] != kNone)
            arrangement |= std::uint64_t{1} << kVst3Bit[static_cast<std::size_t>(i)];
    return arrangement;
}

std::uint64_t vst3ArrangementToSpeakerLayout(std::uint64_t arrangement) noexcept {
    if (arrangement == Steinberg::Vst::Speakers::kSpeakerM)
        return Toolkit::SpeakerLayout::Mono;
    std::uint64_t mask = 0;
    for (int i = 0; i < Toolkit::kNumSpeakers; ++i) {
        const int bit = kVst3Bit[static_cast<std::size_t>(i)];
        if (bit != kNone && (arrangement >> bit) & 1)
            mask |= std::uint64_t{1} << i;
    }
    return mask;
}

} // namespace halvo::vst3
