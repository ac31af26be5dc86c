#include "reverb/ChannelConfigRules.h"

namespace halvo::tarrow {

bool isChannelConfigSupported3D(Toolkit::SpeakerLayoutMask inMask, Toolkit::SpeakerLayoutMask outMask,
                                std::uint32_t outputCount) noexcept {
    using Toolkit::SpeakerLayout::Mono;
    using Toolkit::SpeakerLayout::Stereo;
    return outputCount == 1 && outMask == Stereo && (inMask == Stereo || inMask == Mono);
}

} // namespace halvo::tarrow
