#pragma once
// Which channel configurations the reverb accepts: a mono or stereo input into one stereo
// output bus. The engine and the adapters can carry wider layouts; this product admits no more.

#include "toolkit_multiwindow/SpeakerLayout.h"

#include <cstdint>

namespace halvo::tarrow {

bool isChannelConfigSupported3D(Toolkit::SpeakerLayoutMask inMask, Toolkit::SpeakerLayoutMask outMask,
                                std::uint32_t outputCount) noexcept;

} // namespace halvo::tarrow
