#include "platform/audiounit/AUElement.h"

AUElement::~AUElement() {
    if (name != nullptr)
        CFRelease(name);
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const {
    return HasParameterID(id) ? parameters[id] : 0.0f;
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (HasParameterID(id))
        parameters[id] = value;
}

void AUElement::SetName(CFStringRef newName) {
    if (newName != nullptr)
        CFRetain(newName);
    if (name != nullptr)
        CFRelease(name);
    name = newName;
}
