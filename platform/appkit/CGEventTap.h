#pragma once
// A listen-only event tap for flags-changed events (CGEventTapCreate with mask 1 << 12): the
// back end reports every modifier change of the whole display, also while the pointer is over
// other programs. The callback runs on the main thread from the run loop, while the tap is
// enabled and added to it.

#include "platform/appkit/CGEvent.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <cstdint>

namespace platform {

class CGEventTap : public NSObject {
  public:
    using Callback = CGEvent* (*)(void* proxy, int type, CGEvent* event, void* userInfo);

    // Null when the mask asks for more than flags-changed events.
    static Ref<CGEventTap> create(std::uint64_t eventMask, Callback callback, void* userInfo);
    ~CGEventTap() override;

    void enable(bool enabled) noexcept { isEnabled = enabled; }
    bool isEnabledNow() const noexcept { return isEnabled; }
    // The run-loop source's part: a tap delivers only while added.
    void addToRunLoop() noexcept { scheduled = true; }
    void removeFromRunLoop() noexcept { scheduled = false; }
    // CFMachPortInvalidate: never delivers again.
    void invalidate() noexcept;

    // From back ends: one modifier change, at the pointer (Cocoa screen coordinates).
    static void dispatchFlagsChanged(std::uint64_t flags, NSPoint pointer);
    static int liveTapCount() noexcept;

  private:
    CGEventTap(Callback cb, void* info) : callback(cb), userInfo(info) {}

    Callback callback;
    void* userInfo;
    bool isEnabled = false;
    bool scheduled = false;
    bool valid = true;
};

} // namespace platform
