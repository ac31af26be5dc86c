#pragma once
// The panel of an editor child window: floats above normal windows only while the host
// application is active, never becomes key or main (keys reach it through the keyboard grab),
// and reports every close to the editor. Main thread only.

#include "platform/appkit/NSPanel.h"

class ToolkitViewCocoa;

class OstrellTarrowReverbVemoCocoaWindow final : public platform::NSPanel {
  public:
    // initWithContentRect:styleMask:backing:defer:toolkitView:windowId:
    OstrellTarrowReverbVemoCocoaWindow(platform::NSRect contentRect, std::uint64_t styleMask, int backing,
                                       bool defer, ToolkitViewCocoa* owner, int windowId);
    ~OstrellTarrowReverbVemoCocoaWindow() override;

    bool canBecomeMainWindow() override { return false; }
    bool canBecomeKeyWindow() override { return false; }
    bool becomesKeyOnlyIfNeeded() override { return true; }
    bool acceptsFirstResponder() override { return false; }

    void windowWillClose();
    void applicationDidBecomeActive();
    void applicationWillResignActive();

    // The owner is gone; closing no longer reports.
    void forgetOwner() noexcept { view = nullptr; }
    int windowId() const noexcept { return id; }

    // One above the floating level, while the host is active.
    static constexpr int kActiveLevel = 4;

  private:
    ToolkitViewCocoa* view;
    int id;
};
