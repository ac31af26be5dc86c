#pragma once
// AppKit's NSWindow: a content view in a rectangle of the screen, with its device pixels (bytes
// R, G, B, A premultiplied, content size × backing scale), its delegate, level, title and alpha,
// key status and the dispatch of events to its views. The frame equals the content rectangle:
// title bars belong to the window manager here. A window that wraps a native window of a host
// (windowWithNativeParent) is a foreign parent: its content view stands for the host's view, and
// its pixels show in a child of the host's window that follows the size of the content view's
// subviews. Main thread only; NSApplication keeps unretained pointers to all windows.

#include "platform/appkit/NSColor.h"
#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSResponder.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/Ref.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSEvent;
class NSView;
class NSWindowDelegate;
class WindowSurface;

inline constexpr std::uint64_t kNSWindowStyleMaskBorderless = 0;
inline constexpr std::uint64_t kNSWindowStyleMaskTitled = 1u << 0;
inline constexpr std::uint64_t kNSWindowStyleMaskClosable = 1u << 1;
inline constexpr std::uint64_t kNSWindowStyleMaskMiniaturizable = 1u << 2;
inline constexpr std::uint64_t kNSWindowStyleMaskResizable = 1u << 3;
inline constexpr std::uint64_t kNSWindowStyleMaskNonactivatingPanel = 1u << 7;
inline constexpr int kNSBackingStoreBuffered = 2;
inline constexpr int kNSNormalWindowLevel = 0;
inline constexpr int kNSFloatingWindowLevel = 3;

class NSWindow : public NSResponder {
  public:
    // initWithContentRect:styleMask:backing:defer:, the rectangle in Cocoa screen coordinates.
    NSWindow(NSRect contentRect, std::uint64_t styleMask, int backing, bool defer);
    ~NSWindow() override;

    // A foreign parent around a host's native window (an X window id); null when the back end
    // cannot use the handle.
    static Ref<NSWindow> windowWithNativeParent(std::uintptr_t nativeHandle);
    bool isForeignParent() const noexcept { return nativeParent != 0; }
    std::uintptr_t nativeParentHandle() const noexcept { return nativeParent; }

    std::uint64_t styleMask() const noexcept { return style; }
    NSRect frame() const noexcept { return contentRectangle; }
    NSRect contentRectForFrameRect(NSRect frame) const noexcept { return frame; }
    NSRect frameRectForContentRect(NSRect content) const noexcept { return content; }
    void setFrame(NSRect frame, bool display);
    void setFrameOrigin(NSPoint origin);
    void setContentSize(NSSize size);

    NSView* contentView() const noexcept { return content.get(); }
    void setContentView(NSView* view);
    NSWindowDelegate* delegate() const noexcept { return windowDelegate; }
    void setDelegate(NSWindowDelegate* delegate) noexcept { windowDelegate = delegate; }

    int level() const noexcept { return windowLevel; }
    void setLevel(int level);
    const std::string& title() const noexcept { return windowTitle; }
    void setTitle(const std::string& title);
    double alphaValue() const noexcept { return alpha; }
    void setAlphaValue(double value);
    bool isOpaque() const noexcept { return opaque; }
    void setOpaque(bool isOpaque) noexcept { opaque = isOpaque; }
    const NSColor& backgroundColor() const noexcept { return background; }
    void setBackgroundColor(const NSColor& color) noexcept { background = color; }
    bool hasShadow() const noexcept { return shadow; }
    void setHasShadow(bool has) noexcept { shadow = has; }
    bool isReleasedWhenClosed() const noexcept { return releasedWhenClosed; }
    // Recorded only: windows are owned through references here, never freed by closing.
    void setReleasedWhenClosed(bool released) noexcept { releasedWhenClosed = released; }
    void setAcceptsMouseMovedEvents(bool accepts) noexcept { mouseMovedEvents = accepts; }
    bool acceptsMouseMovedEvents() const noexcept { return mouseMovedEvents; }

    void orderFront();
    void orderOut();
    bool isVisible() const noexcept { return visible; }
    // Posts NSWindowWillCloseNotification, then hides the window.
    void close();
    // The user's close: asks the delegate, then close().
    void performClose();
    void makeKeyAndOrderFront();
    void resignKeyWindow();
    bool isKeyWindow() const noexcept;
    virtual bool canBecomeKeyWindow() { return true; }
    virtual bool canBecomeMainWindow() { return true; }
    virtual bool becomesKeyOnlyIfNeeded() { return false; }
    NSResponder* firstResponder() const noexcept { return responder; }
    bool makeFirstResponder(NSResponder* responder);

    // The screen with the window's centre (else the first), or null without screens.
    Ref<NSScreen> screen() const;
    double backingScaleFactor() const noexcept { return scale; }
    // Sets the scale as a host reports it (foreign parents); not finite or <= 0 is ignored.
    void setBackingScaleFactor(double newScale);
    NSRect convertRectToScreen(NSRect rect) const noexcept;
    NSRect convertRectFromScreen(NSRect rect) const noexcept;
    NSPoint convertPointFromScreen(NSPoint point) const noexcept;

    // The event being dispatched, or null.
    NSEvent* currentEvent() const noexcept { return dispatching.get(); }
    void sendEvent(NSEvent* event);

    // Draws the dirty parts of all views and shows them.
    void displayIfNeeded();
    void displayView(NSView& view);
    const std::uint8_t* backingPixels() const noexcept { return pixels.empty() ? nullptr : pixels.data(); }
    std::uint8_t* mutableBackingPixels() noexcept { return pixels.empty() ? nullptr : pixels.data(); }
    int backingWidth() const noexcept { return pixelWidth; }
    int backingHeight() const noexcept { return pixelHeight; }
    int backingBytesPerRow() const noexcept { return pixelWidth * 4; }
    WindowSurface* surface() const noexcept { return nativeSurface.get(); }

    // From views and back ends.
    void drawView(NSView& view, NSRect dirtyRect);
    void viewFrameChanged(NSView& view);
    void viewLeaving(NSView& view);
    // The window system moved or resized the window (Cocoa screen coordinates); the delegate
    // may change the size.
    void nativeFrameChanged(NSRect contentRect);
    // The window system's scale for the window changed; when it did, the views hear it and
    // NSWindowDidChangeBackingPropertiesNotification is posted.
    void refreshBackingScale();

  private:
    NSWindow() = default;
    void applyFrame(NSRect frame);
    void resizeBacking();
    double computeScale() const;

    std::uintptr_t nativeParent = 0;
    std::uint64_t style = 0;
    NSRect contentRectangle;
    Ref<NSView> content;
    NSWindowDelegate* windowDelegate = nullptr;
    int windowLevel = kNSNormalWindowLevel;
    std::string windowTitle;
    double alpha = 1.0;
    bool opaque = true;
    NSColor background = NSColor::windowBackgroundColor();
    bool shadow = true;
    bool releasedWhenClosed = true;
    bool mouseMovedEvents = false;
    bool visible = false;
    double scale = 1.0;
    double scaleOverride = 0.0;
    NSResponder* responder = nullptr;
    Ref<NSEvent> dispatching;
    Ref<NSView> mouseView;
    Ref<NSView> hoverView;
    std::vector<std::uint8_t> pixels;
    int pixelWidth = 0;
    int pixelHeight = 0;
    NSRect presentRect;
    std::unique_ptr<WindowSurface> nativeSurface;
};

} // namespace platform
