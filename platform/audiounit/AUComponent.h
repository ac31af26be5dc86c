#pragma once
// Our stand-in for the AudioComponent and AudioUnit C interface: component descriptions, the
// plug-in interface record a factory returns, a process-wide component registry, and the host-side
// calls that reach a unit through its selector lookup. Selectors, signatures and error values are
// the published ones.

#include "platform/audiounit/CoreAudioTypes.h"

struct AudioBufferList;
struct AudioTimeStamp;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

struct ComponentInstanceRecord;
using AudioComponentInstance = ComponentInstanceRecord*;
using AudioUnit = AudioComponentInstance;
struct OpaqueAudioComponent;
using AudioComponent = OpaqueAudioComponent*;

struct AudioComponentDescription {
    UInt32 componentType;
    UInt32 componentSubType;
    UInt32 componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

using AudioComponentMethod = OSStatus (*)(void* self, ...);

struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};

using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription*);

inline constexpr UInt32 kAudioUnitType_Effect = 0x61756678;      // 'aufx'
inline constexpr UInt32 kAudioUnitType_MusicDevice = 0x61756D75; // 'aumu'
inline constexpr UInt32 kAudioUnitType_MusicEffect = 0x61756D66; // 'aumf'

enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,
    kAudioComponentErr_InstanceInvalidated = -66749,
    badComponentSelector = static_cast<OSStatus>(0x80008002),
};

enum : SInt16 {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
};

using AudioUnitPropertyListenerProc = void (*)(void* userData, AudioUnit unit, AudioUnitPropertyID id,
                                               AudioUnitScope scope, AudioUnitElement element);
using AURenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* flags,
                                      const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 frames,
                                      AudioBufferList* data);

// The signatures behind the selectors; self is the plug-in interface record.
using AudioUnitInitializeProc = OSStatus (*)(void* self);
using AudioUnitUninitializeProc = OSStatus (*)(void* self);
using AudioUnitGetPropertyInfoProc = OSStatus (*)(void* self, AudioUnitPropertyID, AudioUnitScope,
                                                  AudioUnitElement, UInt32* size, Boolean* writable);
using AudioUnitGetPropertyProc = OSStatus (*)(void* self, AudioUnitPropertyID, AudioUnitScope,
                                              AudioUnitElement, void* data, UInt32* size);
using AudioUnitSetPropertyProc = OSStatus (*)(void* self, AudioUnitPropertyID, AudioUnitScope,
                                              AudioUnitElement, const void* data, UInt32 size);
using AudioUnitGetParameterProc = OSStatus (*)(void* self, AudioUnitParameterID, AudioUnitScope,
                                               AudioUnitElement, AudioUnitParameterValue* value);
using AudioUnitSetParameterProc = OSStatus (*)(void* self, AudioUnitParameterID, AudioUnitScope,
                                               AudioUnitElement, AudioUnitParameterValue value,
                                               UInt32 bufferOffset);
using AudioUnitResetProc = OSStatus (*)(void* self, AudioUnitScope, AudioUnitElement);
using AudioUnitAddPropertyListenerProc = OSStatus (*)(void* self, AudioUnitPropertyID,
                                                      AudioUnitPropertyListenerProc, void* userData);
using AudioUnitRemovePropertyListenerWithUserDataProc = OSStatus (*)(void* self, AudioUnitPropertyID,
                                                                     AudioUnitPropertyListenerProc,
                                                                     void* userData);
using AudioUnitRenderProc = OSStatus (*)(void* self, AudioUnitRenderActionFlags* flags,
                                         const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                         AudioBufferList* data);
using MusicDeviceMIDIEventProc = OSStatus (*)(void* self, UInt32 status, UInt32 data1, UInt32 data2,
                                              UInt32 offsetSampleFrame);
using MusicDeviceSysExProc = OSStatus (*)(void* self, const UInt8* data, UInt32 length);

// Registry and instances.
AudioComponent AudioComponentRegister(const AudioComponentDescription* description, const char* name,
                                      UInt32 version, AudioComponentFactoryFunction factory);
// The next registered component after `after` (null: from the start) that matches; zero fields of
// the description match anything.
AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description);
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* description);
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* instance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance);

// Host calls.
OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* size, Boolean* writable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, UInt32* size);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, UInt32 size);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value);
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* userData);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* data);
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                              UInt32 offsetSampleFrame);
OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length);

namespace platform::au {
// Test seam: forgets every registered component.
void clearComponentRegistry();
} // namespace platform::au
