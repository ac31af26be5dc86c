#include "platform/appkit/NSGraphicsContext.h"

namespace platform {

namespace {
NSGraphicsContext* currentGraphicsContext = nullptr;
} // namespace

NSGraphicsContext* NSGraphicsContext::currentContext() noexcept {
    return currentGraphicsContext;
}

void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) noexcept {
    currentGraphicsContext = context;
}

} // namespace platform
