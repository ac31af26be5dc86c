/*
 * Loads the engine's shared library from a folder and checks it step by step: the entry symbol,
 * the table for the requested version, the table's size and that every function is present, and
 * finally the engine's own initialize. Any step that fails after the library is opened goes
 * through fail, which records the reason and closes the library, so open leaves nothing loaded.
 * The EngineLibrary that results owns the library handle and the table. Its destructor shuts the
 * engine down and only then unloads the code.
 */
#include "platform/GpuAudioEngineLibrary.h"

#include <dlfcn.h>
#include <string_view>

namespace GPUA::client {

namespace {

// An engine that hands out a table with a missing function would crash the first caller.
bool complete(const GpuaEngineApi& api) {
    // Every one of the sixteen function pointers must be non-null.
    return api.initialize && api.shutdown && api.getDeviceCount && api.getDeviceInfo && api.createLauncher &&
           api.releaseLauncher && api.createGraph && api.destroyGraph && api.getModuleCount &&
           api.getModuleInfo && api.loadModule && api.createProcessor && api.destroyProcessor &&
           api.getProcessorPorts && api.sendMessage && api.launch;
}

// Trailing slashes are dropped so the join adds exactly one; for example "/opt/gpua//" becomes
// "/opt/gpua", while "/" stays as it is.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::unique_ptr<EngineLibrary> EngineLibrary::open(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "The GPU Audio engine folder is not set";
        return nullptr;
    }
    const std::string path = withoutTrailingSlash(folder) + "/" + kEngineLibraryName;

    // The library keeps its own symbols to itself; nothing of the program is bound to it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "Failed to load the GPU Audio engine from " + path + ": " +
                (reason != nullptr ? std::string(reason) : std::string("unknown error"));
        return nullptr;
    }
    // Returns nullptr, which converts to an empty unique_ptr at each return fail(...).
    auto fail = [&](std::string_view reason) {
        error = "The GPU Audio engine " + path + " " + std::string(reason);
        dlclose(handle);
        return nullptr;
    };

    auto entry = reinterpret_cast<GpuaEngineEntry>(dlsym(handle, GPUA_ENGINE_ENTRY_NAME));
    if (entry == nullptr)
        return fail("has no entry " GPUA_ENGINE_ENTRY_NAME);
    const GpuaEngineApi* table = entry(GPUA_ENGINE_API_VERSION);
    if (table == nullptr || table->version != GPUA_ENGINE_API_VERSION)
        return fail("does not offer interface version " + std::to_string(GPUA_ENGINE_API_VERSION));
    // A table shorter than this build's struct would leave the later function pointers outside
    // what the engine provides.
    if (table->size < sizeof(GpuaEngineApi) || !complete(*table))
        return fail("has an incomplete interface table");
    // initialize runs last, after every check, so the destructor's single shutdown matches exactly
    // one successful initialize.
    const std::int32_t status = table->initialize(kEnginePlatformName);
    if (status != GPUA_OK)
        return fail("failed to start (status " + std::to_string(status) + ")");
    // new is used directly because the constructor is private.
    return std::unique_ptr<EngineLibrary>(new EngineLibrary(handle, table));
}

EngineLibrary::~EngineLibrary() {
    table->shutdown();
    dlclose(handle);
}

} // namespace GPUA::client
