#pragma once
// The X11 window system over Xlib. Cocoa geometry (points, origin bottom-left of the first
// screen) maps from X pixels by the backing scale (Xft.dpi / 96, 1 without it); the first screen
// is the monitor at the root origin and visible frames come from _NET_WORKAREA. Windows with a
// title bar are top-level windows transient for the host's window, with WM_DELETE_WINDOW, size
// hints and no focus of their own; borderless ones are override-redirect; a foreign parent puts
// a child window into the host's window; windows that are not opaque get the server's 32-bit ARGB
// visual where it has one (premultiplied, for a compositor). Pixels reach the server through
// MIT-SHM (XPutImage without it) in the visual's format, only the presented rectangle, with no
// allocation per frame. Keys arrive as Mac-style events (see X11KeyMap; Caps Lock capitalises
// letters only, Shift or not, as on a Mac), text through the user's input method (XMODIFIERS),
// else Xlib's own composing one, else plain look-ups; modifier changes of the whole display come
// through XInput 2 raw key events, and the general pasteboard follows the CLIPBOARD selection
// (UTF-8, large texts in INCR pieces both ways; a foreign owner has a bounded time to answer,
// and a bounded size). Drops and drags speak XDND 5 (files as text/uri-list, else UTF-8 text); a
// drag's image window follows the pointer. The application is active while the focus lies in a
// host's top-level window. The connection's descriptor is a source of the main run loop, so a
// host's loop or our own drives it. Main thread only.

#include "platform/appkit/Backend.h"

#include <memory>

namespace platform {

class X11Backend final : public Backend {
  public:
    // Null when the display does not open (null name: $DISPLAY).
    static std::unique_ptr<X11Backend> open(const char* displayName);
    ~X11Backend() override;

    std::string name() const override { return "x11"; }
    std::vector<ScreenInfo> screens() override;
    double defaultScale() override;
    NSPoint pointerLocation() override;
    void warpPointer(NSPoint displayPoint) override;
    std::uint64_t modifierFlags() override;
    std::unique_ptr<WindowSurface> createSurface(NSWindow& window) override;
    std::unique_ptr<WindowSurface> createEmbeddedSurface(NSWindow& window,
                                                         std::uintptr_t nativeParent) override;
    bool nativeWindowSize(std::uintptr_t nativeHandle, NSSize& size) override;
    // X pixels: the backing scale.
    double nativeUnitsPerPoint() override;
    void showCursor(const NSCursor* cursor) override;
    bool beginDrag(NSView& view, const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                   Ref<NSObject> source) override;

    // The Xlib Display*, for hosts and tests.
    void* nativeDisplay() const noexcept;
    // The X window showing an NSWindow, 0 when there is none.
    unsigned long nativeWindowOf(const NSWindow* window) const noexcept;
    // Handles every event the connection holds; the run loop calls it when the descriptor is
    // readable and at the end of every turn.
    void processEvents();
    // Overrides the scale from Xft.dpi (a host that knows better); not finite or <= 0 is ignored.
    void setScale(double scale);

    struct State;

  private:
    explicit X11Backend(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

} // namespace platform
