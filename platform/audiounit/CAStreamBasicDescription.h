#pragma once
// Our stand-in for the SDK's stream-description helper: the canonical float format and the
// wildcard equivalence the SDK uses when it compares formats (a zero field matches anything).

#include "platform/audiounit/CoreAudioTypes.h"

class CAStreamBasicDescription {
  public:
    // 32-bit float, non-interleaved, one frame per packet.
    static AudioStreamBasicDescription canonical(Float64 sampleRate, UInt32 channels);
    // Equal sample rate, format, flags, packet and frame layout and channel count; a field that is
    // zero in either description matches anything.
    static bool IsEquivalent(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b);
};
