#pragma once
// A window system without a display, for tests: virtual screens that tests set, windows whose
// pixels stay in memory, injected events and drops, and a record of what was shown (cursor,
// drags, presented rectangles, pointer warps). Main thread only.

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSDraggingInfo.h"
#include "platform/appkit/NSDraggingItem.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSView.h"

#include <map>
#include <string>
#include <vector>

namespace platform {

class NSPasteboard;

class HeadlessBackend final : public Backend {
  public:
    // What a window's surface has been told.
    struct SurfaceState {
        bool visible = false;
        bool key = false;
        int level = 0;
        double alpha = 1.0;
        std::string title;
        int presents = 0;
        // The last presented rectangle: device pixels, rows from the top.
        int lastX = 0, lastY = 0, lastWidth = 0, lastHeight = 0;
    };
    struct DragRecord {
        NSView* view = nullptr;
        std::vector<Ref<NSDraggingItem>> items;
        Ref<NSObject> source;
        NSEvent* event = nullptr;
    };

    // One 1920 × 1080 screen at scale 1 until tests say otherwise.
    HeadlessBackend();

    std::string name() const override { return "headless"; }
    std::vector<ScreenInfo> screens() override { return screenList; }
    double defaultScale() override;
    NSPoint pointerLocation() override { return pointer; }
    void warpPointer(NSPoint displayPoint) override;
    std::uint64_t modifierFlags() override { return flags; }
    std::unique_ptr<WindowSurface> createSurface(NSWindow& window) override;
    std::unique_ptr<WindowSurface> createEmbeddedSurface(NSWindow& window,
                                                         std::uintptr_t nativeParent) override;
    bool nativeWindowSize(std::uintptr_t nativeHandle, NSSize& size) override;
    double nativeUnitsPerPoint() override { return hostUnits; }
    void showCursor(const NSCursor* cursor) override { shown = cursor; }
    bool beginDrag(NSView& view, const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                   Ref<NSObject> source) override;

    // Windows already made keep their scale until their frame changes.
    void setScreens(std::vector<ScreenInfo> screens) { screenList = std::move(screens); }
    // A host's window of that size in points; returns its handle for windowWithNativeParent.
    std::uintptr_t createHostWindow(NSSize size);
    // Hosts speak points (1) until tests make them speak pixels of some scale; not finite or
    // <= 0 is ignored.
    void setNativeUnitsPerPoint(double units) noexcept;
    void setPointerLocation(NSPoint cocoaScreenPoint) noexcept { pointer = cocoaScreenPoint; }
    const std::vector<NSPoint>& warps() const noexcept { return warpList; }

    // Events: the point is in the window's base coordinates; the pointer follows it.
    void injectMouse(NSWindow* window, NSEventType type, NSPoint inWindow, std::uint64_t modifierFlags = 0);
    void injectScroll(NSWindow* window, NSPoint inWindow, double dx, double dy, bool precise,
                      std::uint64_t modifierFlags = 0);
    // Keys go to the key window when there is one, as the application routes them.
    void injectKey(NSWindow* window, bool down, std::uint16_t keyCode, std::u16string characters,
                   std::u16string charactersIgnoringModifiers, std::uint64_t modifierFlags = 0,
                   bool repeat = false);
    // A flags-changed event to the window (when not null) and to every enabled event tap.
    void injectFlagsChanged(NSWindow* window, std::uint64_t modifierFlags);

    // A drag from another program over the window, its data on the pasteboard. Entering and
    // moving answer the operation of the view under the point that registered for one of the
    // pasteboard's types (none when there is no such view).
    NSDragOperation injectDragMove(NSWindow* window, NSPoint inWindow, NSPasteboard& pasteboard);
    void injectDragExit();
    bool injectDrop(NSWindow* window, NSPoint inWindow, NSPasteboard& pasteboard);

    const NSCursor* shownCursor() const noexcept { return shown; }
    const std::vector<DragRecord>& drags() const noexcept { return dragList; }
    SurfaceState* surfaceState(const NSWindow* window);

  private:
    NSView* dropTarget(NSWindow* window, NSPoint inWindow, NSPasteboard& pasteboard);

    std::vector<ScreenInfo> screenList;
    NSPoint pointer;
    std::uint64_t flags = 0;
    const NSCursor* shown = nullptr;
    std::vector<NSPoint> warpList;
    std::vector<DragRecord> dragList;
    std::map<std::uintptr_t, NSSize> hostWindows;
    std::uintptr_t nextHostHandle = 0x1000;
    double hostUnits = 1.0;
    std::map<const NSWindow*, SurfaceState> states;
    Ref<NSView> dragView;
    NSWindow* dragWindow = nullptr;
    NSPasteboard* dragBoard = nullptr;
    NSPoint dragPoint;
};

} // namespace platform
