#include "platform/audiounit/ComponentEntry.h"

#include <map>
#include <mutex>

namespace {

struct Storage {
    std::mutex mutex;
    std::map<AudioComponentInstance, void*> slots;
};

Storage& storage() {
    static Storage instance;
    return instance;
}

} // namespace

void* GetComponentInstanceStorage(AudioComponentInstance instance) {
    const std::lock_guard lock(storage().mutex);
    const auto found = storage().slots.find(instance);
    return found == storage().slots.end() ? nullptr : found->second;
}

void SetComponentInstanceStorage(AudioComponentInstance instance, void* slot) {
    const std::lock_guard lock(storage().mutex);
    if (slot == nullptr)
        storage().slots.erase(instance);
    else
        storage().slots[instance] = slot;
}
