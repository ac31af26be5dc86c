#pragma once
// AppKit's window delegate protocol, the messages a window sends. Windows do not retain it.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"

namespace platform {

class NSWindow;

class NSWindowDelegate : public NSObject {
  public:
    // The size a live resize may take; the default keeps the proposal.
    virtual NSSize windowWillResize(NSWindow*, NSSize proposedFrameSize) { return proposedFrameSize; }
    // Asked when the user closes the window; the default agrees.
    virtual bool windowShouldClose(NSWindow*) { return true; }
};

} // namespace platform
