#pragma once
// Our stand-in for the SDK's Component Manager entry dispatcher, the older way hosts reach a unit:
// open, close, version and can-do. The unit lives in the instance's storage slot between open and
// close. Every other selector goes through the AudioComponent factory instead.

#include "platform/audiounit/AUComponent.h"

#include <new>

using ComponentResult = long;

#pragma pack(push, 2)
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    long params[1];
};
#pragma pack(pop)

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

// The storage slot of a Component Manager instance.
void* GetComponentInstanceStorage(AudioComponentInstance instance);
void SetComponentInstanceStorage(AudioComponentInstance instance, void* storage);

template <class Unit> class ComponentEntryPoint {
  public:
    static ComponentResult Dispatch(ComponentParameters* parameters, Unit* unit) {
        if (parameters == nullptr)
            return kAudio_ParamError;
        switch (parameters->what) {
        case kComponentOpenSelect: {
            auto instance = reinterpret_cast<AudioComponentInstance>(parameters->params[0]);
            try {
                auto* opened = new Unit(instance);
                opened->PostConstructor();
                SetComponentInstanceStorage(instance, opened);
            } catch (OSStatus status) {
                return status;
            } catch (...) {
                return kAudioUnitErr_FailedInitialization;
            }
            return noErr;
        }
        case kComponentCloseSelect:
            if (unit != nullptr) {
                unit->PreDestructor();
                delete unit;
            }
            return noErr;
        case kComponentVersionSelect:
            return unit != nullptr ? unit->Version() : 0;
        case kComponentCanDoSelect: {
            const auto asked = static_cast<SInt16>(parameters->params[0]);
            return asked == kComponentOpenSelect || asked == kComponentCloseSelect ||
                   asked == kComponentCanDoSelect || asked == kComponentVersionSelect;
        }
        default:
            return badComponentSelector;
        }
    }
};
