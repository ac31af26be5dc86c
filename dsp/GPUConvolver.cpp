/*
 * Wraps a processor running inside a GPU audio engine behind the convolver interface. The
 * constructor gets the engine manager, checks device 0, creates a launcher and a processing graph,
 * and loads the module whose id equals kModuleId. init then builds a processor from a
 * little-endian parameter record, plus a pipelined executor. processorMutex guards creating and
 * destroying the processor, while the atomic processorCreated lets process, setImpulses and reset
 * check readiness without locking. process feeds samples through the executor, launches the graph
 * whenever the executor reports a full buffer, and writes silence on any failure.
 */
#include "dsp/GPUConvolver.h"

#include "common/utils/LittleEndian.h"
#include "platform/GpuAudioEngineManager.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

namespace halvo::dsp {

namespace {

using common::utils::LittleEndian;
using GPUA::engine::v2::ErrorCode;

// Used only when GPUAUDIO_PATH is not already set in the environment.
constexpr const char* kDefaultEngineFolder = "/Library/Application Support/GPU Audio/LTS/v2/engine";
constexpr const char* kDefaultProcessorFolder = "/Library/Application Support/GPU Audio/LTS/v2/processors";
// Every engine call here uses device 0; any other devices are never considered.
constexpr std::uint32_t kDeviceIndex = 0;
// Compared with ModuleInfo::id to pick the module to load.
constexpr const wchar_t* kModuleId = L"halvo";

// Shared by all instances, so setDefaultEngineFolders runs at most once per process.
std::once_flag engineFoldersOnce;

// Once per process: the environment is not safe to change while other threads may read it.
void setDefaultEngineFolders() {
    // Overwrite 0: folders the user set stay.
    setenv("GPUAUDIO_PATH", kDefaultEngineFolder, 0);
    setenv("GPUAUDIO_PROCESSOR_PATH", kDefaultProcessorFolder, 0);
}

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

} // namespace

GPUConvolver::GPUConvolver() {
    std::call_once(engineFoldersOnce, setDefaultEngineFolders);

    std::string error;
    // On failure the manager is null and error holds the text that is printed and thrown.
    manager = GPUA::client::getGpuEngineManager(error);
    if (manager == nullptr) {
        std::cerr << error << '\n';
        throw std::runtime_error(error);
    }

    std::uint32_t devices = 0;
    // A successful call that reports zero devices also fails.
    if (manager->getDeviceCount(devices) != ErrorCode::Success || devices == 0)
        fail("No supported device found");
    GPUA::engine::v2::DeviceInfo device;
    if (manager->getDeviceInfo(kDeviceIndex, device) != ErrorCode::Success)
        fail("Failed to get device info");
    if (manager->createLauncher(kDeviceIndex, launcher) != ErrorCode::Success)
        fail("Failed to create launcher");
    if (launcher.createProcessingGraph(graph) != ErrorCode::Success) {
        // Only the launcher exists at this point, so only it is released; from here on releaseAll
        // frees both.
        manager->releaseLauncher(launcher);
        fail("Failed to create processing graph");
    }

    auto releaseAll = [this] {
        launcher.destroyProcessingGraph(graph);
        manager->releaseLauncher(launcher);
    };
    std::uint32_t modules = 0;
    if (launcher.getProcessorModuleCount(modules) != ErrorCode::Success)
        modules = 0;
    for (std::uint32_t index = 0; index < modules; ++index) {
        GPUA::engine::v2::ModuleInfo info;
        // Modules whose info cannot be read or whose id differs are skipped; the first match
        // returns at the end of this iteration.
        if (launcher.getProcessorModuleInfo(index, info) != ErrorCode::Success || info.id != kModuleId)
            continue;
        if (launcher.loadProcessorModule(index, module) != ErrorCode::Success) {
            releaseAll();
            fail("Failed to load halvo processor module");
        }
        return;
    }
    releaseAll();
    fail("Failed to find halvo processor module");
}

GPUConvolver::~GPUConvolver() {
    {
        // Holding the lock keeps a concurrent process from creating a processor while this one is
        // being torn down.
        std::lock_guard<std::mutex> lock(processorMutex);
        destroyProcessorLocked();
    }
    launcher.destroyProcessingGraph(graph);
    manager->releaseLauncher(launcher);
}

int GPUConvolver::init(int inputs, int outputs, int block) {
    if (inputs < 1 || inputs > kMaxChannels || outputs < 1 || outputs > kMaxChannels || block < 1 ||
        block > kMaxBlockSize)
        return 2;
    {
        std::lock_guard<std::mutex> lock(processorMutex);
        // A processor made for other counts would not match the new executor.
        destroyProcessorLocked();
        numInputs = inputs;
        numOutputs = outputs;
        blockSize = block;
        executorConfig = GPUA::client::ProcessExecutorConfig{0.625, 0.7275, inputs, outputs, block, 0};
        processorParameters.numInputs = static_cast<std::uint32_t>(inputs);
        processorParameters.numOutputs = static_cast<std::uint32_t>(outputs);
    }
    try {
        // The lock was released above because createProcessor takes the same non-recursive mutex.
        // If process already made the processor in between, createProcessor returns early.
        createProcessor();
    } catch (const std::exception&) {
        return 2;
    }
    return 0;
}

void GPUConvolver::createProcessor() {
    std::lock_guard<std::mutex> lock(processorMutex);
    if (processorCreated.load(std::memory_order_relaxed))
        return;
    if (!makeProcessorLocked())
        throw std::runtime_error("Failed to create processor");
}

bool GPUConvolver::makeProcessorLocked() noexcept {
    if (processorCreated.load(std::memory_order_relaxed))
        return true;
    // blockSize is still 0 when init never got past its range check.
    if (blockSize < 1)
        return false;
    // Five 32-bit fields at offsets 0, 4, 8, 12 and 16, written little-endian whatever the host
    // byte order.
    std::array<unsigned char, sizeof(ProcessorParameters)> parameters{};
    LittleEndian::write<std::uint32_t>(parameters.data() + 0, processorParameters.tag);
    LittleEndian::write<std::uint32_t>(parameters.data() + 4, processorParameters.version);
    LittleEndian::write<std::uint32_t>(parameters.data() + 8, processorParameters.reserved);
    LittleEndian::write<std::uint32_t>(parameters.data() + 12, processorParameters.numInputs);
    LittleEndian::write<std::uint32_t>(parameters.data() + 16, processorParameters.numOutputs);
    if (module.createProcessor(graph, parameters.data(), parameters.size(), processor) != ErrorCode::Success)
        return false;
    try {
        executor = std::make_unique<GPUA::client::ProcessExecutor>(
            GPUA::client::ExecutionMode::Pipelined, launcher, graph, 1, &processor, executorConfig);
    } catch (...) {
        // Undoing the processor keeps processorCreated false, so a later attempt starts from
        // nothing.
        module.destroyProcessor(processor);
        return false;
    }
    // Release pairs with the acquire loads in setImpulses, reset and process, so they see the
    // executor once they see true.
    processorCreated.store(true, std::memory_order_release);
    return true;
}

void GPUConvolver::destroyProcessorLocked() {
    if (!processorCreated.load(std::memory_order_relaxed))
        return;
    // The executor is destroyed first because it was constructed with a pointer to processor.
    executor.reset();
    module.destroyProcessor(processor);
    processorCreated.store(false, std::memory_order_release);
}

int GPUConvolver::setImpulses(float*** impulses, int length) {
    if (!processorCreated.load(std::memory_order_acquire) || impulses == nullptr || length < 1)
        return 1;
    std::array<unsigned char, kSetImpulsesMessageSize> message{};
    LittleEndian::write<std::uint32_t>(message.data() + 0, kMessageTag);
    LittleEndian::write<std::uint32_t>(message.data() + 4, kSetImpulsesMessage);
    // For example, 2 inputs and 2 outputs give a pair count of 4. The message carries the table's
    // address as a 64-bit value at offset 16, not the samples.
    LittleEndian::write<std::uint32_t>(message.data() + 8, static_cast<std::uint32_t>(length));
    LittleEndian::write<std::uint32_t>(message.data() + 12,
                                       static_cast<std::uint32_t>(numInputs * numOutputs));
    LittleEndian::write<std::uint64_t>(
        message.data() + 16, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(impulses)));
    return processor.sendMessage(message.data(), message.size()) == ErrorCode::Success ? 0 : 1;
}

int GPUConvolver::reset(int input, int output) {
    if (!processorCreated.load(std::memory_order_acquire))
        return 1;
    // The block in flight must not reach the processor after it has forgotten its history.
    if (input == -1 && output == -1)
        executor->reset();
    std::array<unsigned char, kResetMessageSize> message{};
    LittleEndian::write<std::uint32_t>(message.data() + 0, kMessageTag);
    LittleEndian::write<std::uint32_t>(message.data() + 4, kResetMessage);
    // A -1 becomes 0xFFFFFFFF after the cast; only the pair (-1, -1) also resets the executor.
    LittleEndian::write<std::uint32_t>(message.data() + 8, static_cast<std::uint32_t>(input));
    LittleEndian::write<std::uint32_t>(message.data() + 12, static_cast<std::uint32_t>(output));
    return processor.sendMessage(message.data(), message.size()) == ErrorCode::Success ? 0 : 1;
}

int GPUConvolver::process(float** inputs, float** outputs, int numSamples) noexcept {
    if (numSamples < 0 || blockSize < 1)
        return 1;
    // A zero-length call succeeds without touching outputs or creating the processor.
    if (numSamples == 0)
        return 0;
    if (!processorCreated.load(std::memory_order_acquire)) {
        // On the audio thread: never wait for the lock, never throw.
        std::unique_lock<std::mutex> lock(processorMutex, std::try_to_lock);
        // If init holds the lock, the call does not wait: this block is silent and the result is
        // 2.
        if (!lock.owns_lock() || !makeProcessorLocked()) {
            writeSilence(outputs, numSamples);
            return 2;
        }
    }
    if (inputs == nullptr || outputs == nullptr) {
        writeSilence(outputs, numSamples);
        return 1;
    }

    int offset = 0;
    while (offset < numSamples) {
        // For example, 1000 samples with a block size of 512 run as chunks of 512 and 488.
        const int chunk = std::min(numSamples - offset, blockSize);
        int done = 0;
        while (done < chunk) {
            int fullBuffer = -1;
            const int taken = executor->pushInputs(inputs, offset + done, chunk - done, fullBuffer);
            // pushInputs may take fewer samples than offered, so the inner loop repeats. A result
            // of zero or less would never advance it, so the call gives up instead.
            if (taken <= 0) {
                writeSilence(outputs, numSamples);
                return 1;
            }
            // A non-negative fullBuffer names a buffer that is ready to launch. A failed launch
            // cancels only that buffer, and outputs are still pulled.
            if (fullBuffer >= 0 &&
                launcher.launch(graph, executor->launchRequest(fullBuffer)) != ErrorCode::Success)
                executor->cancelLaunch(fullBuffer);
            // Pulling exactly taken samples at the same offset keeps output positions aligned with
            // input positions.
            if (!executor->pullOutputs(outputs, offset + done, taken)) {
                writeSilence(outputs, numSamples);
                return 1;
            }
            done += taken;
        }
        offset += chunk;
    }
    return 0;
}

void GPUConvolver::writeSilence(float** outputs, int numSamples) const {
    if (outputs == nullptr || numSamples <= 0)
        return;
    // Uses numOutputs from init, so before a successful init nothing is written; null channel
    // pointers are skipped.
    for (int c = 0; c < numOutputs; ++c) {
        if (outputs[c] != nullptr)
            std::fill(outputs[c], outputs[c] + numSamples, 0.0f);
    }
}

} // namespace halvo::dsp
