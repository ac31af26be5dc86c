#pragma once
// Our stand-in for the Audio Unit property interface: scopes, the property ids the adapter and
// the SDK stand-in use, and the records they carry. Values and layouts are the published ones.

#include "platform/audiounit/AUComponent.h"
#include "platform/audiounit/CoreFoundation.h"

#include <atomic>
#include <functional>
#include <utility>

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
};

enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_ContextName = 25,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_SupportedChannelLayoutTags = 32,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kAudioUnitProperty_MIDIOutputCallbackInfo = 47,
    kAudioUnitProperty_MIDIOutputCallback = 48,
    kAudioUnitProperty_RenderContextObserver = 60,
    kAudioUnitMigrateProperty_FromPlugin = 4000,
};

enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

using AudioUnitParameterUnit = UInt32;
using AudioUnitParameterOptions = UInt32;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;

enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);

struct AudioUnitParameterValueFromString {
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
};
static_assert(sizeof(AudioUnitParameterValueFromString) == 24);

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);

struct MIDIPacketList;
using AUMIDIOutputCallback = OSStatus (*)(void* userData, const AudioTimeStamp* timeStamp, UInt32 midiOutNum,
                                          const MIDIPacketList* packets);
struct AUMIDIOutputCallbackStruct {
    AUMIDIOutputCallback midiOutputCallback;
    void* userData;
};
static_assert(sizeof(AUMIDIOutputCallbackStruct) == 16);

// Host transport callbacks; each answers noErr when it could tell.
using HostCallback_GetBeatAndTempo = OSStatus (*)(void* hostUserData, Float64* currentBeat,
                                                  Float64* currentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* hostUserData,
                                                         UInt32* deltaSampleOffsetToNextBeat,
                                                         Float32* timeSigNumerator,
                                                         UInt32* timeSigDenominator,
                                                         Float64* currentMeasureDownBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* hostUserData, Boolean* isPlaying,
                                                    Boolean* transportStateChanged,
                                                    Float64* currentSampleInTimeLine, Boolean* isCycling,
                                                    Float64* cycleStartBeat, Float64* cycleEndBeat);
using HostCallback_GetTransportState2 = OSStatus (*)(void* hostUserData, Boolean* isPlaying,
                                                     Boolean* isRecording, Boolean* transportStateChanged,
                                                     Float64* currentSampleInTimeLine, Boolean* isCycling,
                                                     Float64* cycleStartBeat, Float64* cycleEndBeat);
struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
};

// Migration: a description of another plug-in whose state this unit reads.
struct AudioClassDescription {
    UInt32 mType;
    UInt32 mSubType;
    UInt32 mManufacturer;
};
enum : UInt32 {
    kOtherPluginFormat_Undefined = 0,
    kOtherPluginFormat_kMAS = 1,
    kOtherPluginFormat_kVST = 2,
    kOtherPluginFormat_AU = 3
};
struct AudioUnitOtherPluginDesc {
    UInt32 format;
    AudioClassDescription plugin;
};
static_assert(sizeof(AudioUnitOtherPluginDesc) == 16);

// The render workgroup a host tells its units about through the render-context observer.
struct os_workgroup_s;
using os_workgroup_t = os_workgroup_s*;
struct AudioUnitRenderContext {
    os_workgroup_t workgroup;
    UInt32 reserved[6];
};

// The observer is a block on the real platform: a counted callable here, copied by the unit and
// released by the host with AURenderContextObserverRelease.
struct AURenderContextObserverBlock {
    explicit AURenderContextObserverBlock(std::function<void(const AudioUnitRenderContext*)> body)
        : body(std::move(body)) {}
    std::function<void(const AudioUnitRenderContext*)> body;
    std::atomic<int> references{1};
};
using AURenderContextObserver = AURenderContextObserverBlock*;
void AURenderContextObserverInvoke(AURenderContextObserver observer, const AudioUnitRenderContext* context);
void AURenderContextObserverRelease(AURenderContextObserver observer);

// Class-info dictionary keys.
#define kAUPresetVersionKey "version"
#define kAUPresetTypeKey "type"
#define kAUPresetSubtypeKey "subtype"
#define kAUPresetManufacturerKey "manufacturer"
#define kAUPresetDataKey "data"
#define kAUPresetNameKey "name"
