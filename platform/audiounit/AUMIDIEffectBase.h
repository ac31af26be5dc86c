#pragma once
// Our stand-in for the SDK's effect that also takes MIDI.

#include "platform/audiounit/AUEffectBase.h"
#include "platform/audiounit/AUMIDIBase.h"

class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase {
  public:
    explicit AUMIDIEffectBase(AudioComponentInstance instance, bool processesInPlace = true)
        : AUEffectBase(instance, processesInPlace), AUMIDIBase(static_cast<AUBase&>(*this)) {}
};
