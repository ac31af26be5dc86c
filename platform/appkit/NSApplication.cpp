#include "platform/appkit/NSApplication.h"

#include "platform/ModuleResources.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform {

namespace {
// Made on first use and ended with the module (ModuleResources): it lives inside the plug-in, not
// in the system. The process's exit does not destroy it.
constinit std::mutex applicationMutex;
constinit NSApplication* application = nullptr;

void endApplication() noexcept {
    NSApplication* ending = nullptr;
    {
        std::lock_guard lock(applicationMutex);
        ending = std::exchange(application, nullptr);
    }
    delete ending;
}
} // namespace

NSApplication& NSApplication::sharedApplication() {
    std::lock_guard lock(applicationMutex);
    if (application == nullptr) {
        application = new NSApplication;
        ModuleResources::endAtModuleExit(&endApplication);
    }
    return *application;
}

NSApplication::NSApplication() {
    NSRunLoop::mainRunLoop().addObserver([this] { displayDirtyWindows(); });
}

void NSApplication::activate() {
    if (active)
        return;
    active = true;
    NSNotificationCenter::defaultCenter().postNotificationName(kNSApplicationDidBecomeActiveNotification,
                                                               nullptr);
}

void NSApplication::deactivate() {
    if (!active)
        return;
    NSNotificationCenter::defaultCenter().postNotificationName(kNSApplicationWillResignActiveNotification,
                                                               nullptr);
    active = false;
}

void NSApplication::sendEvent(NSEvent* event) {
    if (event == nullptr)
        return;
    const Ref<NSEvent> keep(event);
    NSWindow* target = event->window();
    if (event->isKeyEvent() || event->type() == NSEventType::FlagsChanged)
        if (key != nullptr)
            target = key;
    if (target == nullptr || std::find(all.begin(), all.end(), target) == all.end())
        return;
    target->sendEvent(event);
}

void NSApplication::displayDirtyWindows() {
    // By index, without a copy: a turn with nothing to draw allocates nothing.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->isVisible())
            all[i]->displayIfNeeded();
}

void NSApplication::windowCreated(NSWindow* window) {
    all.push_back(window);
    if (main == nullptr && window->isForeignParent())
        main = window;
}

void NSApplication::windowDestroyed(NSWindow* window) {
    std::erase(all, window);
    if (key == window)
        key = nullptr;
    if (main == window)
        main = nullptr;
}

void NSApplication::setKeyWindow(NSWindow* window) noexcept {
    key = window;
    if (window != nullptr && window->canBecomeMainWindow())
        main = window;
}

} // namespace platform
