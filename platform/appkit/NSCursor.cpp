#include "platform/appkit/NSCursor.h"

#include "platform/appkit/Backend.h"

namespace platform {

namespace {
Ref<NSCursor> currentSetCursor;
bool hidden = false;
} // namespace

NSCursor* NSCursor::system(Kind kind) {
    // One shared instance per kind, alive for the process, as AppKit's class methods answer.
    static Ref<NSCursor> cursors[static_cast<int>(Kind::Image)];
    auto& slot = cursors[static_cast<int>(kind)];
    if (!slot)
        slot = Ref<NSCursor>::adopt(new NSCursor(kind));
    return slot.get();
}

NSCursor* NSCursor::arrowCursor() {
    return system(Kind::Arrow);
}
NSCursor* NSCursor::IBeamCursor() {
    return system(Kind::IBeam);
}
NSCursor* NSCursor::crosshairCursor() {
    return system(Kind::Crosshair);
}
NSCursor* NSCursor::pointingHandCursor() {
    return system(Kind::PointingHand);
}
NSCursor* NSCursor::resizeUpCursor() {
    return system(Kind::ResizeUp);
}
NSCursor* NSCursor::resizeUpDownCursor() {
    return system(Kind::ResizeUpDown);
}
NSCursor* NSCursor::resizeLeftRightCursor() {
    return system(Kind::ResizeLeftRight);
}
NSCursor* NSCursor::operationNotAllowedCursor() {
    return system(Kind::OperationNotAllowed);
}
NSCursor* NSCursor::openHandCursor() {
    return system(Kind::OpenHand);
}
NSCursor* NSCursor::closedHandCursor() {
    return system(Kind::ClosedHand);
}
NSCursor* NSCursor::dragCopyCursor() {
    return system(Kind::DragCopy);
}
NSCursor* NSCursor::dragLinkCursor() {
    return system(Kind::DragLink);
}

void NSCursor::hide() {
    hidden = true;
    Backend::current().showCursor(nullptr);
}

void NSCursor::unhide() {
    hidden = false;
    Backend::current().showCursor(currentCursor());
}

bool NSCursor::isHidden() noexcept {
    return hidden;
}

NSCursor* NSCursor::currentCursor() noexcept {
    return currentSetCursor ? currentSetCursor.get() : arrowCursor();
}

void NSCursor::set() {
    currentSetCursor = Ref<NSCursor>(this);
    if (!hidden)
        Backend::current().showCursor(this);
}

} // namespace platform
