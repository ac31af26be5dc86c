#include "platform/appkit/NSGraphicsContext.h"

namespace platform {

namespace {
NSGraphicsContext* current = nullptr;
} // namespace

NSGraphicsContext* NSGraphicsContext::currentContext() noexcept {
    return current;
}

void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) noexcept {
    current = context;
}

} // namespace platform
