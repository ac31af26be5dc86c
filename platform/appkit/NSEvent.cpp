#include "platform/appkit/NSEvent.h"

#include "platform/appkit/Backend.h"

namespace platform {

Ref<NSEvent> NSEvent::eventWithType(NSEventType type) {
    return Ref<NSEvent>::adopt(new NSEvent(type));
}

NSPoint NSEvent::mouseLocation() {
    return Backend::current().pointerLocation();
}

std::uint64_t NSEvent::currentModifierFlags() {
    return Backend::current().modifierFlags();
}

NSEvent& NSEvent::setCharacters(std::u16string withModifiers, std::u16string ignoringModifiers) {
    text = std::move(withModifiers);
    plainText = std::move(ignoringModifiers);
    return *this;
}

NSEvent& NSEvent::setScrollingDeltas(double dx, double dy, bool isPrecise) noexcept {
    scrollX = dx;
    scrollY = dy;
    precise = isPrecise;
    return *this;
}

bool NSEvent::isMouseEvent() const noexcept {
    switch (eventType) {
    case NSEventType::LeftMouseDown:
    case NSEventType::LeftMouseUp:
    case NSEventType::RightMouseDown:
    case NSEventType::RightMouseUp:
    case NSEventType::MouseMoved:
    case NSEventType::LeftMouseDragged:
    case NSEventType::RightMouseDragged:
    case NSEventType::ScrollWheel:
    case NSEventType::OtherMouseDown:
    case NSEventType::OtherMouseUp:
    case NSEventType::OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

} // namespace platform
