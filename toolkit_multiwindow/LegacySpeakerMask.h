#pragma once
// The older 27-bit speaker mask that four operations of the plug-in interface still take and
// return. Bits 0 to 18 are the same speakers as in SpeakerLayoutMask; 19 to 26 are ACN0, ACN2,
// ACN1, ACN3, TSL, TSR, LCS and RCS. The other speakers of the model have no legacy bit.

#include "toolkit_multiwindow/SpeakerLayout.h"

#include <cstdint>

namespace Toolkit {

using LegacySpeakerMask = std::uint32_t;

inline constexpr int kNumLegacySpeakers = 27;

// One speaker bit to its legacy bit; 0 for zero, several bits, bits above 50 and speakers
// without a legacy bit.
LegacySpeakerMask speakerToLegacySpeaker(SpeakerLayoutMask speaker) noexcept;
// One legacy bit to its speaker bit; 0 for zero, several bits and bits 27 to 31.
SpeakerLayoutMask legacySpeakerToSpeaker(LegacySpeakerMask legacySpeaker) noexcept;

// Whole masks, bit by bit. Speakers without a counterpart drop out.
SpeakerLayoutMask legacySpeakerMaskToSpeakerLayout(LegacySpeakerMask legacyMask) noexcept;
LegacySpeakerMask speakerLayoutToLegacySpeakerMask(SpeakerLayoutMask mask) noexcept;

} // namespace Toolkit
