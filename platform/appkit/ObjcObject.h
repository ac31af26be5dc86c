#pragma once
// An instance of a class made through ObjcClass; messages are sent by selector.

#include "platform/appkit/NSObject.h"
#include "platform/appkit/ObjcClass.h"

#include <cstdint>
#include <string>

namespace platform {

class ObjcObject : public NSObject {
  public:
    explicit ObjcObject(ObjcClass* cls) : isa(cls) {}

    ObjcClass* objectClass() const noexcept { return isa; }
    bool respondsToSelector(const std::string& selector) const { return isa->methodFor(selector) != nullptr; }
    // 0 when the class has no such method.
    std::intptr_t send(const std::string& selector, void* first = nullptr, void* second = nullptr);

  private:
    ObjcClass* isa;
};

} // namespace platform
