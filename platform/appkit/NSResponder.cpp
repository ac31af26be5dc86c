#include "platform/appkit/NSResponder.h"

namespace platform {

#define HALVO_FORWARD(method)                                                                                \
    void NSResponder::method(NSEvent* event) {                                                               \
        if (auto* next = nextResponder())                                                                    \
            next->method(event);                                                                             \
    }

HALVO_FORWARD(mouseDown)
HALVO_FORWARD(mouseDragged)
HALVO_FORWARD(mouseUp)
HALVO_FORWARD(rightMouseDown)
HALVO_FORWARD(rightMouseDragged)
HALVO_FORWARD(rightMouseUp)
HALVO_FORWARD(otherMouseDown)
HALVO_FORWARD(otherMouseDragged)
HALVO_FORWARD(otherMouseUp)
HALVO_FORWARD(mouseMoved)
HALVO_FORWARD(mouseEntered)
HALVO_FORWARD(mouseExited)
HALVO_FORWARD(scrollWheel)
HALVO_FORWARD(keyDown)
HALVO_FORWARD(keyUp)
HALVO_FORWARD(flagsChanged)

#undef HALVO_FORWARD

bool NSResponder::performKeyEquivalent(NSEvent*) {
    return false;
}

} // namespace platform
