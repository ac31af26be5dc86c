#pragma once
// Our stand-in for the parameter-event notification of AudioToolbox: listeners registered for
// event types of a unit's parameters receive every matching AUEventListenerNotify. The real
// listeners deliver on a run loop; this one calls them at once on the notifying thread.

#include "platform/audiounit/AUComponent.h"
#include "platform/audiounit/CoreFoundation.h"

using AudioUnitEventType = UInt32;
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

inline constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFF;

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

struct AUListenerBase;
using AUEventListenerRef = AUListenerBase*;
using AUEventListenerProc = void (*)(void* userData, void* object, const AudioUnitEvent* event,
                                     UInt64 eventHostTime, AudioUnitParameterValue parameterValue);
using CFRunLoopRef = void*;

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, CFRunLoopRef runLoop,
                               CFStringRef mode, Float32 notificationInterval, Float32 valueChangeGranularity,
                               AUEventListenerRef* listener);
OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);
OSStatus AUListenerDispose(AUEventListenerRef listener);
OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                               const AudioUnitEvent* event);
