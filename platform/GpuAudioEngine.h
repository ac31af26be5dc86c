#pragma once
// The GPU Audio engine's objects as the program sees them: small handles over the engine's C
// interface (GpuAudioEngineApi.h). A handle does not own what it names: the object that made it
// (the manager, a launcher, a module) destroys it when the caller asks, in the caller's order.
// Whatever the engine hands back is checked here: a success without a handle, an unterminated
// text or an unreasonable count is a failure.

#include "platform/GpuAudioEngineApi.h"

#include <cstdint>
#include <string>

namespace GPUA::engine::v2 {

enum class ErrorCode : std::int32_t {
    Success = 0,
    Failure = 1,
    InvalidArgument = 2,
    NotFound = 3,
    OutOfMemory = 4,
};

// An engine status as an ErrorCode; statuses the engine should not send are failures.
ErrorCode toErrorCode(std::int32_t status);

struct DeviceInfo {
    std::string name;
    std::uint64_t memoryBytes = 0;
};

struct ModuleInfo {
    std::wstring id;
    std::uint32_t version = 0;
};

struct PortInfo {
    std::uint32_t numInputs = 0;
    std::uint32_t numOutputs = 0;
};

// One launch as the process executor prepares it; the engine completes it through completion.
struct LaunchRequest {
    const GpuaLaunch* launch = nullptr;
    GpuaCompletion completion = nullptr;
    void* context = nullptr;
};

class Processor {
  public:
    Processor() = default;
    Processor(const GpuaEngineApi* api, GpuaProcessor* handle) : api(api), handle(handle) {}

    explicit operator bool() const { return handle != nullptr; }
    GpuaProcessor* native() const { return handle; }

    // The processor's message call; the processor copies what it needs before returning.
    ErrorCode sendMessage(const void* data, std::uint32_t size) const;
    ErrorCode getPorts(PortInfo& ports) const;

  private:
    const GpuaEngineApi* api = nullptr;
    GpuaProcessor* handle = nullptr;
};

class ProcessingGraph {
  public:
    ProcessingGraph() = default;
    explicit ProcessingGraph(GpuaGraph* handle) : handle(handle) {}

    explicit operator bool() const { return handle != nullptr; }
    GpuaGraph* native() const { return handle; }

  private:
    GpuaGraph* handle = nullptr;
};

class ProcessorModule {
  public:
    ProcessorModule() = default;
    ProcessorModule(const GpuaEngineApi* api, GpuaModule* handle) : api(api), handle(handle) {}

    explicit operator bool() const { return handle != nullptr; }

    // Makes a processor in graph from the module's parameter record. Allocates inside the engine.
    ErrorCode createProcessor(const ProcessingGraph& graph, const void* parameters, std::uint32_t size,
                              Processor& processor) const;
    // Destroys the processor and empties the handle; an empty handle is left alone.
    void destroyProcessor(Processor& processor) const;

  private:
    const GpuaEngineApi* api = nullptr;
    GpuaModule* handle = nullptr;
};

class GraphLauncher {
  public:
    // More modules than this in one folder is taken as a broken engine.
    static constexpr std::uint32_t kMaxProcessorModules = 1024;

    GraphLauncher() = default;
    GraphLauncher(const GpuaEngineApi* api, GpuaLauncher* handle) : api(api), handle(handle) {}

    explicit operator bool() const { return handle != nullptr; }
    GpuaLauncher* native() const { return handle; }

    ErrorCode createProcessingGraph(ProcessingGraph& graph) const;
    // Destroys the graph and empties the handle; an empty handle is left alone.
    void destroyProcessingGraph(ProcessingGraph& graph) const;

    // The launcher's list of processor modules, by index.
    ErrorCode getProcessorModuleCount(std::uint32_t& count) const;
    ErrorCode getProcessorModuleInfo(std::uint32_t index, ModuleInfo& info) const;
    ErrorCode loadProcessorModule(std::uint32_t index, ProcessorModule& module) const;

    // Starts one run of graph; allocates nothing here. On success the engine completes the
    // request later; on failure it never does.
    ErrorCode launch(const ProcessingGraph& graph, const LaunchRequest& request) const;

  private:
    const GpuaEngineApi* api = nullptr;
    GpuaLauncher* handle = nullptr;
};

} // namespace GPUA::engine::v2
