#pragma once
// AppKit's NSScreen, from the back end's list: the first screen has its origin at (0, 0) and
// Cocoa's axes (y upwards); the visible frame leaves out panels and docks.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <vector>

namespace platform {

class NSScreen : public NSObject {
  public:
    NSScreen(NSRect frame, NSRect visibleFrame, double backingScaleFactor)
        : screenFrame(frame), visible(visibleFrame), scale(backingScaleFactor) {}

    static std::vector<Ref<NSScreen>> screens();
    // The first screen, or null without screens.
    static Ref<NSScreen> mainScreen();

    NSRect frame() const noexcept { return screenFrame; }
    NSRect visibleFrame() const noexcept { return visible; }
    double backingScaleFactor() const noexcept { return scale; }

  private:
    NSRect screenFrame;
    NSRect visible;
    double scale;
};

} // namespace platform
