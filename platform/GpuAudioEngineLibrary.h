#pragma once
// The GPU Audio engine library, loaded at run time from a folder: opened, its entry checked, its
// function table checked and the engine initialised for this platform.

#include "platform/GpuAudioEngineApi.h"

#include <memory>
#include <string>

namespace GPUA::client {

// The engine's file and the platform name it is initialised for (on the product's home platform
// "libgpu_audio.dylib" and "apple").
inline constexpr const char* kEngineLibraryName = "libgpu_audio.so";
inline constexpr const char* kEnginePlatformName = "linux";

class EngineLibrary {
  public:
    // Loads kEngineLibraryName from folder and initialises the engine. On failure returns null
    // and puts the reason into error; nothing stays loaded then. May block (file system, the
    // engine's own start-up).
    static std::unique_ptr<EngineLibrary> open(const std::string& folder, std::string& error);

    // Shuts the engine down and unloads it.
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    const GpuaEngineApi& api() const { return *table; }

  private:
    EngineLibrary(void* handle, const GpuaEngineApi* table) : handle(handle), table(table) {}

    void* handle;
    const GpuaEngineApi* table;
};

} // namespace GPUA::client
