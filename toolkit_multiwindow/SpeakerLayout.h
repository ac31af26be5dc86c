#pragma once
// The program's speaker model: one 64-bit mask per channel layout, one bit per speaker position.
// Bits 0 to 50 are speakers; bits 51 to 63 are never set by the program. All functions are
// stateless and safe on any thread, the audio thread included.

#include <cstdint>

namespace Toolkit {

using SpeakerLayoutMask = std::uint64_t;

inline constexpr int kNumSpeakers = 51;
inline constexpr SpeakerLayoutMask kAllSpeakers = (SpeakerLayoutMask{1} << kNumSpeakers) - 1;

// Single speakers, named as the scripts and the adapters name them.
namespace Speaker {
inline constexpr SpeakerLayoutMask L = SpeakerLayoutMask{1} << 0;
inline constexpr SpeakerLayoutMask R = SpeakerLayoutMask{1} << 1;
inline constexpr SpeakerLayoutMask C = SpeakerLayoutMask{1} << 2;
inline constexpr SpeakerLayoutMask LFE = SpeakerLayoutMask{1} << 3;
inline constexpr SpeakerLayoutMask LS = SpeakerLayoutMask{1} << 4;
inline constexpr SpeakerLayoutMask RS = SpeakerLayoutMask{1} << 5;
inline constexpr SpeakerLayoutMask LC = SpeakerLayoutMask{1} << 6;
inline constexpr SpeakerLayoutMask RC = SpeakerLayoutMask{1} << 7;
inline constexpr SpeakerLayoutMask S = SpeakerLayoutMask{1} << 8;
inline constexpr SpeakerLayoutMask SL = SpeakerLayoutMask{1} << 9;
inline constexpr SpeakerLayoutMask SR = SpeakerLayoutMask{1} << 10;
inline constexpr SpeakerLayoutMask TC = SpeakerLayoutMask{1} << 11;
inline constexpr SpeakerLayoutMask TFL = SpeakerLayoutMask{1} << 12;
inline constexpr SpeakerLayoutMask TFC = SpeakerLayoutMask{1} << 13;
inline constexpr SpeakerLayoutMask TFR = SpeakerLayoutMask{1} << 14;
inline constexpr SpeakerLayoutMask TRL = SpeakerLayoutMask{1} << 15;
inline constexpr SpeakerLayoutMask TRC = SpeakerLayoutMask{1} << 16;
inline constexpr SpeakerLayoutMask TRR = SpeakerLayoutMask{1} << 17;
inline constexpr SpeakerLayoutMask LFE2 = SpeakerLayoutMask{1} << 18;
inline constexpr SpeakerLayoutMask TSL = SpeakerLayoutMask{1} << 19;
inline constexpr SpeakerLayoutMask TSR = SpeakerLayoutMask{1} << 20;
inline constexpr SpeakerLayoutMask LCS = SpeakerLayoutMask{1} << 21;
inline constexpr SpeakerLayoutMask RCS = SpeakerLayoutMask{1} << 22;
inline constexpr SpeakerLayoutMask BFL = SpeakerLayoutMask{1} << 23;
inline constexpr SpeakerLayoutMask BFR = SpeakerLayoutMask{1} << 24;
inline constexpr SpeakerLayoutMask BFC = SpeakerLayoutMask{1} << 25;
inline constexpr SpeakerLayoutMask BSL = SpeakerLayoutMask{1} << 26;
inline constexpr SpeakerLayoutMask BSR = SpeakerLayoutMask{1} << 27;
inline constexpr SpeakerLayoutMask BRL = SpeakerLayoutMask{1} << 28;
inline constexpr SpeakerLayoutMask BRR = SpeakerLayoutMask{1} << 29;
inline constexpr SpeakerLayoutMask BRC = SpeakerLayoutMask{1} << 30;
inline constexpr SpeakerLayoutMask PL = SpeakerLayoutMask{1} << 31;
inline constexpr SpeakerLayoutMask PR = SpeakerLayoutMask{1} << 32;
inline constexpr SpeakerLayoutMask ACN0 = SpeakerLayoutMask{1} << 33;
inline constexpr SpeakerLayoutMask ACN1 = SpeakerLayoutMask{1} << 34;
inline constexpr SpeakerLayoutMask ACN2 = SpeakerLayoutMask{1} << 35;
inline constexpr SpeakerLayoutMask ACN3 = SpeakerLayoutMask{1} << 36;
inline constexpr SpeakerLayoutMask ACN4 = SpeakerLayoutMask{1} << 37;
inline constexpr SpeakerLayoutMask ACN5 = SpeakerLayoutMask{1} << 38;
inline constexpr SpeakerLayoutMask ACN6 = SpeakerLayoutMask{1} << 39;
inline constexpr SpeakerLayoutMask ACN7 = SpeakerLayoutMask{1} << 40;
inline constexpr SpeakerLayoutMask ACN8 = SpeakerLayoutMask{1} << 41;
inline constexpr SpeakerLayoutMask ACN9 = SpeakerLayoutMask{1} << 42;
inline constexpr SpeakerLayoutMask ACN10 = SpeakerLayoutMask{1} << 43;
inline constexpr SpeakerLayoutMask ACN11 = SpeakerLayoutMask{1} << 44;
inline constexpr SpeakerLayoutMask ACN12 = SpeakerLayoutMask{1} << 45;
inline constexpr SpeakerLayoutMask ACN13 = SpeakerLayoutMask{1} << 46;
inline constexpr SpeakerLayoutMask ACN14 = SpeakerLayoutMask{1} << 47;
inline constexpr SpeakerLayoutMask ACN15 = SpeakerLayoutMask{1} << 48;
inline constexpr SpeakerLayoutMask LW = SpeakerLayoutMask{1} << 49;
inline constexpr SpeakerLayoutMask RW = SpeakerLayoutMask{1} << 50;
} // namespace Speaker

// The layouts the program itself refers to by name.
namespace SpeakerLayout {
inline constexpr SpeakerLayoutMask Mono = Speaker::C;
inline constexpr SpeakerLayoutMask Stereo = Speaker::L | Speaker::R;
inline constexpr SpeakerLayoutMask Quadro = Speaker::L | Speaker::R | Speaker::LS | Speaker::RS;
} // namespace SpeakerLayout

// Short name ("L", "LFE", "ACN15") of a single speaker bit; null for zero, several bits or bits
// above 50.
const char* getSpeakerShortName(SpeakerLayoutMask speaker) noexcept;
// Long name ("Left", "Ambisonics 1") with the same rule.
const char* getSpeakerName(SpeakerLayoutMask speaker) noexcept;

// Bit index 0 to 50 of a single speaker bit, -1 for anything else.
std::int32_t speakerToIndex(SpeakerLayoutMask speaker) noexcept;
// 1 << (index mod 64), shifted on 64 bits; indices outside 0 to 50 give no speaker of the model.
SpeakerLayoutMask indexToSpeaker(std::int32_t index) noexcept;

// Name of the whole layout ("5.1", "Ambisonics 1"); "Empty" for 0, "Unknown" when it has none.
// Never null.
const char* getChannelConfigName(SpeakerLayoutMask mask) noexcept;

// Whether the mask holds at least one speaker of that side. LW and RW belong to neither side.
bool isLeftSpeaker(SpeakerLayoutMask mask) noexcept;
bool isRightSpeaker(SpeakerLayoutMask mask) noexcept;

// Direction in the horizontal plane in degrees, negative to the left, of a single speaker bit
// within the output layout `configuration`; 0 for anything that is not a single speaker.
float getSpeakerAngle(SpeakerLayoutMask speaker, SpeakerLayoutMask configuration) noexcept;

// The mirror speaker of a left speaker (or LW) / right speaker (or RW); every other value,
// several bits or a speaker of the other side included, comes back unchanged.
SpeakerLayoutMask rightFromLeftSpeaker(SpeakerLayoutMask speaker) noexcept;
SpeakerLayoutMask leftFromRightSpeaker(SpeakerLayoutMask speaker) noexcept;

} // namespace Toolkit
