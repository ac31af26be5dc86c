#include "platform/ModuleLifetime.h"

#include "platform/ModuleResources.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Constant-initialised and trivially destroyed, like the list of ModuleResources: a host thread
// may still enter or exit while the process exits.
constinit std::mutex lifetimeMutex;
constinit int entryCount = 0;
constinit int instanceTotal = 0;
// True while the last exit ends the module's objects; entries and new instances wait on it.
constinit std::atomic<bool> endUnderWay{false};
constinit std::atomic<int> waitingForEnd{0};

// Under lifetimeMutex: waits, with the lock released, until no end is under way.
void waitForEnd(std::unique_lock<std::mutex>& lock) {
    while (endUnderWay.load()) {
        waitingForEnd.fetch_add(1);
        lock.unlock();
        endUnderWay.wait(true);
        lock.lock();
        waitingForEnd.fetch_sub(1);
    }
}

} // namespace

bool ModuleLifetime::enter(bool (*firstEntry)(void*), void* argument) {
    std::unique_lock lock(lifetimeMutex);
    waitForEnd(lock);
    if (++entryCount > 1)
        return true;
    // A host never exits after a failed entry: the round is not begun, and the next entry is a
    // first entry again.
    bool entered = false;
    try {
        entered = firstEntry(argument);
    } catch (...) {
        --entryCount;
        throw;
    }
    if (!entered)
        --entryCount;
    return entered;
}

bool ModuleLifetime::exit(bool (*lastExit)()) {
    bool endObjects = false;
    {
        const std::lock_guard lock(lifetimeMutex);
        if (entryCount == 0)
            return false;
        if (--entryCount > 0)
            return true;
        endUnderWay.store(true);
        endObjects = instanceTotal == 0;
    }
    // Outside the lock: ending may join threads whose last work releases an instance.
    if (endObjects)
        ModuleResources::endAll();
    const bool result = lastExit();
    {
        const std::lock_guard lock(lifetimeMutex);
        endUnderWay.store(false);
    }
    endUnderWay.notify_all();
    return result;
}

void ModuleLifetime::instanceMade() {
    std::unique_lock lock(lifetimeMutex);
    waitForEnd(lock);
    ++instanceTotal;
}

void ModuleLifetime::instanceGone() noexcept {
    const std::lock_guard lock(lifetimeMutex);
    --instanceTotal;
}

int ModuleLifetime::instanceCount() noexcept {
    const std::lock_guard lock(lifetimeMutex);
    return instanceTotal;
}

int ModuleLifetime::waitingCount() noexcept {
    return waitingForEnd.load();
}

} // namespace platform
