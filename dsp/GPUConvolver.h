#pragma once
// The convolution back end on the GPU Audio engine (the facade's GPU-first mode). Making the
// object finds the engine, its first device, a graph launcher, a processing graph and the maker's
// processor module; init makes the processor, which convolves inside the engine. Its output is
// one block (the block size of init) later than its input.

#include "dsp/IConvolver.h"
#include "platform/GpuAudioEngine.h"
#include "platform/GpuAudioProcessExecutor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace GPUA::client {
class GpuEngineManager;
}

namespace halvo::dsp {

class GPUConvolver : public IConvolver {
  public:
    static constexpr std::uint32_t kMessageTag = 0xBFA177E7;
    static constexpr std::uint32_t kProcessorTag = 0xBFA177E8;
    static constexpr std::uint32_t kSetImpulsesMessage = 1;
    static constexpr std::uint32_t kResetMessage = 2;
    static constexpr std::size_t kSetImpulsesMessageSize = 24;
    static constexpr std::size_t kResetMessageSize = 16;
    static constexpr int kMaxChannels = 64;
    static constexpr int kMaxBlockSize = 65536;

    // Throws std::runtime_error with the engine's load error, "No supported device found",
    // "Failed to get device info", "Failed to create launcher", "Failed to create processing
    // graph", "Failed to load halvo processor module" or "Failed to find halvo processor
    // module"; nothing of the engine objects stays alive then. May block: loads libraries.
    GPUConvolver();
    // Waits for the launch in flight, then destroys the processor, the graph and the launcher.
    ~GPUConvolver() override;
    GPUConvolver(const GPUConvolver&) = delete;
    GPUConvolver& operator=(const GPUConvolver&) = delete;

    // 0, or 2 when the processor cannot be made (channel counts 1 to 64, block 1 to 65536, or
    // the module refuses). A second init replaces the processor.
    int init(int numInputs, int numOutputs, int blockSize) override;
    // 0, or 1 without processor, with a null table, a length below 1 or when the module refuses.
    int setImpulses(float*** impulses, int length) override;
    // 0, or 1 without processor or when the module refuses. (-1, -1) also drops the signal held
    // on the way through the engine.
    int reset(int input, int output) override;
    // Audio thread. 0 on success. When the processor cannot be made here: silence and 2; with
    // unusable arguments or before a successful init: silence where possible and 1. Waits for
    // the engine's previous block.
    int process(float** inputs, float** outputs, int numSamples) noexcept override;

  private:
    // The record the module makes a processor from (20 bytes, little-endian).
    struct ProcessorParameters {
        std::uint32_t tag = kProcessorTag;
        std::uint32_t version = 1;
        std::uint32_t reserved = 0;
        std::uint32_t numInputs = 1;
        std::uint32_t numOutputs = 1;
    };
    static_assert(sizeof(ProcessorParameters) == 20);

    // Throws std::runtime_error "Failed to create processor".
    void createProcessor();
    // With processorMutex held; false when the module or the executor fails. Allocates.
    bool makeProcessorLocked() noexcept;
    // With processorMutex held.
    void destroyProcessorLocked();
    void writeSilence(float** outputs, int numSamples) const;

    GPUA::client::GpuEngineManager* manager = nullptr;
    GPUA::engine::v2::GraphLauncher launcher;
    GPUA::engine::v2::ProcessingGraph graph;
    GPUA::engine::v2::ProcessorModule module;
    GPUA::engine::v2::Processor processor;
    ProcessorParameters processorParameters;
    std::mutex processorMutex;
    std::atomic<bool> processorCreated{false};
    GPUA::client::ProcessExecutorConfig executorConfig;
    std::unique_ptr<GPUA::client::ProcessExecutor> executor;
    int numInputs = 0;
    int numOutputs = 0;
    int blockSize = 0;
};

} // namespace halvo::dsp
