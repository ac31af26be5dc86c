#include "toolkit_multiwindow/wrappers/vst3/Vst3ModuleEntry.h"

#include "common/utils/DispatchMain.h"
#include "platform/ModuleLifetime.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3PluginFactory.h"

#include <atomic>

#include <dlfcn.h>

namespace halvo::vst3 {

namespace {
std::atomic<void*> bundleHandle{nullptr};

// Libraries with process-wide state that only they could free, and must not, since the host may use
// them too: pixman (under the drawing library) makes its implementations in a load-time
// constructor, FFTW keeps its planner's tables until fftwf_cleanup, Cairo its font and glyph caches
// until cairo_debug_reset_static_data. Unloaded together with this module, in a host that does not
// use them itself, they would strand that state on every load; they stay loaded instead, as they
// do in hosts that use them.
constexpr const char* kLibrariesKeptLoaded[] = {"libpixman-1.so.0", "libfftw3f.so.3", "libcairo.so.2"};

void keepLibrariesLoaded() {
    for (const char* library : kLibrariesKeptLoaded)
        if (void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
}
} // namespace

bool InitModule(void* handle) {
    bundleHandle.store(handle);
    keepLibrariesLoaded();
    return true;
}

bool DeinitModule() {
    bundleHandle.store(nullptr);
    // After the process-wide objects (ModuleLifetime), the main-thread dispatcher and queue go with
    // the module, or unloading would strand them; an effect still alive keeps its dispatcher.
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

// Hosts may enter several times, from several threads; the hooks run on the first entry and the
// last exit (platform/ModuleLifetime.h).
__attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle) {
    return platform::ModuleLifetime::enter(&halvo::vst3::InitModule, sharedLibraryHandle);
}

__attribute__((visibility("default"))) bool ModuleExit() {
    return platform::ModuleLifetime::exit(&halvo::vst3::DeinitModule);
}
}
