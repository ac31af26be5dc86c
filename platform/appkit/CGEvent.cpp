#include "platform/appkit/CGEvent.h"

#include "platform/appkit/CGDisplay.h"

namespace platform {

Ref<CGEvent> CGEvent::create() {
    return make<CGEvent>(0, CGDisplay::pointerLocation(), CGDisplay::modifierFlags());
}

} // namespace platform
