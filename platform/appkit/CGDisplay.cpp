#include "platform/appkit/CGDisplay.h"

#include "platform/appkit/Backend.h"

namespace platform {

void CGDisplay::warpMouseCursorPosition(CGPoint point) {
    Backend::current().warpPointer(point);
}

CGPoint CGDisplay::pointerLocation() {
    auto& backend = Backend::current();
    const auto screens = backend.screens();
    const double top = screens.empty() ? 0.0 : screens.front().frame.size.height;
    const NSPoint cocoa = backend.pointerLocation();
    return {cocoa.x, top - cocoa.y};
}

std::uint64_t CGDisplay::modifierFlags() {
    return Backend::current().modifierFlags();
}

} // namespace platform
