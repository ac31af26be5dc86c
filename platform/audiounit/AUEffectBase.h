#pragma once
// Our stand-in for the SDK's effect base: one input and one output bus, the bypass property, and
// the render that pulls input 0 and hands input and output buffer lists to ProcessBufferLists
// (or copies input to output while bypassed).

#include "platform/audiounit/AUBase.h"

#include <atomic>

class AUEffectBase : public AUBase {
  public:
    explicit AUEffectBase(AudioComponentInstance instance, bool processesInPlace = true);

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, bool& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return !IsInitialized(); }
    bool CanScheduleParameters() const override { return false; }
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) noexcept override;

    // Copies input to output by default. Audio thread.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                        AudioBufferList& output, UInt32 frames) noexcept;

    bool IsBypassEffect() const { return bypass.load(std::memory_order_acquire); }
    void SetBypassEffect(bool on) { bypass.store(on, std::memory_order_release); }
    bool ProcessesInPlace() const { return processesInPlace; }

  private:
    std::atomic<bool> bypass{false};
    bool processesInPlace;
};
