#pragma once
// The window system under the AppKit stand-in. Chosen once, at first use: the headless back end
// when HALVO_APPKIT_BACKEND=headless, else X11 when a display opens, else headless. Tests may
// install one of their own choosing. Main thread only.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSCursor;
class NSDraggingItem;
class NSEvent;
class NSView;
class NSWindow;
class WindowSurface;

struct ScreenInfo {
    // Cocoa screen coordinates: the first screen's origin is (0, 0), y upwards.
    NSRect frame;
    NSRect visibleFrame;
    double scale = 1.0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    static Backend& current();
    // Replaces the back end in use (null: choose again at next use). Windows made with the old
    // one must be gone.
    static void install(std::unique_ptr<Backend> backend);
    // The environment variable that forces the headless back end.
    static constexpr const char* kEnvironmentVariable = "HALVO_APPKIT_BACKEND";

    virtual std::string name() const = 0;
    virtual std::vector<ScreenInfo> screens() = 0;
    // The scale of windows that lie on no screen.
    virtual double defaultScale() = 0;
    // Cocoa screen coordinates.
    virtual NSPoint pointerLocation() = 0;
    // Global display coordinates: points, origin top-left of the first screen.
    virtual void warpPointer(NSPoint displayPoint) = 0;
    virtual std::uint64_t modifierFlags() = 0;

    virtual std::unique_ptr<WindowSurface> createSurface(NSWindow& window) = 0;
    // A surface inside a host's native window; null when the handle is unusable.
    virtual std::unique_ptr<WindowSurface> createEmbeddedSurface(NSWindow& window,
                                                                 std::uintptr_t nativeParent) = 0;
    // False when the handle names no window.
    virtual bool nativeWindowSize(std::uintptr_t nativeHandle, NSSize& size) = 0;
    // How many of a host's native units make one point: what an embedding host measures its
    // windows in. Cocoa hosts speak points.
    virtual double nativeUnitsPerPoint() { return 1.0; }

    // Null hides the pointer over our windows.
    virtual void showCursor(const NSCursor* cursor) = 0;
    virtual bool beginDrag(NSView& view, const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                           Ref<NSObject> source) = 0;
};

} // namespace platform
