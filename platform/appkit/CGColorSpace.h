#pragma once
// Core Graphics colour space. Everything here is device RGB; the object only travels along.

#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

namespace platform {

class CGColorSpace : public NSObject {
  public:
    static Ref<CGColorSpace> createDeviceRGB() { return make<CGColorSpace>(); }
};

} // namespace platform
