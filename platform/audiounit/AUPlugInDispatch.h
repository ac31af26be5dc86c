#pragma once
// Our stand-in for the SDK's AudioComponent factory: a plug-in record whose open constructs the
// unit in place over the component instance, whose close destroys it, and whose lookup answers
// the selectors of an effect that takes MIDI. A unit whose constructor throws is never half-built:
// open reports the failure and close then only frees the record.

#include "platform/audiounit/AUMIDIEffectBase.h"

#include <cstring>
#include <new>
#include <vector>

template <class Unit> class AUMIDIEffectFactory {
  public:
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
        auto* record = new (std::nothrow) Record;
        if (record == nullptr)
            return nullptr;
        record->face = AudioComponentPlugInInterface{&Open, &Close, &Lookup, nullptr};
        return &record->face;
    }

  private:
    struct Record {
        AudioComponentPlugInInterface face; // first: the host's self points here
        Unit* unit = nullptr;
        alignas(Unit) unsigned char storage[sizeof(Unit)];
    };

    static Unit* unitOf(void* self) { return self == nullptr ? nullptr : static_cast<Record*>(self)->unit; }

    static OSStatus Open(void* self, AudioComponentInstance instance) {
        auto* record = static_cast<Record*>(self);
        Unit* unit = nullptr;
        try {
            unit = new (record->storage) Unit(instance);
            unit->PostConstructor();
        } catch (OSStatus status) {
            if (unit != nullptr)
                unit->~Unit();
            return status;
        } catch (...) {
            if (unit != nullptr)
                unit->~Unit();
            return kAudioUnitErr_FailedInitialization;
        }
        record->unit = unit;
        return noErr;
    }

    static OSStatus Close(void* self) {
        auto* record = static_cast<Record*>(self);
        if (record == nullptr)
            return kAudio_ParamError;
        if (record->unit != nullptr) {
            record->unit->PreDestructor();
            record->unit->~Unit();
            record->unit = nullptr;
        }
        delete record;
        return noErr;
    }

    static OSStatus Initialize(void* self) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->DoInitialize() : kAudio_ParamError;
    }

    static OSStatus Uninitialize(void* self) {
        Unit* unit = unitOf(self);
        if (unit == nullptr)
            return kAudio_ParamError;
        unit->DoCleanup();
        return noErr;
    }

    static OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                    AudioUnitElement element, UInt32* size, Boolean* writable) {
        Unit* unit = unitOf(self);
        if (unit == nullptr)
            return kAudio_ParamError;
        UInt32 needed = 0;
        bool canWrite = false;
        const OSStatus result = unit->DispatchGetPropertyInfo(id, scope, element, needed, canWrite);
        if (size != nullptr)
            *size = needed;
        if (writable != nullptr)
            *writable = canWrite;
        return result;
    }

    static OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, void* data, UInt32* size) {
        Unit* unit = unitOf(self);
        if (unit == nullptr || size == nullptr)
            return kAudio_ParamError;
        UInt32 needed = 0;
        bool writable = false;
        const OSStatus info = unit->DispatchGetPropertyInfo(id, scope, element, needed, writable);
        if (info != noErr)
            return info;
        if (data == nullptr) {
            *size = needed;
            return noErr;
        }
        if (*size >= needed) {
            const OSStatus result = unit->DispatchGetProperty(id, scope, element, data);
            if (result == noErr)
                *size = needed;
            return result;
        }
        // A short buffer gets the leading bytes of the whole answer.
        std::vector<std::max_align_t> room((needed + sizeof(std::max_align_t) - 1) /
                                           sizeof(std::max_align_t));
        const OSStatus result = unit->DispatchGetProperty(id, scope, element, room.data());
        if (result == noErr)
            std::memcpy(data, room.data(), *size);
        return result;
    }

    static OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, const void* data, UInt32 size) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->DispatchSetProperty(id, scope, element, data, size)
                               : kAudio_ParamError;
    }

    static OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue* value) {
        Unit* unit = unitOf(self);
        if (unit == nullptr || value == nullptr)
            return kAudio_ParamError;
        return unit->DispatchGetParameter(id, scope, element, *value);
    }

    static OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue value,
                                 UInt32 bufferOffset) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->DispatchSetParameter(id, scope, element, value, bufferOffset)
                               : kAudio_ParamError;
    }

    static OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement element) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->DoReset(scope, element) : kAudio_ParamError;
    }

    static OSStatus AddPropertyListener(void* self, AudioUnitPropertyID id,
                                        AudioUnitPropertyListenerProc proc, void* userData) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->AddPropertyListener(id, proc, userData) : kAudio_ParamError;
    }

    static OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID id,
                                           AudioUnitPropertyListenerProc proc, void* userData) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? unit->RemovePropertyListener(id, proc, userData) : kAudio_ParamError;
    }

    static OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                           UInt32 outputBus, UInt32 frames, AudioBufferList* data) {
        Unit* unit = unitOf(self);
        if (unit == nullptr || timeStamp == nullptr || data == nullptr)
            return kAudio_ParamError;
        AudioUnitRenderActionFlags none = 0;
        return unit->DoRender(flags != nullptr ? *flags : none, *timeStamp, outputBus, frames, *data);
    }

    static OSStatus MIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? static_cast<AUMIDIBase&>(*unit).MIDIEvent(status, data1, data2, offset)
                               : kAudio_ParamError;
    }

    static OSStatus SysEx(void* self, const UInt8* data, UInt32 length) {
        Unit* unit = unitOf(self);
        return unit != nullptr ? static_cast<AUMIDIBase&>(*unit).SysEx(data, length) : kAudio_ParamError;
    }

    template <typename Proc> static AudioComponentMethod method(Proc proc) {
        return reinterpret_cast<AudioComponentMethod>(proc);
    }

    static AudioComponentMethod Lookup(SInt16 selector) {
        switch (selector) {
        case kAudioUnitInitializeSelect:
            return method(&Initialize);
        case kAudioUnitUninitializeSelect:
            return method(&Uninitialize);
        case kAudioUnitGetPropertyInfoSelect:
            return method(&GetPropertyInfo);
        case kAudioUnitGetPropertySelect:
            return method(&GetProperty);
        case kAudioUnitSetPropertySelect:
            return method(&SetProperty);
        case kAudioUnitGetParameterSelect:
            return method(&GetParameter);
        case kAudioUnitSetParameterSelect:
            return method(&SetParameter);
        case kAudioUnitResetSelect:
            return method(&Reset);
        case kAudioUnitAddPropertyListenerSelect:
            return method(&AddPropertyListener);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return method(&RemovePropertyListener);
        case kAudioUnitRenderSelect:
            return method(&Render);
        case kMusicDeviceMIDIEventSelect:
            return method(&MIDIEvent);
        case kMusicDeviceSysExSelect:
            return method(&SysEx);
        default:
            return nullptr;
        }
    }
};
