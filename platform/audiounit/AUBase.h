#pragma once
// Our stand-in for the SDK's Audio Unit base: scopes and elements, the standard properties and
// their listeners, parameters, class-info save and restore, host callbacks, initialisation and
// the render entry. Host calls arrive through the Dispatch and Do methods; units override the
// virtual hooks below them, as with the published SDK.
//
// Threads: properties, initialisation and state on the host's main thread; DoRender and the
// parameter calls also on the render thread. Nothing here locks.

#include "platform/audiounit/AUInputElement.h"
#include "platform/audiounit/AUOutputElement.h"
#include "platform/audiounit/AUScope.h"
#include "platform/audiounit/ComponentBase.h"

#include <memory>
#include <vector>

class AUBase : public ComponentBase {
  public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;

    AUBase(AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements);
    ~AUBase() override;

    void PostConstructor() override { CreateElements(); }

    // Host entries.
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, bool& writable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* data);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);
    OSStatus DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& value);
    OSStatus DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
    OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 outputBus,
                      UInt32 frames, AudioBufferList& ioData) noexcept;
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                    void* userData);

    // Hooks.
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, bool& writable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* data);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& value);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
    virtual bool CanScheduleParameters() const = 0;
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& info);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                              CFArrayRef* strings);
    virtual OSStatus SaveState(CFPropertyListRef* data);
    virtual OSStatus RestoreState(CFPropertyListRef data);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) = 0;
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                             const AudioStreamBasicDescription& format);
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** info);
    virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element);
    // Creates the elements of the initial counts; runs once.
    virtual void CreateElements();
    // Renders output bus 0 into its element's buffers. Audio thread.
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                            UInt32 frames) noexcept;

    // Sends the property-changed notice to every listener of id.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    AUScope& Globals() { return globals; }
    AUScope& Inputs() { return inputs; }
    AUScope& Outputs() { return outputs; }
    // Null for a scope without elements.
    AUScope* GetScope(AudioUnitScope scope);
    // Throws kAudioUnitErr_InvalidElement (as an OSStatus) when missing.
    AUElement& GetElement(AudioUnitScope scope, AudioUnitElement element);
    AUIOElement& GetIOElement(AudioUnitScope scope, AudioUnitElement element);
    AUInputElement& GetInput(AudioUnitElement element);
    AUOutputElement& GetOutput(AudioUnitElement element);
    // Sets the number of elements of the input or output scope.
    OSStatus SetBusCount(AudioUnitScope scope, UInt32 count);

    bool IsInitialized() const { return initialized; }
    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice; }
    void SetMaxFramesPerSlice(UInt32 frames) { maxFramesPerSlice = frames; }
    // Not retained for the caller; null when the host named no context.
    CFStringRef GetContextName() const { return contextName; }
    const HostCallbackInfo& GetHostCallbackInfo() const { return hostCallbacks; }

    // kAudioUnitErr_CannotDoInCurrentContext when the host gave no such callback.
    OSStatus CallHostBeatAndTempo(Float64* currentBeat, Float64* currentTempo) const noexcept;
    OSStatus CallHostMusicalTimeLocation(UInt32* deltaSampleOffsetToNextBeat, Float32* timeSigNumerator,
                                         UInt32* timeSigDenominator,
                                         Float64* currentMeasureDownBeat) const noexcept;
    OSStatus CallHostTransportState(Boolean* isPlaying, Boolean* transportStateChanged,
                                    Float64* currentSampleInTimeLine, Boolean* isCycling,
                                    Float64* cycleStartBeat, Float64* cycleEndBeat) const noexcept;

  private:
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    OSStatus SaveParameters(CFMutableDictionaryRef dictionary);
    OSStatus RestoreParameters(CFDataRef data);

    AUScope globals;
    AUScope inputs;
    AUScope outputs;
    UInt32 initialInputs;
    UInt32 initialOutputs;
    bool elementsCreated = false;
    bool initialized = false;
    UInt32 maxFramesPerSlice = kDefaultMaxFramesPerSlice;
    CFStringRef contextName = nullptr;
    HostCallbackInfo hostCallbacks{};
    std::vector<Listener> listeners;
};
