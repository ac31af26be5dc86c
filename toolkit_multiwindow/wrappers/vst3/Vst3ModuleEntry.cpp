#include "toolkit_multiwindow/wrappers/vst3/Vst3ModuleEntry.h"

#include "common/utils/DispatchMain.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3PluginFactory.h"

#include <atomic>

namespace halvo::vst3 {

namespace {
std::atomic<void*> bundleHandle{nullptr};
std::atomic<int> entryCount{0};
} // namespace

bool InitModule(void* handle) {
    bundleHandle.store(handle);
    return true;
}

bool DeinitModule() {
    bundleHandle.store(nullptr);
    // The host has let go of every effect: the main-thread dispatcher and queue go with the
    // module, or unloading would strand them. A host that still holds an effect keeps its
    // dispatcher working.
    halvo::utils::DispatchMain::releaseInstance();
    return true;
}

void* moduleHandle() {
    return bundleHandle.load();
}

} // namespace halvo::vst3

extern "C" {

__attribute__((visibility("default"))) Steinberg::IPluginFactory* GetPluginFactory() {
    return halvo::vst3::Vst3PluginFactory::acquire();
}

// Hosts may enter several times; the hooks run on the first entry and the last exit.
__attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle) {
    if (halvo::vst3::entryCount.fetch_add(1) == 0)
        return halvo::vst3::InitModule(sharedLibraryHandle);
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit() {
    const int previous = halvo::vst3::entryCount.fetch_sub(1);
    if (previous == 1)
        return halvo::vst3::DeinitModule();
    if (previous <= 0) {
        halvo::vst3::entryCount.fetch_add(1);
        return false;
    }
    return true;
}
}
