#pragma once
// The class the unit's CocoaUI property names. The host makes one and asks it for the editor's
// view; the factory reaches the adapter through the unit's private wrapper property, a pointer
// that means something only because the unit lives in the host's process. Main thread only.

#include "platform/NSString.h"
#include "platform/appkit/NSObject.h"
#include "platform/audiounit/AUCocoaUIBase.h"

class OstrellTarrowReverbVemoCocoaViewFactory final : public platform::NSObject, public AUCocoaUIBase {
  public:
    static constexpr const char* kClassName = "OstrellTarrowReverbVemoCocoaViewFactory";
    static constexpr const char* kProductName = "Ostrell Tarrow Reverb Vemo";

    OstrellTarrowReverbVemoCocoaViewFactory() = default;
    ~OstrellTarrowReverbVemoCocoaViewFactory() override = default;

    unsigned interfaceVersion() override { return 0; }
    // "Ostrell Tarrow Reverb Vemo (Cocoa)".
    platform::NSString description() const;
    // A new view wrapper over the unit's adapter; null for a unit that does not answer the private
    // property with an adapter (another plug-in, another process). The size is not used.
    platform::Ref<platform::NSView> uiViewForAudioUnit(AudioUnit unit,
                                                       platform::NSSize preferredSize) override;
};
