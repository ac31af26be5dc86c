#pragma once
// The client layer's process-wide engine manager: the loaded engine library, its devices and the
// graph launchers made for them.

#include "platform/GpuAudioEngine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GPUA::client {

class EngineLibrary;

class GpuEngineManager {
  public:
    explicit GpuEngineManager(std::unique_ptr<EngineLibrary> library);
    ~GpuEngineManager();
    GpuEngineManager(const GpuEngineManager&) = delete;
    GpuEngineManager& operator=(const GpuEngineManager&) = delete;

    // The device list: how many devices the engine offers and what it knows of each.
    engine::v2::ErrorCode getDeviceCount(std::uint32_t& count) const;
    // Fails as well when the engine gives no name for the device.
    engine::v2::ErrorCode getDeviceInfo(std::uint32_t index, engine::v2::DeviceInfo& info) const;

    engine::v2::ErrorCode createLauncher(std::uint32_t deviceIndex,
                                         engine::v2::GraphLauncher& launcher) const;
    // Releases the launcher (with the modules it loaded) and empties the handle.
    void releaseLauncher(engine::v2::GraphLauncher& launcher) const;

  private:
    std::unique_ptr<EngineLibrary> library;
};

// The process-wide manager. The first call that succeeds loads the engine library from the folder
// in GPUAUDIO_PATH; the manager and the library then stay until the process exits. When loading
// fails the result is null, error says why, and a later call tries again. May block: the load
// runs under a process-wide lock.
GpuEngineManager* getGpuEngineManager(std::string& error);

} // namespace GPUA::client
