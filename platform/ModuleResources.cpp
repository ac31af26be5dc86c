#include "platform/ModuleResources.h"

#include <array>
#include <mutex>

namespace platform {

namespace {

// Constant-initialised and trivially destroyed: registering works before and during static
// construction, and nothing of the list is destroyed while the process exits.
constinit std::mutex listMutex;
constinit std::array<ModuleResources::EndFunction, ModuleResources::kCapacity> waiting{};
constinit int waitingCount = 0;

} // namespace

bool ModuleResources::endAtModuleExit(EndFunction end) noexcept {
    if (end == nullptr)
        return false;
    std::lock_guard lock(listMutex);
    for (int i = 0; i < waitingCount; ++i)
        if (waiting[static_cast<std::size_t>(i)] == end)
            return true;
    if (waitingCount == kCapacity)
        return false;
    waiting[static_cast<std::size_t>(waitingCount++)] = end;
    return true;
}

int ModuleResources::endAll() noexcept {
    int ended = 0;
    for (;;) {
        EndFunction end = nullptr;
        {
            std::lock_guard lock(listMutex);
            if (waitingCount == 0)
                return ended;
            end = waiting[static_cast<std::size_t>(--waitingCount)];
        }
        // Outside the lock: ending one object may register or end another.
        end();
        ++ended;
    }
}

} // namespace platform
