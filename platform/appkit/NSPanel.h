#pragma once
// AppKit's NSPanel: a window for auxiliary content, which may become key only when needed.

#include "platform/appkit/NSWindow.h"

namespace platform {

class NSPanel : public NSWindow {
  public:
    NSPanel(NSRect contentRect, std::uint64_t styleMask, int backing, bool defer)
        : NSWindow(contentRect, styleMask, backing, defer) {}

    bool becomesKeyOnlyIfNeeded() override { return keyOnlyIfNeeded; }
    void setBecomesKeyOnlyIfNeeded(bool flag) noexcept { keyOnlyIfNeeded = flag; }
    bool isFloatingPanel() const noexcept { return level() >= kNSFloatingWindowLevel; }

  private:
    bool keyOnlyIfNeeded = false;
};

} // namespace platform
