#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewFactory.h"

#include "platform/appkit/NSView.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"
#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewWrapper.h"

#include <string>

platform::NSString OstrellTarrowReverbVemoCocoaViewFactory::description() const {
    // The product name is plain ASCII, so the text is always well-formed.
    return platform::NSString::stringWithUTF8String(std::string(kProductName) + " (Cocoa)")
        .value_or(platform::NSString());
}

platform::Ref<platform::NSView>
OstrellTarrowReverbVemoCocoaViewFactory::uiViewForAudioUnit(AudioUnit unit, platform::NSSize) {
    halvo::au::AUWrapper* adapter = nullptr;
    UInt32 size = sizeof adapter;
    const OSStatus status = AudioUnitGetProperty(unit, halvo::au::AUWrapper::kWrapperProperty,
                                                 kAudioUnitScope_Global, 0, &adapter, &size);
    if (status != noErr || size != sizeof adapter || adapter == nullptr)
        return {};
    return OstrellTarrowReverbVemoCocoaViewWrapper::initWithWrapper(adapter);
}
