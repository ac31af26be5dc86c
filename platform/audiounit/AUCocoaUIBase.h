#pragma once
// Stand-in for AudioToolbox's Cocoa view protocol. The class a unit names in its CocoaUI property
// adopts it: the host makes an instance of that class and asks it for the editor's view, which
// it then places in a window of its own. Main thread only.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/Ref.h"
#include "platform/audiounit/AUComponent.h"

namespace platform {
class NSView;
}

class AUCocoaUIBase {
  public:
    virtual ~AUCocoaUIBase() = default;

    // The protocol's version the class implements; 0 for the first.
    virtual unsigned interfaceVersion() = 0;
    // uiViewForAudioUnit:withSize: a new view for the unit, or null. The host holds its own
    // reference (Cocoa hands it autoreleased); the size is a wish the view may ignore.
    virtual platform::Ref<platform::NSView> uiViewForAudioUnit(AudioUnit unit,
                                                               platform::NSSize preferredSize) = 0;
};
