#pragma once
// The Cocoa view of one editor window: shows the editor's pixels, turns mouse, wheel, key and
// modifier events into editor calls, reports moves, resizes and scale changes, shows the
// script's cursors and, for window 0, runs the 60 Hz tick and the system-wide modifier watch.
// Main thread only. Drawing, tick, events and reports hold the view's recursive mutex (editor
// calls re-enter "os" under it); drops, cursors and the tap callback take no lock. Every handler
// keeps the view alive until it returns, so the editor may destroy the window from inside it.

#include "platform/appkit/CGColorSpace.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/CGImage.h"
#include "platform/appkit/NSCursor.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSTimer.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/Ref.h"

#include <cstdint>
#include <mutex>

class ToolkitViewCocoa;

class OstrellTarrowReverbVemoCocoaView final : public platform::NSView {
  public:
    // initWithPView:frame:
    OstrellTarrowReverbVemoCocoaView(ToolkitViewCocoa* owner, platform::NSRect frame);
    ~OstrellTarrowReverbVemoCocoaView() override;

    bool acceptsFirstResponder() override { return true; }
    bool acceptsFirstMouse(platform::NSEvent*) override { return true; }
    bool mouseDownCanMoveWindow() override { return false; }
    bool wantsPeriodicDraggingUpdates() override { return true; }
    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return !alphaBlend; }

    void viewDidMoveToWindow() override;
    void drawRect(platform::NSRect dirtyRect) override;
    void updateTrackingAreas() override;
    void viewDidChangeBackingProperties() override;

    void mouseDown(platform::NSEvent* event) override;
    void mouseDragged(platform::NSEvent* event) override;
    void mouseUp(platform::NSEvent* event) override;
    void rightMouseDown(platform::NSEvent* event) override;
    void rightMouseDragged(platform::NSEvent* event) override;
    void rightMouseUp(platform::NSEvent* event) override;
    void otherMouseDown(platform::NSEvent* event) override;
    void otherMouseDragged(platform::NSEvent* event) override;
    void otherMouseUp(platform::NSEvent* event) override;
    void mouseMoved(platform::NSEvent* event) override;
    void scrollWheel(platform::NSEvent* event) override;
    void mouseExited(platform::NSEvent* event) override;
    bool handleMouseEvent(platform::NSEvent* event);

    // Null means no modifiers.
    void flagsChanged(platform::NSEvent* event) override;
    // The modifier watch hands its own event's flags here.
    void modifierFlagsChanged(std::uint64_t flags);

    void keyDown(platform::NSEvent* event) override;
    void keyUp(platform::NSEvent* event) override;
    bool performKeyEquivalent(platform::NSEvent* event) override;
    bool handleKeyboardEvent(platform::NSEvent* event);

    platform::NSDragOperation draggingEntered(platform::NSDraggingInfo* sender) override;
    platform::NSDragOperation draggingUpdated(platform::NSDraggingInfo* sender) override;
    void draggingExited(platform::NSDraggingInfo* sender) override;
    bool performDragOperation(platform::NSDraggingInfo* sender) override;

    void tick(platform::NSTimer* timer);
    void pviewDeleted(ToolkitViewCocoa* owner);
    void windowMovedResized();
    // Ids 0 ... 22; any other hides the cursor.
    void setCursor(int cursorId);
    // Bytes R, G, B, A per pixel.
    void setCursorImage(const void* pixels, int width, int height, int hotX, int hotY);
    void enableAlphaBlend() noexcept { alphaBlend = true; }
    void setEnabled(bool) noexcept {}

    ToolkitViewCocoa* owner() const noexcept { return pview; }
    // The record's window id; a view without a record counts as window 0.
    int ownWindowId() const;
    bool hasTickTimer() const noexcept { return static_cast<bool>(tickTimer); }
    bool hasEventTap() const noexcept { return static_cast<bool>(eventTap); }

    // Fixed so the headless tests can read the tracking options back.
    static constexpr std::uint32_t kTrackingOptions = 0x263;
    static constexpr double kTickInterval = 1.0 / 60.0;

  private:
    void tearDownWatches() noexcept;
    bool dropText(platform::NSDraggingInfo* sender, int& kind, std::string& text) const;
    platform::NSPoint dropPoint(platform::NSDraggingInfo* sender) const;

    ToolkitViewCocoa* pview;
    platform::Ref<platform::NSTimer> tickTimer;
    bool ctrlLeftMouse = false;
    std::recursive_mutex mutex;
    platform::Ref<platform::CGEventTap> eventTap;
    const void* cursorImageData = nullptr;
    platform::Ref<platform::NSCursor> customCursor;
    bool alphaBlend = false;
    platform::Ref<platform::CGColorSpace> colorSpace;
    // The editor's buffer wrapped as an image, kept while the buffer stays the same, so that a
    // frame allocates nothing.
    platform::Ref<platform::CGImage> frameImage;
    const void* frameImagePixels = nullptr;
    // The key-down last offered as a key equivalent, so keyDown: does not offer it twice.
    platform::Ref<platform::NSEvent> offeredEquivalent;
};
