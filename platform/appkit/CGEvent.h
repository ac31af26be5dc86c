#pragma once
// Core Graphics event, as far as the editor reads one: an empty event answers where the pointer
// is (global display coordinates: points, origin top-left of the first screen) and which
// modifier flags are held; the event tap hands flags-changed events of this kind.

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <cstdint>

namespace platform {

inline constexpr int kCGEventFlagsChanged = 12;

class CGEvent : public NSObject {
  public:
    CGEvent(int type, CGPoint location, std::uint64_t flags)
        : eventType(type), where(location), modifiers(flags) {}

    // CGEventCreate(NULL): the pointer's location and the current flags.
    static Ref<CGEvent> create();

    int type() const noexcept { return eventType; }
    CGPoint location() const noexcept { return where; }
    // Same bits as NSEvent's modifier flags.
    std::uint64_t flags() const noexcept { return modifiers; }

  private:
    int eventType;
    CGPoint where;
    std::uint64_t modifiers;
};

} // namespace platform
