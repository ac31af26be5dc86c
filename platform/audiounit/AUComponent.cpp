#include "platform/audiounit/AUComponent.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct OpaqueAudioComponent {
    AudioComponentDescription description;
    std::string name;
    UInt32 version;
    AudioComponentFactoryFunction factory;
};

// What an AudioComponentInstance points at: the component and the plug-in record its factory made.
struct ComponentInstanceRecord {
    AudioComponent component;
    AudioComponentPlugInInterface* plugIn;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<OpaqueAudioComponent>> components;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool fieldMatches(UInt32 wanted, UInt32 actual) {
    return wanted == 0 || wanted == actual;
}

template <typename Proc> Proc method(AudioUnit unit, SInt16 selector) {
    if (unit == nullptr || unit->plugIn == nullptr || unit->plugIn->Lookup == nullptr)
        return nullptr;
    return reinterpret_cast<Proc>(unit->plugIn->Lookup(selector));
}

} // namespace

AudioComponent AudioComponentRegister(const AudioComponentDescription* description, const char* name,
                                      UInt32 version, AudioComponentFactoryFunction factory) {
    if (description == nullptr || factory == nullptr)
        return nullptr;
    auto component = std::make_unique<OpaqueAudioComponent>(
        OpaqueAudioComponent{*description, name != nullptr ? name : "", version, factory});
    const std::lock_guard lock(registry().mutex);
    registry().components.push_back(std::move(component));
    return registry().components.back().get();
}

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description) {
    const std::lock_guard lock(registry().mutex);
    bool searching = after == nullptr;
    for (const auto& component : registry().components) {
        if (!searching) {
            searching = component.get() == after;
            continue;
        }
        const AudioComponentDescription& have = component->description;
        if (description == nullptr ||
            (fieldMatches(description->componentType, have.componentType) &&
             fieldMatches(description->componentSubType, have.componentSubType) &&
             fieldMatches(description->componentManufacturer, have.componentManufacturer)))
            return component.get();
    }
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* description) {
    if (component == nullptr || description == nullptr)
        return kAudio_ParamError;
    *description = component->description;
    return noErr;
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* instance) {
    if (component == nullptr || instance == nullptr)
        return kAudio_ParamError;
    *instance = nullptr;
    AudioComponentPlugInInterface* plugIn = component->factory(&component->description);
    if (plugIn == nullptr)
        return kAudioUnitErr_FailedInitialization;
    auto record = std::make_unique<ComponentInstanceRecord>(ComponentInstanceRecord{component, plugIn});
    const OSStatus opened = plugIn->Open(plugIn, record.get());
    if (opened != noErr) {
        // The system closes a plug-in whose open failed; the record then goes away.
        plugIn->Close(plugIn);
        return opened;
    }
    *instance = record.release();
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) {
    if (instance == nullptr)
        return kAudio_ParamError;
    const OSStatus closed = instance->plugIn->Close(instance->plugIn);
    delete instance;
    return closed;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance) {
    return instance == nullptr ? nullptr : instance->component;
}

OSStatus AudioUnitInitialize(AudioUnit unit) {
    auto proc = method<AudioUnitInitializeProc>(unit, kAudioUnitInitializeSelect);
    return proc != nullptr ? proc(unit->plugIn) : badComponentSelector;
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    auto proc = method<AudioUnitUninitializeProc>(unit, kAudioUnitUninitializeSelect);
    return proc != nullptr ? proc(unit->plugIn) : badComponentSelector;
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* size, Boolean* writable) {
    auto proc = method<AudioUnitGetPropertyInfoProc>(unit, kAudioUnitGetPropertyInfoSelect);
    return proc != nullptr ? proc(unit->plugIn, id, scope, element, size, writable) : badComponentSelector;
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, UInt32* size) {
    auto proc = method<AudioUnitGetPropertyProc>(unit, kAudioUnitGetPropertySelect);
    return proc != nullptr ? proc(unit->plugIn, id, scope, element, data, size) : badComponentSelector;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, UInt32 size) {
    auto proc = method<AudioUnitSetPropertyProc>(unit, kAudioUnitSetPropertySelect);
    return proc != nullptr ? proc(unit->plugIn, id, scope, element, data, size) : badComponentSelector;
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value) {
    auto proc = method<AudioUnitGetParameterProc>(unit, kAudioUnitGetParameterSelect);
    return proc != nullptr ? proc(unit->plugIn, id, scope, element, value) : badComponentSelector;
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset) {
    auto proc = method<AudioUnitSetParameterProc>(unit, kAudioUnitSetParameterSelect);
    return proc != nullptr ? proc(unit->plugIn, id, scope, element, value, bufferOffset)
                           : badComponentSelector;
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    auto proc = method<AudioUnitResetProc>(unit, kAudioUnitResetSelect);
    return proc != nullptr ? proc(unit->plugIn, scope, element) : badComponentSelector;
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* userData) {
    auto add = method<AudioUnitAddPropertyListenerProc>(unit, kAudioUnitAddPropertyListenerSelect);
    return add != nullptr ? add(unit->plugIn, id, proc, userData) : badComponentSelector;
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData) {
    auto remove = method<AudioUnitRemovePropertyListenerWithUserDataProc>(
        unit, kAudioUnitRemovePropertyListenerWithUserDataSelect);
    return remove != nullptr ? remove(unit->plugIn, id, proc, userData) : badComponentSelector;
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* data) {
    auto proc = method<AudioUnitRenderProc>(unit, kAudioUnitRenderSelect);
    return proc != nullptr ? proc(unit->plugIn, flags, timeStamp, outputBus, frames, data)
                           : badComponentSelector;
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                              UInt32 offsetSampleFrame) {
    auto proc = method<MusicDeviceMIDIEventProc>(unit, kMusicDeviceMIDIEventSelect);
    return proc != nullptr ? proc(unit->plugIn, status, data1, data2, offsetSampleFrame)
                           : badComponentSelector;
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length) {
    auto proc = method<MusicDeviceSysExProc>(unit, kMusicDeviceSysExSelect);
    return proc != nullptr ? proc(unit->plugIn, data, length) : badComponentSelector;
}

namespace platform::au {

void clearComponentRegistry() {
    const std::lock_guard lock(registry().mutex);
    registry().components.clear();
}

} // namespace platform::au
