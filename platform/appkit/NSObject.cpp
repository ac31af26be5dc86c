#include "platform/appkit/NSObject.h"

namespace platform {

void NSObject::release() const noexcept {
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace platform
