#pragma once
// The plug-in's state chunk in the host's component stream. Written as "Size" + u32 length + text;
// read in that form, with the 0x12340002 prefix, as a VST 2 wrapper bank ("VstW"), or as bare
// text. Every length read from the stream is checked against the bytes left before anything is
// allocated for it, so a lying length is refused instead of reserved.

#include "platform/vst3/FUnknown.h"

class AudioPluginBase;

namespace halvo::vst3 {

class Vst3StateCarrier {
  public:
    static constexpr Steinberg::uint32 kSizeTag = 0x657A6953;    // "Size"
    static constexpr Steinberg::uint32 kPrefixTag = 0x12340002;  // a byte and a "Size" form follow
    static constexpr Steinberg::uint32 kWrapperTag = 0x57747356; // "VstW"
    static constexpr Steinberg::int64 kBankChunkOffset = 160;    // chunk bytes within the bank
    static constexpr Steinberg::int64 kBankChunkLengthOffset = 156;

    // kResultFalse when the stream refused any of the bytes (a cut save is no save).
    static Steinberg::tresult write(Steinberg::IBStream* stream, AudioPluginBase& plugin);
    // kResultFalse also when the plug-in refuses the text, in every form: a host must never take a
    // refused state for a loaded one.
    static Steinberg::tresult read(Steinberg::IBStream* stream, AudioPluginBase& plugin);
};

} // namespace halvo::vst3
