#pragma once
// AppKit's NSView: a rectangle in its superview with subviews, drawing, coordinate conversion,
// tracking areas, drop registration and drags out. Subclasses override the NSResponder event
// methods and drawRect(). Superviews retain their subviews. Main thread only.

#include "platform/appkit/NSDraggingInfo.h"
#include "platform/appkit/NSDraggingItem.h"
#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSResponder.h"
#include "platform/appkit/NSTrackingArea.h"
#include "platform/appkit/Ref.h"

#include <string>
#include <vector>

namespace platform {

class NSEvent;
class NSWindow;

class NSView : public NSResponder {
  public:
    // initWithFrame:
    explicit NSView(NSRect frame);
    ~NSView() override;

    NSRect frame() const noexcept { return frameRect; }
    // Origin (0, 0), the frame's size.
    NSRect bounds() const noexcept { return {{0, 0}, frameRect.size}; }
    void setFrame(NSRect frame);
    void setFrameSize(NSSize size);
    void setFrameOrigin(NSPoint origin);
    void setPostsFrameChangedNotifications(bool posts) noexcept { postsFrameChanges = posts; }
    bool postsFrameChangedNotifications() const noexcept { return postsFrameChanges; }
    // Recorded only: the stand-in draws and hit-tests hidden views alike.
    void setHidden(bool hide) noexcept { hidden = hide; }
    bool isHidden() const noexcept { return hidden; }

    NSView* superview() const noexcept { return parent; }
    const std::vector<Ref<NSView>>& subviews() const noexcept { return children; }
    NSWindow* window() const noexcept { return owningWindow; }
    // Retains the view; takes it from its former superview first.
    void addSubview(NSView* view);
    // The superview lets go of its reference, which may be the last one.
    void removeFromSuperview();

    NSResponder* nextResponder() const noexcept override;

    virtual void drawRect(NSRect dirtyRect);
    virtual bool isFlipped() const { return false; }
    virtual bool isOpaque() const { return false; }
    virtual bool acceptsFirstMouse(NSEvent*) { return false; }
    virtual bool mouseDownCanMoveWindow() { return false; }
    virtual bool wantsPeriodicDraggingUpdates() { return true; }
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidChangeBackingProperties() {}
    virtual void updateTrackingAreas() {}
    // Offers the key equivalent to the subviews, front to back.
    bool performKeyEquivalent(NSEvent* event) override;

    // Drop target (AppKit's NSDraggingDestination); the defaults refuse.
    virtual NSDragOperation draggingEntered(NSDraggingInfo* sender);
    virtual NSDragOperation draggingUpdated(NSDraggingInfo* sender);
    virtual void draggingExited(NSDraggingInfo* sender);
    virtual bool performDragOperation(NSDraggingInfo* sender);
    void registerForDraggedTypes(const std::vector<std::string>& types);
    void unregisterDraggedTypes() noexcept { draggedTypes.clear(); }
    const std::vector<std::string>& registeredDraggedTypes() const noexcept { return draggedTypes; }
    // Starts a drag of the items; the back end shows their images under the pointer. False when
    // there is nothing to drag or no window.
    bool beginDraggingSessionWithItems(const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                                       Ref<NSObject> source);

    void setNeedsDisplayInRect(NSRect rect);
    void setNeedsDisplay(bool needs);
    bool needsDisplay() const noexcept { return !dirty.isEmpty(); }
    NSRect dirtyRect() const noexcept { return dirty; }
    // Draws what is dirty in this view and its subviews into the window and shows it.
    void displayIfNeeded();
    void displayIfNeededIgnoringOpacity() { displayIfNeeded(); }
    void display();

    // Null as the other view means the window's base coordinates.
    NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
    NSPoint convertPointToView(NSPoint point, const NSView* view) const;
    NSRect convertRectFromView(NSRect rect, const NSView* view) const;
    NSRect convertRectToView(NSRect rect, const NSView* view) const;
    // Points to the window's device pixels.
    NSSize convertSizeToBacking(NSSize size) const;
    // The deepest view under the point, given in the superview's coordinates.
    NSView* hitTest(NSPoint pointInSuperview);

    void addTrackingArea(Ref<NSTrackingArea> area);
    void removeTrackingArea(NSTrackingArea* area);
    const std::vector<Ref<NSTrackingArea>>& trackingAreas() const noexcept { return tracking; }
    bool wantsTrackingOption(std::uint32_t option) const noexcept;

    // Called by NSWindow when the view enters or leaves it (directly or with a superview).
    void setWindowRecursively(NSWindow* window);
    void backingPropertiesChangedRecursively();
    // Draws the dirty parts of this view and its subviews into the window (NSWindow's display).
    void drawDirtyInto(NSWindow* window);

  private:
    NSPoint fromSuperview(NSPoint point) const noexcept;
    NSPoint toSuperview(NSPoint point) const noexcept;
    NSPoint toWindow(NSPoint point) const noexcept;
    NSPoint fromWindow(NSPoint point) const noexcept;
    void frameChanged();

    NSRect frameRect;
    NSView* parent = nullptr;
    NSWindow* owningWindow = nullptr;
    std::vector<Ref<NSView>> children;
    std::vector<Ref<NSTrackingArea>> tracking;
    std::vector<std::string> draggedTypes;
    NSRect dirty;
    bool postsFrameChanges = false;
    bool hidden = false;
};

} // namespace platform
