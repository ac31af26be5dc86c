#include "platform/audiounit/AudioUnitUtilities.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

struct AUListenerBase {
    AUEventListenerProc proc;
    void* userData;
    std::vector<std::pair<void*, AudioUnitEvent>> wanted;
};

namespace {

struct Listeners {
    std::recursive_mutex mutex;
    std::vector<AUListenerBase*> all;
};

Listeners& listeners() {
    static Listeners instance;
    return instance;
}

bool matches(const AudioUnitEvent& wanted, const AudioUnitEvent& event) {
    if (wanted.mEventType != event.mEventType)
        return false;
    if (event.mEventType == kAudioUnitEvent_PropertyChange) {
        const AudioUnitProperty& a = wanted.mArgument.mProperty;
        const AudioUnitProperty& b = event.mArgument.mProperty;
        return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
               a.mElement == b.mElement;
    }
    const AudioUnitParameter& a = wanted.mArgument.mParameter;
    const AudioUnitParameter& b = event.mArgument.mParameter;
    return a.mAudioUnit == b.mAudioUnit &&
           (a.mParameterID == kAUParameterListener_AnyParameter ||
            (a.mParameterID == b.mParameterID && a.mScope == b.mScope && a.mElement == b.mElement));
}

} // namespace

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, CFRunLoopRef, CFStringRef, Float32,
                               Float32, AUEventListenerRef* listener) {
    if (proc == nullptr || listener == nullptr)
        return kAudio_ParamError;
    *listener = new AUListenerBase{proc, userData, {}};
    const std::lock_guard lock(listeners().mutex);
    listeners().all.push_back(*listener);
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event) {
    if (listener == nullptr || event == nullptr)
        return kAudio_ParamError;
    const std::lock_guard lock(listeners().mutex);
    listener->wanted.emplace_back(object, *event);
    return noErr;
}

OSStatus AUListenerDispose(AUEventListenerRef listener) {
    if (listener == nullptr)
        return kAudio_ParamError;
    {
        const std::lock_guard lock(listeners().mutex);
        auto& all = listeners().all;
        all.erase(std::remove(all.begin(), all.end(), listener), all.end());
    }
    delete listener;
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                               const AudioUnitEvent* event) {
    if (event == nullptr)
        return kAudio_ParamError;
    AudioUnitParameterValue value = 0.0f;
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& parameter = event->mArgument.mParameter;
        AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope,
                              parameter.mElement, &value);
    }
    const std::lock_guard lock(listeners().mutex);
    for (AUListenerBase* listener : listeners().all) {
        if (listener == sendingListener)
            continue;
        for (const auto& [object, wanted] : listener->wanted) {
            if (object == sendingObject && sendingObject != nullptr)
                continue;
            if (matches(wanted, *event)) {
                listener->proc(listener->userData, object, event, 0, value);
                break;
            }
        }
    }
    return noErr;
}
