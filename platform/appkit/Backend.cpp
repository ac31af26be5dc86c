#include "platform/appkit/Backend.h"

#include "platform/ModuleResources.h"
#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/X11Backend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {

namespace {
// Ended with the module (ModuleResources), never by the process's exit: windows held by static
// objects may outlive the back end's statics otherwise.
constinit std::mutex slotMutex;
constinit std::unique_ptr<Backend>* backendSlot = nullptr;

void endBackend() noexcept {
    std::unique_ptr<Backend>* ending = nullptr;
    {
        std::lock_guard lock(slotMutex);
        ending = std::exchange(backendSlot, nullptr);
    }
    delete ending;
}

std::unique_ptr<Backend>& slot() {
    std::lock_guard lock(slotMutex);
    if (backendSlot == nullptr) {
        backendSlot = new std::unique_ptr<Backend>;
        ModuleResources::endAtModuleExit(&endBackend);
    }
    return *backendSlot;
}

std::unique_ptr<Backend> choose() {
    const char* forced = std::getenv(Backend::kEnvironmentVariable);
    if (forced == nullptr || std::strcmp(forced, "headless") != 0)
        if (auto x11 = X11Backend::open(nullptr))
            return x11;
    return std::make_unique<HeadlessBackend>();
}
} // namespace

Backend& Backend::current() {
    auto& backend = slot();
    if (!backend)
        backend = choose();
    return *backend;
}

void Backend::install(std::unique_ptr<Backend> backend) {
    slot() = std::move(backend);
}

} // namespace platform
