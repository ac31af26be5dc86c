#pragma once
// What the module tells an AAX host's scan: one effect with a native component per pair of input
// and output stems the plug-in accepts. GetEffectDescriptions itself is the module's global entry
// (platform/aax/AAX_Exports.h).

#include "platform/aax/AAX.h"

#include <cstdint>
#include <string>

class AAX_IEffectDescriptor;
class AudioPluginBase;

namespace halvo::aax {

// Names hosts show may have at most this many characters.
inline constexpr std::size_t kMaxNameLength = 31;
// The base of the native plug-in ids: 'tlkt' minus ((input stem index << 8) | output stem index).
inline constexpr AAX_CTypeID kNativeIdBase = AAX_FourCC('t', 'l', 'k', 't');

// The effect identifier: reverse maker domain, a format word and the product code.
std::string aaxEffectIdentifier(std::uint32_t productCode);

// The name of auxiliary output bus `bus` (1 on) of a stem with `channels` channels.
std::string aaxAuxOutputName(int bus, int channels);

// Adds one component for the masks and bus count; -20004 when the descriptor gives no component
// or property map.
AAX_Result registerAaxComponent(AAX_IEffectDescriptor* effectDescriptor, AudioPluginBase* plugin,
                                std::uint64_t inputMask, std::uint64_t outputMask,
                                std::uint32_t outputBusCount);

} // namespace halvo::aax
