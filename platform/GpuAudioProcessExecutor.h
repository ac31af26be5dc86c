#pragma once
// The client layer's process executor: it moves audio through the data ports of one processor in
// blocks, one launch of the graph per full block, and keeps one launch in flight while the next
// block is gathered. What comes out is therefore exactly one block late; the first block is
// silence.

#include "platform/GpuAudioEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace GPUA::client {

enum class ExecutionMode : std::int32_t {
    // One block runs on the device while the next is gathered.
    Pipelined = 1,
};

struct ProcessExecutorConfig {
    // Scheduling hints handed to the engine with every launch, in parts of the block period.
    double startFraction = 0.625;
    double deadlineFraction = 0.7275;
    std::int32_t numInputs = 32;
    std::int32_t numOutputs = 32;
    std::int32_t blockSize = 4096;
    std::int32_t flags = 0;
};

class ProcessExecutor {
  public:
    static constexpr std::int32_t kMaxChannels = 1024;
    static constexpr std::int32_t kMaxBlockSize = 1 << 20;

    // Runs the one processor of graph. Throws std::invalid_argument for a mode, processor list or
    // configuration it cannot run, std::runtime_error when the processor's ports differ from the
    // configuration, std::bad_alloc when memory runs out.
    ProcessExecutor(ExecutionMode mode, const engine::v2::GraphLauncher& launcher,
                    const engine::v2::ProcessingGraph& graph, std::uint32_t processorCount,
                    const engine::v2::Processor* processors, const ProcessExecutorConfig& config);
    // Waits for the launches in flight. May block.
    ~ProcessExecutor();
    ProcessExecutor(const ProcessExecutor&) = delete;
    ProcessExecutor& operator=(const ProcessExecutor&) = delete;

    const ProcessExecutorConfig& config() const { return configuration; }

    // Audio thread. Takes up to count samples of every input, from inputs[c] + offset (a null
    // channel counts as silence), into the block being gathered and returns how many it took.
    // When the block is now full, fullBuffer names it and the caller must launch it
    // (launchRequest) or cancel it before anything else; otherwise fullBuffer is -1. Takes
    // nothing (0) while the outputs of earlier input have not been pulled.
    int pushInputs(const float* const* inputs, int offset, int count, int& fullBuffer);

    // The launch of a full buffer, with the executor's completion callback.
    engine::v2::LaunchRequest launchRequest(int buffer);
    // The buffer's launch did not start: its block comes out as silence.
    void cancelLaunch(int buffer);

    // Audio thread. Writes count samples per output to outputs[c] + offset (null channels are
    // skipped): the output of the input pushed before, one block late, waiting for the launch
    // that computes it. Writes nothing and returns false when count exceeds what was pushed and
    // not yet pulled.
    bool pullOutputs(float* const* outputs, int offset, int count);

    // Waits for the launch in flight and drops everything held: the next block out is silence
    // again. May block.
    void reset();

  private:
    enum State : int { Free, InFlight, Completing, Done };

    struct Buffer {
        ProcessExecutor* owner = nullptr;
        std::vector<float> inputSamples;
        std::vector<float> outputSamples;
        std::vector<const float*> inputPorts;
        std::vector<float*> outputPorts;
        GpuaProcessorIo io{};
        GpuaLaunch launch{};
        std::atomic<int> state{Free};
    };

    static void onCompletion(void* context, std::int32_t status);
    void waitUntilDone(Buffer& buffer);
    void waitForLaunches();

    ProcessExecutorConfig configuration;
    std::size_t blockSize;
    std::array<Buffer, 2> buffers;
    // Completion callbacks still running: the executor may go only once this is back at 0.
    std::atomic<int> callbacksRunning{0};

    int writeBuffer = 0;
    std::size_t writePosition = 0;
    int readBuffer = -1; // -1: the block of silence that starts the stream
    std::size_t readPosition = 0;
    std::size_t pending = 0; // pushed but not yet pulled
};

} // namespace GPUA::client
