#pragma once
// AppKit's NSEvent: the event types, modifier flags and fields the editor reads. Back ends build
// events with the setters and hand them to NSApplication::sendEvent.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <cstdint>
#include <string>

namespace platform {

class NSWindow;

enum class NSEventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

inline constexpr std::uint64_t kNSEventModifierFlagCapsLock = 1u << 16;
inline constexpr std::uint64_t kNSEventModifierFlagShift = 1u << 17;
inline constexpr std::uint64_t kNSEventModifierFlagControl = 1u << 18;
inline constexpr std::uint64_t kNSEventModifierFlagOption = 1u << 19;
inline constexpr std::uint64_t kNSEventModifierFlagCommand = 1u << 20;

class NSEvent : public NSObject {
  public:
    static Ref<NSEvent> eventWithType(NSEventType type);

    // The pointer in Cocoa screen coordinates (points, origin bottom-left of the first screen).
    static NSPoint mouseLocation();
    // The modifier keys held now.
    static std::uint64_t currentModifierFlags();

    NSEventType type() const noexcept { return eventType; }
    NSWindow* window() const noexcept { return targetWindow; }
    // In the window's base coordinates (points, origin bottom-left of the content).
    NSPoint locationInWindow() const noexcept { return location; }
    std::uint64_t modifierFlags() const noexcept { return flags; }
    int buttonNumber() const noexcept { return button; }
    int clickCount() const noexcept { return clicks; }
    double timestamp() const noexcept { return time; }
    std::uint16_t keyCode() const noexcept { return code; }
    const std::u16string& characters() const noexcept { return text; }
    const std::u16string& charactersIgnoringModifiers() const noexcept { return plainText; }
    bool isARepeat() const noexcept { return repeat; }
    bool hasPreciseScrollingDeltas() const noexcept { return precise; }
    double scrollingDeltaX() const noexcept { return scrollX; }
    double scrollingDeltaY() const noexcept { return scrollY; }
    double deltaX() const noexcept { return scrollX; }
    double deltaY() const noexcept { return scrollY; }

    NSEvent& setWindow(NSWindow* window) noexcept { return targetWindow = window, *this; }
    NSEvent& setLocationInWindow(NSPoint point) noexcept { return location = point, *this; }
    NSEvent& setModifierFlags(std::uint64_t modifierFlags) noexcept { return flags = modifierFlags, *this; }
    NSEvent& setButtonNumber(int number) noexcept { return button = number, *this; }
    NSEvent& setClickCount(int count) noexcept { return clicks = count, *this; }
    NSEvent& setTimestamp(double seconds) noexcept { return time = seconds, *this; }
    NSEvent& setKeyCode(std::uint16_t keyCode) noexcept { return code = keyCode, *this; }
    NSEvent& setCharacters(std::u16string withModifiers, std::u16string ignoringModifiers);
    NSEvent& setARepeat(bool isRepeat) noexcept { return repeat = isRepeat, *this; }
    // Precise deltas are in pixels of a trackpad; the others in lines of a wheel.
    NSEvent& setScrollingDeltas(double dx, double dy, bool isPrecise) noexcept;

    bool isMouseEvent() const noexcept;
    bool isKeyEvent() const noexcept {
        return eventType == NSEventType::KeyDown || eventType == NSEventType::KeyUp;
    }

  private:
    explicit NSEvent(NSEventType type) : eventType(type) {}

    NSEventType eventType;
    NSWindow* targetWindow = nullptr;
    NSPoint location;
    std::uint64_t flags = 0;
    int button = 0;
    int clicks = 0;
    double time = 0;
    std::uint16_t code = 0;
    std::u16string text;
    std::u16string plainText;
    bool repeat = false;
    bool precise = false;
    double scrollX = 0;
    double scrollY = 0;
};

} // namespace platform
