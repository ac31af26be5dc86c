#pragma once
// The program's speaker-layout masks and VST 3 speaker arrangements, both ways.

#include <cstdint>

namespace halvo::vst3 {

// A mask of exactly the centre speaker is the mono arrangement; otherwise each speaker maps to the
// VST 3 speaker of its name (LW and RW have none and are dropped).
std::uint64_t speakerLayoutToVst3Arrangement(std::uint64_t mask) noexcept;
// The reverse; VST 3 speakers without a counterpart (mono among others, ACN16 up, Lw, Rw) drop.
std::uint64_t vst3ArrangementToSpeakerLayout(std::uint64_t arrangement) noexcept;

} // namespace halvo::vst3
