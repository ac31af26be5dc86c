#pragma once
// AppKit's responder: the event messages. Each default passes the event on to the next
// responder (a view's superview, the content view's window), as Cocoa's do.

#include "platform/appkit/NSObject.h"

namespace platform {

class NSEvent;

class NSResponder : public NSObject {
  public:
    virtual NSResponder* nextResponder() const noexcept { return nullptr; }
    virtual bool acceptsFirstResponder() { return false; }

    virtual void mouseDown(NSEvent* event);
    virtual void mouseDragged(NSEvent* event);
    virtual void mouseUp(NSEvent* event);
    virtual void rightMouseDown(NSEvent* event);
    virtual void rightMouseDragged(NSEvent* event);
    virtual void rightMouseUp(NSEvent* event);
    virtual void otherMouseDown(NSEvent* event);
    virtual void otherMouseDragged(NSEvent* event);
    virtual void otherMouseUp(NSEvent* event);
    virtual void mouseMoved(NSEvent* event);
    virtual void mouseEntered(NSEvent* event);
    virtual void mouseExited(NSEvent* event);
    virtual void scrollWheel(NSEvent* event);
    virtual void keyDown(NSEvent* event);
    virtual void keyUp(NSEvent* event);
    virtual void flagsChanged(NSEvent* event);
    // True when the key equivalent was handled; the default answers false.
    virtual bool performKeyEquivalent(NSEvent* event);
};

} // namespace platform
