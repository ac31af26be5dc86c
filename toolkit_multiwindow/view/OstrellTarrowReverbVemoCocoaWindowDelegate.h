#pragma once
// The delegate of an editor child panel: live resizing stays inside the editor's size limits.

#include "platform/appkit/NSWindowDelegate.h"

class ToolkitViewCocoa;

class OstrellTarrowReverbVemoCocoaWindowDelegate final : public platform::NSWindowDelegate {
  public:
    // initWithView:windowId:
    OstrellTarrowReverbVemoCocoaWindowDelegate(ToolkitViewCocoa* owner, int windowId)
        : view(owner), id(windowId) {}

    // The editor's limits are pixels: divided by the window's scale and compared with the
    // proposed size. A maximum of 0 or less means no upper limit.
    platform::NSSize windowWillResize(platform::NSWindow* window,
                                      platform::NSSize proposedFrameSize) override;

    void forgetOwner() noexcept { view = nullptr; }

  private:
    ToolkitViewCocoa* view;
    int id;
};
