#pragma once
// AppKit's graphics context: the one drawRect() draws into, set by the window around the call.

#include "platform/appkit/CGContext.h"

namespace platform {

class NSGraphicsContext {
  public:
    // Null outside drawRect().
    static NSGraphicsContext* currentContext() noexcept;
    static void setCurrentContext(NSGraphicsContext* context) noexcept;

    explicit NSGraphicsContext(platform::CGContext& cg) noexcept : context(cg) {}
    // The Core Graphics context (NSGraphicsContext's CGContext property).
    platform::CGContext* cgContext() const noexcept { return &context; }

  private:
    platform::CGContext& context;
};

} // namespace platform
