#include "platform/audiounit/AUBase.h"

#include "platform/audiounit/CAStreamBasicDescription.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace {

constexpr SInt32 kClassInfoVersion = 0;

// Runs fn; an element lookup that failed becomes its status, anything else a generic failure.
template <typename Fn> OSStatus guardedStatus(Fn&& fn) {
    try {
        return fn();
    } catch (OSStatus status) {
        return status;
    } catch (const std::bad_alloc&) {
        return kAudio_ParamError;
    } catch (...) {
        return kAudio_ParamError;
    }
}

void setNumber(CFMutableDictionaryRef dictionary, const char* key, SInt32 value) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, CFSTR(key), number);
    CFRelease(number);
}

bool readNumber(CFDictionaryRef dictionary, const char* key, SInt32& value) {
    CFTypeRef number = CFDictionaryGetValue(dictionary, CFSTR(key));
    return number != nullptr && CFGetTypeID(number) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value);
}

void putBigEndian(std::vector<std::uint8_t>& out, UInt32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

UInt32 getBigEndian(const std::uint8_t* in) {
    return (UInt32{in[0]} << 24) | (UInt32{in[1]} << 16) | (UInt32{in[2]} << 8) | UInt32{in[3]};
}

} // namespace

AUBase::AUBase(AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements)
    : ComponentBase(instance), globals(*this, kAudioUnitScope_Global), inputs(*this, kAudioUnitScope_Input),
      outputs(*this, kAudioUnitScope_Output), initialInputs(numInputElements),
      initialOutputs(numOutputElements) {}

AUBase::~AUBase() {
    if (contextName != nullptr)
        CFRelease(contextName);
}

void AUBase::CreateElements() {
    if (elementsCreated)
        return;
    globals.SetNumberOfElements(1);
    inputs.SetNumberOfElements(initialInputs);
    outputs.SetNumberOfElements(initialOutputs);
    elementsCreated = true;
}

std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement) {
    switch (scope) {
    case kAudioUnitScope_Input:
        return std::make_unique<AUInputElement>(*this);
    case kAudioUnitScope_Output:
        return std::make_unique<AUOutputElement>(*this);
    default:
        return std::make_unique<AUElement>(*this);
    }
}

AUScope* AUBase::GetScope(AudioUnitScope scope) {
    switch (scope) {
    case kAudioUnitScope_Global:
        return &globals;
    case kAudioUnitScope_Input:
        return &inputs;
    case kAudioUnitScope_Output:
        return &outputs;
    default:
        return nullptr;
    }
}

AUElement& AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) {
    AUScope* found = GetScope(scope);
    if (found == nullptr)
        throw OSStatus{kAudioUnitErr_InvalidScope};
    return found->SafeGetElement(element);
}

AUIOElement& AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element) {
    auto* io = dynamic_cast<AUIOElement*>(&GetElement(scope, element));
    if (io == nullptr)
        throw OSStatus{kAudioUnitErr_InvalidElement};
    return *io;
}

AUInputElement& AUBase::GetInput(AudioUnitElement element) {
    return static_cast<AUInputElement&>(GetIOElement(kAudioUnitScope_Input, element));
}

AUOutputElement& AUBase::GetOutput(AudioUnitElement element) {
    return static_cast<AUOutputElement&>(GetIOElement(kAudioUnitScope_Output, element));
}

OSStatus AUBase::SetBusCount(AudioUnitScope scope, UInt32 count) {
    if (initialized)
        return kAudioUnitErr_Initialized;
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        return kAudioUnitErr_InvalidScope;
    GetScope(scope)->SetNumberOfElements(count);
    return noErr;
}

OSStatus AUBase::DoInitialize() {
    if (initialized)
        return noErr;
    return guardedStatus([&] {
        const OSStatus result = Initialize();
        if (result != noErr)
            return result;
        for (AUScope* scope : {&inputs, &outputs})
            for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
                scope->GetIOElement(i)->AllocateBuffer(maxFramesPerSlice);
        initialized = true;
        return noErr;
    });
}

void AUBase::DoCleanup() {
    if (!initialized)
        return;
    Cleanup();
    initialized = false;
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element) {
    return guardedStatus([&] { return Reset(scope, element); });
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    return noErr;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32& size, bool& writable) {
    return guardedStatus([&]() -> OSStatus {
        writable = false;
        switch (id) {
        case kAudioUnitProperty_ClassInfo:
            size = sizeof(CFPropertyListRef);
            writable = true;
            return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_MakeConnection:
            size = sizeof(AudioUnitConnection);
            writable = true;
            return scope == kAudioUnitScope_Input ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_SetRenderCallback:
            size = sizeof(AURenderCallbackStruct);
            writable = true;
            return scope == kAudioUnitScope_Input ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_SampleRate:
            size = sizeof(Float64);
            writable = true;
            GetIOElement(scope, element);
            return noErr;
        case kAudioUnitProperty_StreamFormat:
            size = sizeof(AudioStreamBasicDescription);
            writable = StreamFormatWritable(scope, element);
            GetIOElement(scope, element);
            return noErr;
        case kAudioUnitProperty_ParameterList: {
            AUScope* found = GetScope(scope);
            size = found != nullptr && found->GetElement(element) != nullptr
                       ? found->GetElement(element)->GetNumberOfParameters() * sizeof(AudioUnitParameterID)
                       : 0;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo:
            size = sizeof(AudioUnitParameterInfo);
            return noErr;
        case kAudioUnitProperty_ParameterValueStrings:
            size = sizeof(CFArrayRef);
            return GetParameterValueStrings(scope, element, nullptr);
        case kAudioUnitProperty_ElementCount:
            size = sizeof(UInt32);
            writable = scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
            return GetScope(scope) != nullptr ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_Latency:
            size = sizeof(Float64);
            return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_TailTime:
            size = sizeof(Float64);
            return SupportsTail() ? noErr : kAudioUnitErr_InvalidProperty;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            size = sizeof(UInt32);
            writable = true;
            return noErr;
        case kAudioUnitProperty_SupportedNumChannels: {
            const UInt32 count = SupportedNumChannels(nullptr);
            size = count * sizeof(AUChannelInfo);
            return count > 0 ? noErr : kAudioUnitErr_InvalidProperty;
        }
        case kAudioUnitProperty_AudioChannelLayout: {
            size = GetIOElement(scope, element).GetAudioChannelLayout(nullptr, writable);
            return size > 0 ? noErr : kAudioUnitErr_InvalidProperty;
        }
        case kAudioUnitProperty_SupportedChannelLayoutTags: {
            size = GetIOElement(scope, element).GetChannelLayoutTags(nullptr) * sizeof(AudioChannelLayoutTag);
            return size > 0 ? noErr : kAudioUnitErr_InvalidProperty;
        }
        case kAudioUnitProperty_ContextName:
            size = sizeof(CFStringRef);
            writable = true;
            return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_HostCallbacks:
            size = sizeof(HostCallbackInfo);
            writable = true;
            return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
        case kAudioUnitProperty_ElementName:
            size = sizeof(CFStringRef);
            writable = true;
            GetElement(scope, element);
            return noErr;
        default:
            return GetPropertyInfo(id, scope, element, size, writable);
        }
    });
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data) {
    if (data == nullptr)
        return kAudio_ParamError;
    return guardedStatus([&]() -> OSStatus {
        switch (id) {
        case kAudioUnitProperty_ClassInfo:
            return SaveState(static_cast<CFPropertyListRef*>(data));
        case kAudioUnitProperty_SampleRate:
            *static_cast<Float64*>(data) = GetIOElement(scope, element).GetStreamFormat().mSampleRate;
            return noErr;
        case kAudioUnitProperty_StreamFormat:
            *static_cast<AudioStreamBasicDescription*>(data) = GetIOElement(scope, element).GetStreamFormat();
            return noErr;
        case kAudioUnitProperty_ParameterList: {
            AUElement& owner = GetElement(scope, element);
            auto* ids = static_cast<AudioUnitParameterID*>(data);
            for (UInt32 i = 0; i < owner.GetNumberOfParameters(); ++i)
                ids[i] = i;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo: {
            auto& info = *static_cast<AudioUnitParameterInfo*>(data);
            const AudioUnitParameterID parameter = element;
            info = AudioUnitParameterInfo{};
            return GetParameterInfo(scope, parameter, info);
        }
        case kAudioUnitProperty_ParameterValueStrings:
            return GetParameterValueStrings(scope, element, static_cast<CFArrayRef*>(data));
        case kAudioUnitProperty_ElementCount: {
            AUScope* found = GetScope(scope);
            if (found == nullptr)
                return kAudioUnitErr_InvalidScope;
            *static_cast<UInt32*>(data) = found->GetNumberOfElements();
            return noErr;
        }
        case kAudioUnitProperty_Latency:
            *static_cast<Float64*>(data) = GetLatency();
            return noErr;
        case kAudioUnitProperty_TailTime:
            if (!SupportsTail())
                return kAudioUnitErr_InvalidProperty;
            *static_cast<Float64*>(data) = GetTailTime();
            return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            *static_cast<UInt32*>(data) = maxFramesPerSlice;
            return noErr;
        case kAudioUnitProperty_SupportedNumChannels: {
            const AUChannelInfo* info = nullptr;
            const UInt32 count = SupportedNumChannels(&info);
            if (count == 0 || info == nullptr)
                return kAudioUnitErr_InvalidProperty;
            std::memcpy(data, info, count * sizeof(AUChannelInfo));
            return noErr;
        }
        case kAudioUnitProperty_AudioChannelLayout: {
            bool writable = false;
            return GetIOElement(scope, element)
                               .GetAudioChannelLayout(static_cast<AudioChannelLayout*>(data), writable) > 0
                       ? noErr
                       : kAudioUnitErr_InvalidProperty;
        }
        case kAudioUnitProperty_SupportedChannelLayoutTags:
            return GetIOElement(scope, element)
                               .GetChannelLayoutTags(static_cast<AudioChannelLayoutTag*>(data)) > 0
                       ? noErr
                       : kAudioUnitErr_InvalidProperty;
        case kAudioUnitProperty_ContextName:
            *static_cast<CFStringRef*>(data) =
                contextName != nullptr ? static_cast<CFStringRef>(CFRetain(contextName)) : nullptr;
            return noErr;
        case kAudioUnitProperty_HostCallbacks:
            *static_cast<HostCallbackInfo*>(data) = hostCallbacks;
            return noErr;
        case kAudioUnitProperty_ElementName: {
            CFStringRef name = GetElement(scope, element).GetName();
            *static_cast<CFStringRef*>(data) =
                name != nullptr ? static_cast<CFStringRef>(CFRetain(name)) : nullptr;
            return name != nullptr ? noErr : kAudioUnitErr_PropertyNotInUse;
        }
        default:
            return GetProperty(id, scope, element, data);
        }
    });
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* data, UInt32 size) {
    return guardedStatus([&]() -> OSStatus {
        OSStatus result = noErr;
        switch (id) {
        case kAudioUnitProperty_ClassInfo:
            if (data == nullptr || size < sizeof(CFPropertyListRef))
                return kAudioUnitErr_InvalidPropertyValue;
            result = RestoreState(*static_cast<const CFPropertyListRef*>(data));
            break;
        case kAudioUnitProperty_MakeConnection:
            if (data == nullptr || size < sizeof(AudioUnitConnection))
                return kAudioUnitErr_InvalidPropertyValue;
            GetInput(element).SetConnection(*static_cast<const AudioUnitConnection*>(data));
            break;
        case kAudioUnitProperty_SetRenderCallback: {
            if (data == nullptr || size < sizeof(AURenderCallbackStruct))
                return kAudioUnitErr_InvalidPropertyValue;
            const auto& callback = *static_cast<const AURenderCallbackStruct*>(data);
            GetInput(element).SetInputCallback(callback.inputProc, callback.inputProcRefCon);
            break;
        }
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_StreamFormat: {
            if (data == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            AUIOElement& io = GetIOElement(scope, element);
            if (!StreamFormatWritable(scope, element))
                return kAudioUnitErr_PropertyNotWritable;
            const AudioStreamBasicDescription previous = io.GetStreamFormat();
            AudioStreamBasicDescription format = previous;
            if (id == kAudioUnitProperty_SampleRate) {
                if (size < sizeof(Float64))
                    return kAudioUnitErr_InvalidPropertyValue;
                format.mSampleRate = *static_cast<const Float64*>(data);
            } else {
                if (size < sizeof(AudioStreamBasicDescription))
                    return kAudioUnitErr_InvalidPropertyValue;
                format = *static_cast<const AudioStreamBasicDescription*>(data);
            }
            if (!ValidFormat(scope, element, format))
                return kAudioUnitErr_FormatNotSupported;
            result = ChangeStreamFormat(scope, element, previous, format);
            break;
        }
        case kAudioUnitProperty_ElementCount:
            if (data == nullptr || size < sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            result = SetBusCount(scope, *static_cast<const UInt32*>(data));
            break;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            if (data == nullptr || size < sizeof(UInt32) || *static_cast<const UInt32*>(data) == 0)
                return kAudioUnitErr_InvalidPropertyValue;
            if (initialized)
                return kAudioUnitErr_Initialized;
            maxFramesPerSlice = *static_cast<const UInt32*>(data);
            break;
        case kAudioUnitProperty_AudioChannelLayout:
            if (data == nullptr || size < offsetof(AudioChannelLayout, mChannelDescriptions))
                return kAudioUnitErr_InvalidPropertyValue;
            if (initialized)
                return kAudioUnitErr_Initialized;
            result = GetIOElement(scope, element)
                         .SetAudioChannelLayout(*static_cast<const AudioChannelLayout*>(data));
            break;
        case kAudioUnitProperty_ContextName: {
            if (scope != kAudioUnitScope_Global)
                return kAudioUnitErr_InvalidScope;
            CFStringRef name = data != nullptr && size >= sizeof(CFStringRef)
                                   ? *static_cast<const CFStringRef*>(data)
                                   : nullptr;
            if (name != nullptr)
                CFRetain(name);
            if (contextName != nullptr)
                CFRelease(contextName);
            contextName = name;
            break;
        }
        case kAudioUnitProperty_HostCallbacks:
            if (data == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            hostCallbacks = HostCallbackInfo{};
            std::memcpy(&hostCallbacks, data, std::min<std::size_t>(size, sizeof hostCallbacks));
            break;
        case kAudioUnitProperty_ElementName:
            if (data == nullptr || size < sizeof(CFStringRef))
                return kAudioUnitErr_InvalidPropertyValue;
            GetElement(scope, element).SetName(*static_cast<const CFStringRef*>(data));
            break;
        default:
            return SetProperty(id, scope, element, data, size);
        }
        if (result == noErr)
            PropertyChanged(id, scope, element);
        return result;
    });
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, bool&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format) {
    return GetIOElement(scope, element).SetStreamFormat(format);
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& format) {
    // The stand-in renders 32-bit float, non-interleaved, one channel per buffer.
    return format.mFormatID == kAudioFormatLinearPCM &&
           (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
           (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 && format.mBitsPerChannel == 32 &&
           format.mChannelsPerFrame > 0 && format.mSampleRate > 0.0;
}

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) {
    return 0;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      AudioUnitParameterValue& value) {
    return guardedStatus([&] { return GetParameter(id, scope, element, value); });
}

OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      AudioUnitParameterValue value, UInt32 bufferOffset) {
    return guardedStatus([&] { return SetParameter(id, scope, element, value, bufferOffset); });
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& value) {
    AUElement& owner = GetElement(scope, element);
    if (!owner.HasParameterID(id))
        return kAudioUnitErr_InvalidParameter;
    value = owner.GetParameter(id);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32) {
    AUElement& owner = GetElement(scope, element);
    if (!owner.HasParameterID(id))
        return kAudioUnitErr_InvalidParameter;
    owner.SetParameter(id, value);
    return noErr;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) noexcept {
    if (!initialized)
        return kAudioUnitErr_Uninitialized;
    if (frames > maxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    AUIOElement* output = outputs.GetIOElement(outputBus);
    if (output == nullptr || outputBus != 0)
        return kAudioUnitErr_InvalidElement;
    const bool hostBuffers = ioData.mNumberBuffers > 0 && ioData.mBuffers[0].mData != nullptr;
    if (hostBuffers)
        output->SetBufferList(ioData);
    else
        output->PrepareBuffer(frames);
    const OSStatus result = Render(flags, timeStamp, frames);
    if (result == noErr && !hostBuffers) {
        const AudioBufferList& own = output->GetBufferList();
        for (UInt32 b = 0; b < ioData.mNumberBuffers && b < own.mNumberBuffers; ++b)
            ioData.mBuffers[b] = own.mBuffers[b];
    }
    return result;
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) noexcept {
    return noErr;
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* userData) {
    if (proc == nullptr)
        return kAudio_ParamError;
    return guardedStatus([&] {
        listeners.push_back(Listener{id, proc, userData});
        return noErr;
    });
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* userData) {
    std::erase_if(listeners, [&](const Listener& listener) {
        return listener.id == id && listener.proc == proc && listener.userData == userData;
    });
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    // A listener may add or remove listeners: walk a copy.
    const std::vector<Listener> current = listeners;
    for (const Listener& listener : current)
        if (listener.id == id)
            listener.proc(listener.userData, GetComponentInstance(), id, scope, element);
}

OSStatus AUBase::CallHostBeatAndTempo(Float64* currentBeat, Float64* currentTempo) const noexcept {
    if (hostCallbacks.beatAndTempoProc == nullptr)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return hostCallbacks.beatAndTempoProc(hostCallbacks.hostUserData, currentBeat, currentTempo);
}

OSStatus AUBase::CallHostMusicalTimeLocation(UInt32* deltaSampleOffsetToNextBeat, Float32* timeSigNumerator,
                                             UInt32* timeSigDenominator,
                                             Float64* currentMeasureDownBeat) const noexcept {
    if (hostCallbacks.musicalTimeLocationProc == nullptr)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return hostCallbacks.musicalTimeLocationProc(hostCallbacks.hostUserData, deltaSampleOffsetToNextBeat,
                                                 timeSigNumerator, timeSigDenominator,
                                                 currentMeasureDownBeat);
}

OSStatus AUBase::CallHostTransportState(Boolean* isPlaying, Boolean* transportStateChanged,
                                        Float64* currentSampleInTimeLine, Boolean* isCycling,
                                        Float64* cycleStartBeat, Float64* cycleEndBeat) const noexcept {
    if (hostCallbacks.transportStateProc == nullptr)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return hostCallbacks.transportStateProc(hostCallbacks.hostUserData, isPlaying, transportStateChanged,
                                            currentSampleInTimeLine, isCycling, cycleStartBeat, cycleEndBeat);
}

OSStatus AUBase::SaveState(CFPropertyListRef* data) {
    if (data == nullptr)
        return kAudio_ParamError;
    const AudioComponentDescription description = GetComponentDescription();
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
    setNumber(dictionary, kAUPresetVersionKey, kClassInfoVersion);
    setNumber(dictionary, kAUPresetTypeKey, static_cast<SInt32>(description.componentType));
    setNumber(dictionary, kAUPresetSubtypeKey, static_cast<SInt32>(description.componentSubType));
    setNumber(dictionary, kAUPresetManufacturerKey, static_cast<SInt32>(description.componentManufacturer));
    SaveParameters(dictionary);
    CFDictionarySetValue(dictionary, CFSTR(kAUPresetNameKey), CFSTR("Untitled"));
    *data = dictionary;
    return noErr;
}

OSStatus AUBase::SaveParameters(CFMutableDictionaryRef dictionary) {
    // The global element's values: scope, element and count, then id and value pairs, big-endian.
    AUElement& global = globals.SafeGetElement(0);
    std::vector<std::uint8_t> bytes;
    putBigEndian(bytes, kAudioUnitScope_Global);
    putBigEndian(bytes, 0);
    putBigEndian(bytes, global.GetNumberOfParameters());
    for (UInt32 id = 0; id < global.GetNumberOfParameters(); ++id) {
        putBigEndian(bytes, id);
        UInt32 bits = 0;
        const AudioUnitParameterValue value = global.GetParameter(id);
        std::memcpy(&bits, &value, sizeof bits);
        putBigEndian(bytes, bits);
    }
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(dictionary, CFSTR(kAUPresetDataKey), data);
    CFRelease(data);
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state) {
    if (state == nullptr || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto dictionary = static_cast<CFDictionaryRef>(state);
    const AudioComponentDescription description = GetComponentDescription();
    SInt32 version = -1;
    SInt32 type = 0;
    SInt32 subtype = 0;
    SInt32 manufacturer = 0;
    if (!readNumber(dictionary, kAUPresetVersionKey, version) || version != kClassInfoVersion)
        return kAudioUnitErr_InvalidPropertyValue;
    if (!readNumber(dictionary, kAUPresetTypeKey, type) ||
        !readNumber(dictionary, kAUPresetSubtypeKey, subtype) ||
        !readNumber(dictionary, kAUPresetManufacturerKey, manufacturer))
        return kAudioUnitErr_InvalidPropertyValue;
    if (static_cast<UInt32>(type) != description.componentType ||
        static_cast<UInt32>(subtype) != description.componentSubType ||
        static_cast<UInt32>(manufacturer) != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    CFTypeRef data = CFDictionaryGetValue(dictionary, CFSTR(kAUPresetDataKey));
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    return RestoreParameters(static_cast<CFDataRef>(data));
}

OSStatus AUBase::RestoreParameters(CFDataRef data) {
    const std::uint8_t* bytes = CFDataGetBytePtr(data);
    const auto length = static_cast<std::uint64_t>(CFDataGetLength(data));
    // Blocks of scope, element, count and pairs. The first pass checks every length, the second
    // applies, so a refused blob changes nothing.
    for (const bool apply : {false, true}) {
        std::uint64_t at = 0;
        while (at + 12 <= length) {
            const UInt32 scope = getBigEndian(bytes + at);
            const UInt32 element = getBigEndian(bytes + at + 4);
            const UInt32 count = getBigEndian(bytes + at + 8);
            at += 12;
            if (std::uint64_t{count} * 8 > length - at)
                return kAudioUnitErr_InvalidPropertyValue;
            AUScope* target = GetScope(scope);
            AUElement* owner = apply && target != nullptr ? target->GetElement(element) : nullptr;
            for (UInt32 i = 0; i < count; ++i, at += 8) {
                const UInt32 bits = getBigEndian(bytes + at + 4);
                AudioUnitParameterValue value = 0.0f;
                std::memcpy(&value, &bits, sizeof value);
                if (owner != nullptr)
                    owner->SetParameter(getBigEndian(bytes + at), value);
            }
        }
        if (at != length)
            return kAudioUnitErr_InvalidPropertyValue;
    }
    return noErr;
}
