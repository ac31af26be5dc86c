#include "platform/appkit/CGEventTap.h"

#include "platform/ModuleResources.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {
// Ended with the module, never by the process's exit: a tap held by a static object may outlive
// the list's statics otherwise.
constinit std::vector<CGEventTap*>* tapList = nullptr;

void endTaps() noexcept {
    delete std::exchange(tapList, nullptr);
}

std::vector<CGEventTap*>& taps() {
    if (tapList == nullptr) {
        tapList = new std::vector<CGEventTap*>;
        ModuleResources::endAtModuleExit(&endTaps);
    }
    return *tapList;
}
} // namespace

Ref<CGEventTap> CGEventTap::create(std::uint64_t eventMask, Callback callback, void* userInfo) {
    if (callback == nullptr || eventMask != (1ull << kCGEventFlagsChanged))
        return {};
    auto tap = Ref<CGEventTap>::adopt(new CGEventTap(callback, userInfo));
    taps().push_back(tap.get());
    return tap;
}

CGEventTap::~CGEventTap() {
    std::erase(taps(), this);
}

void CGEventTap::invalidate() noexcept {
    valid = false;
    isEnabled = false;
}

void CGEventTap::dispatchFlagsChanged(std::uint64_t flags, NSPoint pointer) {
    const auto event = make<CGEvent>(kCGEventFlagsChanged, pointer, flags);
    // Callbacks may make or drop taps; each one is looked up again before it is called.
    const auto current = taps();
    for (CGEventTap* tap : current) {
        auto& live = taps();
        if (std::find(live.begin(), live.end(), tap) == live.end())
            continue;
        if (tap->valid && tap->isEnabled && tap->scheduled) {
            const Ref<CGEventTap> keep(tap);
            tap->callback(nullptr, kCGEventFlagsChanged, event.get(), tap->userInfo);
        }
    }
}

int CGEventTap::liveTapCount() noexcept {
    return static_cast<int>(taps().size());
}

} // namespace platform
