#pragma once
// Our stand-in for the SDK's element: one bus (or the global element) of a scope, with the
// parameter values the SDK keeps for it and its name.

#include "platform/audiounit/AudioUnitProperties.h"

#include <vector>

class AUBase;

class AUElement {
  public:
    explicit AUElement(AUBase& audioUnit) : audioUnit(audioUnit) {}
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase& GetAudioUnit() const { return audioUnit; }

    // Indexed parameters 0 to count - 1, all 0.
    void UseIndexedParameters(UInt32 count) { parameters.assign(count, 0.0f); }
    UInt32 GetNumberOfParameters() const { return static_cast<UInt32>(parameters.size()); }
    bool HasParameterID(AudioUnitParameterID id) const { return id < parameters.size(); }
    // 0 for an id without a value.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    // Not retained for the caller.
    CFStringRef GetName() const { return name; }
    // Retains the new name.
    void SetName(CFStringRef newName);

  private:
    AUBase& audioUnit;
    std::vector<AudioUnitParameterValue> parameters;
    CFStringRef name = nullptr;
};
