#include "platform/appkit/ObjcObject.h"

namespace platform {

std::intptr_t ObjcObject::send(const std::string& selector, void* first, void* second) {
    const auto* method = isa->methodFor(selector);
    return method != nullptr ? (*method)(this, first, second) : 0;
}

} // namespace platform
