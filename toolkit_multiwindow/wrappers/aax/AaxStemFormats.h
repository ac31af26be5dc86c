#pragma once
// Conversions between AAX stem formats and the program's speaker-layout masks, the channel order
// of each stem, and the stems offered to the host. All stateless and real-time safe.

#include "toolkit_multiwindow/SpeakerLayout.h"

#include <array>
#include <cstdint>

namespace halvo::aax {

inline constexpr int kChannelMapSize = 16;
inline constexpr int kStemFormatListSize = 38;

// The mask of a supported stem; 0 for any other value (the "none" stem included).
Toolkit::SpeakerLayoutMask aaxStemFormatToSpeakerLayout(std::uint32_t stemFormat) noexcept;
// The stem whose mask equals the given one; the "none" stem for any other mask.
std::uint32_t speakerLayoutToAaxStemFormat(Toolkit::SpeakerLayoutMask mask) noexcept;
// For each plug-in channel (ascending mask bits) the host channel of the stem it maps to: the
// identity first, then the stem's own order over its channel count. Unknown stems keep the identity.
void aaxChannelOrderMap(std::int32_t* map, std::uint32_t stemFormat) noexcept;
// The stems offered to the host, in the order the description walks them.
const std::array<std::uint32_t, kStemFormatListSize>& aaxStemFormatList() noexcept;

} // namespace halvo::aax
