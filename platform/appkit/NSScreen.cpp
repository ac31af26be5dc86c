#include "platform/appkit/NSScreen.h"

#include "platform/appkit/Backend.h"

namespace platform {

std::vector<Ref<NSScreen>> NSScreen::screens() {
    std::vector<Ref<NSScreen>> list;
    for (const auto& info : Backend::current().screens())
        list.push_back(make<NSScreen>(info.frame, info.visibleFrame, info.scale));
    return list;
}

Ref<NSScreen> NSScreen::mainScreen() {
    auto list = screens();
    return list.empty() ? Ref<NSScreen>() : list.front();
}

} // namespace platform
