#pragma once
// Conversions between the program's speaker-layout masks and Audio Unit channel layout tags, the
// candidate layouts per channel count and the channel order maps that route host buffers to
// plug-in channels. Tables only: stateless, no allocation except the returned lists.

#include "platform/audiounit/CoreAudioTypes.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/wrappers/au/AuHostKind.h"

#include <array>
#include <cstdint>
#include <vector>

namespace halvo::au {

inline constexpr int kChannelOrderSize = 51;
using ChannelOrder = std::array<std::int32_t, kChannelOrderSize>;

// Every tag that writes mask, in order; none for masks without tags. No listed tag reads back as
// another mask.
std::vector<AudioChannelLayoutTag> speakerLayoutToAuLayoutTags(Toolkit::SpeakerLayoutMask mask);
// The one tag a mask is told as; kAudioChannelLayoutTag_Unknown when it has none.
AudioChannelLayoutTag speakerLayoutToAuLayoutTag(Toolkit::SpeakerLayoutMask mask) noexcept;
// The tags offered to this kind of host: Digital Performer gets one tag for a few masks only.
std::vector<AudioChannelLayoutTag> hostAuLayoutTags(AuHostKind host, Toolkit::SpeakerLayoutMask mask);
// 0 for tags the program does not know.
Toolkit::SpeakerLayoutMask auLayoutTagToSpeakerLayout(AudioChannelLayoutTag tag) noexcept;
// Candidate masks for a channel count, most likely first.
std::vector<Toolkit::SpeakerLayoutMask> speakerLayoutsForChannelCount(AuHostKind host, int channels);
// Entry i is the host buffer of the tag's mask's i-th speaker; identity for tags in mask order.
// Throws std::runtime_error "Channel not part of configuration!" if a table lacked a speaker.
void auChannelOrderMap(ChannelOrder& map, AudioChannelLayoutTag tag);

} // namespace halvo::au
