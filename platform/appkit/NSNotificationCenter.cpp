#include "platform/appkit/NSNotificationCenter.h"

#include "platform/ModuleResources.h"

#include <utility>

namespace platform {

namespace {
// Ended with the module, never by the process's exit: observers held by static objects may remove
// themselves after the centre's statics are gone otherwise.
constinit NSNotificationCenter* defaultInstance = nullptr;
} // namespace

void NSNotificationCenter::endDefaultCenter() noexcept {
    delete std::exchange(defaultInstance, nullptr);
}

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    if (defaultInstance == nullptr) {
        defaultInstance = new NSNotificationCenter;
        ModuleResources::endAtModuleExit(&endDefaultCenter);
    }
    return *defaultInstance;
}

void NSNotificationCenter::addObserver(const void* observer, const std::string& name, const NSObject* object,
                                       Block block) {
    entries.push_back(std::make_shared<Entry>(Entry{observer, name, object, std::move(block)}));
}

void NSNotificationCenter::removeObserver(const void* observer) {
    std::erase_if(entries, [observer](const auto& entry) {
        if (entry->observer != observer)
            return false;
        entry->removed = true;
        return true;
    });
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name,
                                          const NSObject* object) {
    std::erase_if(entries, [&](const auto& entry) {
        if (entry->observer != observer || (!name.empty() && entry->name != name) ||
            (object != nullptr && entry->object != object))
            return false;
        entry->removed = true;
        return true;
    });
}

void NSNotificationCenter::postNotificationName(const std::string& name, NSObject* object) {
    const NSNotification notification{name, object};
    // Observers may add or remove registrations while they run.
    const auto current = entries;
    for (const auto& entry : current) {
        if (entry->removed || (!entry->name.empty() && entry->name != name) ||
            (entry->object != nullptr && entry->object != object))
            continue;
        const auto block = entry->block;
        block(notification);
    }
}

} // namespace platform
