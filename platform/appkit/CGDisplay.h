#pragma once
// The Core Graphics display calls the editor makes: warping the pointer, the pointer's place in
// global display coordinates (points, origin top-left of the first screen) and the main
// display's colour space.

#include "platform/appkit/CGColorSpace.h"
#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/Ref.h"

#include <cstdint>

namespace platform {

class CGDisplay {
  public:
    // CGWarpMouseCursorPosition.
    static void warpMouseCursorPosition(CGPoint point);
    // CGAssociateMouseAndMouseCursorPosition: recorded only, the pointer always follows here.
    static void associateMouseAndMouseCursorPosition(bool connected) noexcept { associated = connected; }
    static bool isMouseAssociated() noexcept { return associated; }
    static CGPoint pointerLocation();
    static std::uint64_t modifierFlags();
    static std::uint32_t mainDisplayID() noexcept { return 1; }
    // CGDisplayCopyColorSpace: device RGB.
    static Ref<CGColorSpace> copyColorSpace(std::uint32_t) { return CGColorSpace::createDeviceRGB(); }

  private:
    static inline bool associated = true;
};

} // namespace platform
