#pragma once
// What a drop target learns of a drag (AppKit's NSDraggingInfo protocol), and the operations.

#include "platform/appkit/NSGeometry.h"

namespace platform {

class NSPasteboard;
class NSWindow;

using NSDragOperation = unsigned long;
inline constexpr NSDragOperation kNSDragOperationNone = 0;
inline constexpr NSDragOperation kNSDragOperationCopy = 1;
inline constexpr NSDragOperation kNSDragOperationLink = 2;
inline constexpr NSDragOperation kNSDragOperationGeneric = 4;

class NSDraggingInfo {
  public:
    virtual ~NSDraggingInfo() = default;
    // In the destination window's base coordinates.
    virtual NSPoint draggingLocation() const = 0;
    virtual NSPasteboard& draggingPasteboard() const = 0;
    virtual NSDragOperation draggingSourceOperationMask() const = 0;
    virtual NSWindow* draggingDestinationWindow() const = 0;
};

} // namespace platform
