#pragma once
// A bundle's module binary loaded as hosts load it (dlopen, RTLD_LOCAL), with its three entry
// points; closed again by unload or the destructor.

#include "platform/vst3/IPluginFactory.h"

#include <dlfcn.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace halvo::test {

class LoadedVst3Module {
  public:
    explicit LoadedVst3Module(const std::filesystem::path& path) {
        {
#if defined(__SANITIZE_ADDRESS__)
            // What the module's static initialisers make stays for the life of the mapping by
            // design (the window layer registers its drag-source class once per load); the tests
            // check what entry, use and exit leave behind.
            __lsan::ScopedDisabler loading;
#endif
            library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (library == nullptr)
            return;
        entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
        getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
    }
    LoadedVst3Module(const LoadedVst3Module&) = delete;
    LoadedVst3Module& operator=(const LoadedVst3Module&) = delete;
    ~LoadedVst3Module() {
        if (library != nullptr)
            dlclose(library);
    }
    bool usable() const {
        return library != nullptr && entry && exit && getFactory;
    }
    // True when the module was unmapped.
    bool unload() {
        const bool closed = dlclose(library) == 0;
        library = nullptr;
        return closed;
    }

    void* library = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
};

} // namespace halvo::test
