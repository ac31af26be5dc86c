#include "platform/audiounit/AUEffectBase.h"

#include <algorithm>
#include <cstring>

namespace {

void copyBuffers(const AudioBufferList& input, AudioBufferList& output, UInt32 frames) noexcept {
    for (UInt32 b = 0; b < output.mNumberBuffers; ++b) {
        auto* to = static_cast<float*>(output.mBuffers[b].mData);
        if (to == nullptr)
            continue;
        const float* from =
            b < input.mNumberBuffers ? static_cast<const float*>(input.mBuffers[b].mData) : nullptr;
        if (from == nullptr)
            std::fill(to, to + frames, 0.0f);
        else if (from != to)
            std::memmove(to, from, frames * sizeof(float));
    }
}

} // namespace

AUEffectBase::AUEffectBase(AudioComponentInstance instance, bool processesInPlace)
    : AUBase(instance, 1, 1), processesInPlace(processesInPlace) {}

OSStatus AUEffectBase::Initialize() {
    // An effect's buses must agree on the channel count unless the unit lists its own pairs.
    if (SupportedNumChannels(nullptr) > 0 || Inputs().GetNumberOfElements() == 0 ||
        Outputs().GetNumberOfElements() == 0)
        return noErr;
    return GetInput(0).NumberChannels() == GetOutput(0).NumberChannels() ? noErr
                                                                         : kAudioUnitErr_FormatNotSupported;
}

void AUEffectBase::Cleanup() {}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
    return noErr;
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32& size, bool& writable) {
    if (scope == kAudioUnitScope_Global &&
        (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
        size = sizeof(UInt32);
        writable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* data) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_BypassEffect) {
        *static_cast<UInt32*>(data) = IsBypassEffect() ? 1 : 0;
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_InPlaceProcessing) {
        *static_cast<UInt32*>(data) = processesInPlace ? 1 : 0;
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, data);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* data, UInt32 size) {
    if (scope == kAudioUnitScope_Global &&
        (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
        if (data == nullptr || size < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        const bool on = *static_cast<const UInt32*>(data) != 0;
        if (id == kAudioUnitProperty_BypassEffect) {
            if (on != IsBypassEffect() && on)
                Reset(kAudioUnitScope_Global, 0);
            SetBypassEffect(on);
        } else {
            processesInPlace = on;
        }
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                              UInt32 frames) noexcept {
    AUIOElement* in = Inputs().GetIOElement(0);
    AUIOElement* out = Outputs().GetIOElement(0);
    auto* input = dynamic_cast<AUInputElement*>(in);
    if (input == nullptr || out == nullptr || !input->IsActive())
        return kAudioUnitErr_NoConnection;
    const OSStatus pulled = input->PullInput(flags, timeStamp, 0, frames);
    if (pulled != noErr)
        return pulled;
    if (IsBypassEffect()) {
        copyBuffers(input->GetBufferList(), out->GetBufferList(), frames);
        return noErr;
    }
    return ProcessBufferLists(flags, input->GetBufferList(), out->GetBufferList(), frames);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                          AudioBufferList& output, UInt32 frames) noexcept {
    copyBuffers(input, output, frames);
    return noErr;
}
