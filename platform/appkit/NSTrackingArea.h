#pragma once
// AppKit's tracking area: which pointer events a view wants beyond clicks.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"

#include <cstdint>

namespace platform {

class NSResponder;

inline constexpr std::uint32_t kNSTrackingMouseEnteredAndExited = 0x01;
inline constexpr std::uint32_t kNSTrackingMouseMoved = 0x02;
inline constexpr std::uint32_t kNSTrackingActiveInKeyWindow = 0x20;
inline constexpr std::uint32_t kNSTrackingActiveInActiveApp = 0x40;
inline constexpr std::uint32_t kNSTrackingInVisibleRect = 0x200;

class NSTrackingArea : public NSObject {
  public:
    NSTrackingArea(NSRect rect, std::uint32_t options, NSResponder* owner)
        : area(rect), flags(options), target(owner) {}

    NSRect rect() const noexcept { return area; }
    std::uint32_t options() const noexcept { return flags; }
    NSResponder* owner() const noexcept { return target; }

  private:
    NSRect area;
    std::uint32_t flags;
    NSResponder* target;
};

} // namespace platform
