/*
 * Forwards each handle method to the engine's function table held in the handle's api pointer.
 * Every call first rejects an empty handle with InvalidArgument. It then turns the engine status
 * into an ErrorCode, and it treats a success that brings back no handle, an unterminated id or too
 * many modules as Failure. Output parameters are written only on success. The destroy methods
 * empty the caller's handle, so a second destroy does nothing.
 */
#include "platform/GpuAudioEngine.h"

#include <cstddef>

namespace GPUA::engine::v2 {

namespace {

// A fixed-size text from the engine is usable only when it ends inside its array.
template <typename Char, std::size_t N> bool terminated(const Char (&text)[N]) {
    // Succeeds as soon as a zero appears anywhere in the N elements, so a text filling the whole
    // array fails.
    for (std::size_t i = 0; i < N; ++i) {
        if (text[i] == Char(0))
            return true;
    }
    return false;
}

} // namespace

// Any status outside the four mapped ones becomes Failure, including GPUA_FAILURE itself and
// unknown values such as 7.
ErrorCode toErrorCode(std::int32_t status) {
    switch (status) {
    case GPUA_OK:
        return ErrorCode::Success;
    case GPUA_INVALID_ARGUMENT:
        return ErrorCode::InvalidArgument;
    case GPUA_NOT_FOUND:
        return ErrorCode::NotFound;
    case GPUA_OUT_OF_MEMORY:
        return ErrorCode::OutOfMemory;
    default:
        return ErrorCode::Failure;
    }
}

ErrorCode Processor::sendMessage(const void* data, std::uint32_t size) const {
    if (handle == nullptr || data == nullptr || size == 0)
        return ErrorCode::InvalidArgument;
    return toErrorCode(api->sendMessage(handle, data, size));
}

ErrorCode Processor::getPorts(PortInfo& ports) const {
    if (handle == nullptr)
        return ErrorCode::InvalidArgument;
    // Zeroed so that no stale counts are read if the engine fills in less than it should.
    GpuaPortInfo info{};
    const ErrorCode result = toErrorCode(api->getProcessorPorts(handle, &info));
    if (result != ErrorCode::Success)
        return result;
    ports.numInputs = info.numInputs;
    ports.numOutputs = info.numOutputs;
    return ErrorCode::Success;
}

ErrorCode ProcessorModule::createProcessor(const ProcessingGraph& graph, const void* parameters,
                                           std::uint32_t size, Processor& processor) const {
    if (handle == nullptr || !graph || parameters == nullptr)
        return ErrorCode::InvalidArgument;
    GpuaProcessor* made = nullptr;
    const ErrorCode result =
        toErrorCode(api->createProcessor(handle, graph.native(), parameters, size, &made));
    if (result != ErrorCode::Success)
        return result;
    if (made == nullptr)
        return ErrorCode::Failure;
    // The processor gets the module's table pointer, so its own calls go through the same engine.
    processor = Processor(api, made);
    return ErrorCode::Success;
}

void ProcessorModule::destroyProcessor(Processor& processor) const {
    if (handle == nullptr || !processor)
        return;
    api->destroyProcessor(handle, processor.native());
    // Emptied after the engine call, so that the handle cannot be destroyed twice.
    processor = Processor();
}

ErrorCode GraphLauncher::createProcessingGraph(ProcessingGraph& graph) const {
    if (handle == nullptr)
        return ErrorCode::InvalidArgument;
    GpuaGraph* made = nullptr;
    const ErrorCode result = toErrorCode(api->createGraph(handle, &made));
    if (result != ErrorCode::Success)
        return result;
    if (made == nullptr)
        return ErrorCode::Failure;
    graph = ProcessingGraph(made);
    return ErrorCode::Success;
}

void GraphLauncher::destroyProcessingGraph(ProcessingGraph& graph) const {
    if (handle == nullptr || !graph)
        return;
    api->destroyGraph(handle, graph.native());
    graph = ProcessingGraph();
}

ErrorCode GraphLauncher::getProcessorModuleCount(std::uint32_t& count) const {
    if (handle == nullptr)
        return ErrorCode::InvalidArgument;
    std::uint32_t listed = 0;
    const ErrorCode result = toErrorCode(api->getModuleCount(handle, &listed));
    if (result != ErrorCode::Success)
        return result;
    // A count of 1025 or more returns Failure and leaves count as it was.
    if (listed > kMaxProcessorModules)
        return ErrorCode::Failure;
    count = listed;
    return ErrorCode::Success;
}

ErrorCode GraphLauncher::getProcessorModuleInfo(std::uint32_t index, ModuleInfo& info) const {
    if (handle == nullptr)
        return ErrorCode::InvalidArgument;
    GpuaModuleInfo raw{};
    const ErrorCode result = toErrorCode(api->getModuleInfo(handle, index, &raw));
    if (result != ErrorCode::Success)
        return result;
    // The id must end inside its 64 wide characters before assign reads up to the terminator.
    if (!terminated(raw.id))
        return ErrorCode::Failure;
    info.id.assign(raw.id);
    info.version = raw.version;
    return ErrorCode::Success;
}

ErrorCode GraphLauncher::loadProcessorModule(std::uint32_t index, ProcessorModule& module) const {
    if (handle == nullptr)
        return ErrorCode::InvalidArgument;
    GpuaModule* loaded = nullptr;
    const ErrorCode result = toErrorCode(api->loadModule(handle, index, &loaded));
    if (result != ErrorCode::Success)
        return result;
    if (loaded == nullptr)
        return ErrorCode::Failure;
    module = ProcessorModule(api, loaded);
    return ErrorCode::Success;
}

ErrorCode GraphLauncher::launch(const ProcessingGraph& graph, const LaunchRequest& request) const {
    // The context may be null; only the record and the completion are required, because the engine
    // calls the completion with the context.
    if (handle == nullptr || !graph || request.launch == nullptr || request.completion == nullptr)
        return ErrorCode::InvalidArgument;
    return toErrorCode(
        api->launch(handle, graph.native(), request.launch, request.completion, request.context));
}

} // namespace GPUA::engine::v2
