/*
 * Gives the program its device list and graph launchers through the table of one loaded engine
 * library. The manager owns that library. Every launcher it makes keeps a pointer into the
 * library's table, so launchers are usable only while the manager lives. getGpuEngineManager makes
 * the single manager with double-checked locking: the lock is taken only until a load succeeds. A
 * failed load publishes nothing, so the next call tries again.
 */
#include "platform/GpuAudioEngineManager.h"

#include "platform/GpuAudioEngineLibrary.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace GPUA::client {

using engine::v2::ErrorCode;

GpuEngineManager::GpuEngineManager(std::unique_ptr<EngineLibrary> library) : library(std::move(library)) {}

GpuEngineManager::~GpuEngineManager() = default;

ErrorCode GpuEngineManager::getDeviceCount(std::uint32_t& count) const {
    std::uint32_t devices = 0;
    // count is written only on success; on failure the caller's value stays as it was.
    const ErrorCode result = engine::v2::toErrorCode(library->api().getDeviceCount(&devices));
    if (result == ErrorCode::Success)
        count = devices;
    return result;
}

ErrorCode GpuEngineManager::getDeviceInfo(std::uint32_t index, engine::v2::DeviceInfo& info) const {
    GpuaDeviceInfo raw{};
    const ErrorCode result = engine::v2::toErrorCode(library->api().getDeviceInfo(index, &raw));
    if (result != ErrorCode::Success)
        return result;
    std::size_t length = 0;
    // The scan stops at the array's end, so a name without a terminator is never read past its
    // array.
    while (length < sizeof raw.name && raw.name[length] != '\0')
        ++length;
    // An empty name, or one that fills all 128 bytes with no terminator, is treated as Failure.
    if (length == 0 || length == sizeof raw.name)
        return ErrorCode::Failure;
    info.name.assign(raw.name, length);
    info.memoryBytes = raw.memoryBytes;
    return ErrorCode::Success;
}

ErrorCode GpuEngineManager::createLauncher(std::uint32_t deviceIndex,
                                           engine::v2::GraphLauncher& launcher) const {
    GpuaLauncher* made = nullptr;
    const ErrorCode result = engine::v2::toErrorCode(library->api().createLauncher(deviceIndex, &made));
    if (result != ErrorCode::Success)
        return result;
    if (made == nullptr)
        return ErrorCode::Failure;
    // The launcher points at this library's table, which lives as long as the manager.
    launcher = engine::v2::GraphLauncher(&library->api(), made);
    return ErrorCode::Success;
}

void GpuEngineManager::releaseLauncher(engine::v2::GraphLauncher& launcher) const {
    if (!launcher)
        return;
    library->api().releaseLauncher(launcher.native());
    launcher = engine::v2::GraphLauncher();
}

GpuEngineManager* getGpuEngineManager(std::string& error) {
    // Made once; never destroyed, so that no engine object outlives the code that serves it
    // while the process winds down.
    static std::atomic<GpuEngineManager*> instance{nullptr};
    static std::mutex loading;

    // This acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the fully built manager.
    if (GpuEngineManager* manager = instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard<std::mutex> lock(loading);
    // Checked again under the lock, because another thread may have finished loading while this
    // one waited.
    if (GpuEngineManager* manager = instance.load(std::memory_order_relaxed))
        return manager;
    const char* folder = std::getenv("GPUAUDIO_PATH");
    // An unset variable becomes an empty folder, which open rejects with its "not set" message.
    std::unique_ptr<EngineLibrary> library = EngineLibrary::open(folder != nullptr ? folder : "", error);
    // instance stays null here, so the next call loads again.
    if (!library)
        return nullptr;
    auto* manager = new GpuEngineManager(std::move(library));
    instance.store(manager, std::memory_order_release);
    return manager;
}

} // namespace GPUA::client
