/*
 * Runs one engine processor as a pipeline over the buffers at indices 0 and 1, each with its own
 * input, output and launch record. pushInputs fills blocks of blockSize samples and reports a full
 * buffer. The caller launches it through launchRequest, and pullOutputs returns its output one
 * block later, waiting for the engine when needed. A buffer moves from Free to InFlight when full,
 * then through Completing to Done by onCompletion or cancelLaunch, and back to Free once pulled.
 * Every buffer reported full must be launched or cancelled, or waitForLaunches, used by reset and
 * the destructor, never returns.
 */
#include "platform/GpuAudioProcessExecutor.h"

#include <algorithm>
#include <cstring>
#include <sched.h>
#include <stdexcept>

namespace GPUA::client {

using engine::v2::ErrorCode;

ProcessExecutor::ProcessExecutor(ExecutionMode mode, const engine::v2::GraphLauncher& launcher,
                                 const engine::v2::ProcessingGraph& graph, std::uint32_t processorCount,
                                 const engine::v2::Processor* processors, const ProcessExecutorConfig& config)
    : configuration(config), blockSize(0) {
    if (mode != ExecutionMode::Pipelined)
        throw std::invalid_argument("Unsupported execution mode");
    if (!launcher || !graph)
        throw std::invalid_argument("No launcher or graph");
    // The stand-in runs graphs of one processor; its ports are the executor's.
    if (processorCount != 1 || processors == nullptr || !processors[0])
        throw std::invalid_argument("The executor runs exactly one processor");
    // Channel counts and block size must lie between 1 and their limits before anything is
    // allocated.
    if (config.numInputs < 1 || config.numInputs > kMaxChannels || config.numOutputs < 1 ||
        config.numOutputs > kMaxChannels || config.blockSize < 1 || config.blockSize > kMaxBlockSize)
        throw std::invalid_argument("Invalid executor configuration");

    engine::v2::PortInfo ports;
    // The processor's port counts must equal the configured channel counts, because each launch
    // passes exactly that many buffers.
    if (processors[0].getPorts(ports) != ErrorCode::Success ||
        ports.numInputs != static_cast<std::uint32_t>(config.numInputs) ||
        ports.numOutputs != static_cast<std::uint32_t>(config.numOutputs))
        throw std::runtime_error("The processor's ports do not match the executor configuration");

    blockSize = static_cast<std::size_t>(config.blockSize);
    const auto inputs = static_cast<std::size_t>(config.numInputs);
    const auto outputs = static_cast<std::size_t>(config.numOutputs);
    // The port and launch pointers point into this buffer's vectors. Later code only fills those
    // vectors and never resizes them, which keeps the pointers valid.
    for (Buffer& buffer : buffers) {
        // The completion receives only the Buffer, and owner leads it back to the executor.
        buffer.owner = this;
        buffer.inputSamples.assign(inputs * blockSize, 0.0f);
        buffer.outputSamples.assign(outputs * blockSize, 0.0f);
        for (std::size_t c = 0; c < inputs; ++c)
            buffer.inputPorts.push_back(buffer.inputSamples.data() + c * blockSize);
        for (std::size_t c = 0; c < outputs; ++c)
            buffer.outputPorts.push_back(buffer.outputSamples.data() + c * blockSize);
        buffer.io.processor = processors[0].native();
        buffer.io.numInputs = static_cast<std::uint32_t>(inputs);
        buffer.io.inputs = buffer.inputPorts.data();
        buffer.io.numOutputs = static_cast<std::uint32_t>(outputs);
        buffer.io.outputs = buffer.outputPorts.data();
        buffer.launch.numSamples = static_cast<std::uint32_t>(blockSize);
        buffer.launch.processorCount = 1;
        buffer.launch.processors = &buffer.io;
        buffer.launch.startFraction = config.startFraction;
        buffer.launch.deadlineFraction = config.deadlineFraction;
        buffer.launch.flags = config.flags;
    }
}

ProcessExecutor::~ProcessExecutor() {
    waitForLaunches();
}

int ProcessExecutor::pushInputs(const float* const* inputs, int offset, int count, int& fullBuffer) {
    fullBuffer = -1;
    if (count <= 0 || offset < 0)
        return 0;
    Buffer& buffer = buffers[static_cast<std::size_t>(writeBuffer)];
    // A new block may only overwrite a buffer whose output has been pulled.
    if (writePosition == 0 && buffer.state.load(std::memory_order_acquire) != Free)
        return 0;
    // Samples pushed but not yet pulled are capped at two blocks; with blockSize 256 and 300
    // pending, a push of 256 is refused because 556 exceeds 512.
    if (pending + static_cast<std::size_t>(count) > 2 * blockSize)
        return 0;

    // At most the rest of the current block is taken: with blockSize 256, writePosition 200 and
    // count 100, only 56 are taken and the caller must push the other 44.
    const std::size_t taken = std::min(static_cast<std::size_t>(count), blockSize - writePosition);
    for (std::size_t c = 0; c < buffer.inputPorts.size(); ++c) {
        float* destination = buffer.inputSamples.data() + c * blockSize + writePosition;
        // A null channel list or a null channel is written as silence.
        const float* source = inputs != nullptr ? inputs[c] : nullptr;
        if (source != nullptr)
            std::memcpy(destination, source + offset, taken * sizeof(float));
        else
            std::fill(destination, destination + taken, 0.0f);
    }
    writePosition += taken;
    pending += taken;
    if (writePosition == blockSize) {
        // In flight before the engine sees it: the completion may come at once.
        buffer.state.store(InFlight, std::memory_order_release);
        fullBuffer = writeBuffer;
        // The index alternates between 0 and 1.
        writeBuffer ^= 1;
        writePosition = 0;
    }
    return static_cast<int>(taken);
}

engine::v2::LaunchRequest ProcessExecutor::launchRequest(int buffer) {
    Buffer& launched = buffers[static_cast<std::size_t>(buffer & 1)];
    return {&launched.launch, &ProcessExecutor::onCompletion, &launched};
}

void ProcessExecutor::cancelLaunch(int buffer) {
    Buffer& cancelled = buffers[static_cast<std::size_t>(buffer & 1)];
    int expected = InFlight;
    // Only a buffer still InFlight is cancelled; if a completion has already claimed it, nothing
    // is done.
    if (!cancelled.state.compare_exchange_strong(expected, Completing, std::memory_order_acq_rel))
        return;
    // A failed launch is never completed by the engine, so its block becomes silence and Done
    // here. Without this, pullOutputs would wait on it forever.
    std::fill(cancelled.outputSamples.begin(), cancelled.outputSamples.end(), 0.0f);
    cancelled.state.store(Done, std::memory_order_release);
}

bool ProcessExecutor::pullOutputs(float* const* outputs, int offset, int count) {
    // A count of zero succeeds; a negative count fails.
    if (count <= 0)
        return count == 0;
    // No more can be pulled than has been pushed.
    if (offset < 0 || static_cast<std::size_t>(count) > pending)
        return false;
    auto remaining = static_cast<std::size_t>(count);
    auto at = static_cast<std::size_t>(offset);
    while (remaining > 0) {
        const std::size_t n = std::min(remaining, blockSize - readPosition);
        Buffer* source = nullptr;
        // readBuffer is -1 until the first block has been read, so the first blockSize samples
        // pulled are silence. This is the pipeline's one-block latency: after pushing and pulling
        // 256 with blockSize 256, buffer 0 is read on the next pull.
        if (readBuffer >= 0) {
            source = &buffers[static_cast<std::size_t>(readBuffer)];
            // Blocks until the engine's completion, or a cancel, has marked the buffer Done.
            waitUntilDone(*source);
        }
        // A null output list or a null channel is skipped, but the samples still count as pulled.
        for (std::size_t c = 0; c < buffers[0].outputPorts.size(); ++c) {
            float* destination = outputs != nullptr ? outputs[c] : nullptr;
            if (destination == nullptr)
                continue;
            if (source != nullptr)
                std::memcpy(destination + at, source->outputSamples.data() + c * blockSize + readPosition,
                            n * sizeof(float));
            else
                std::fill(destination + at, destination + at + n, 0.0f);
        }
        readPosition += n;
        at += n;
        remaining -= n;
        pending -= n;
        if (readPosition == blockSize) {
            readPosition = 0;
            if (source != nullptr) {
                // Free lets pushInputs write the next block into this buffer.
                source->state.store(Free, std::memory_order_release);
                readBuffer ^= 1;
            } else {
                readBuffer = 0;
            }
        }
    }
    return true;
}

void ProcessExecutor::reset() {
    // Waits first, so that no completion writes into outputs while they are being zeroed.
    waitForLaunches();
    for (Buffer& buffer : buffers) {
        std::fill(buffer.inputSamples.begin(), buffer.inputSamples.end(), 0.0f);
        std::fill(buffer.outputSamples.begin(), buffer.outputSamples.end(), 0.0f);
        buffer.state.store(Free, std::memory_order_relaxed);
    }
    writeBuffer = 0;
    writePosition = 0;
    readBuffer = -1;
    readPosition = 0;
    pending = 0;
}

void ProcessExecutor::onCompletion(void* context, std::int32_t status) {
    auto* buffer = static_cast<Buffer*>(context);
    ProcessExecutor* owner = buffer->owner;
    // Counted before the state is touched, so that waitForLaunches cannot finish while this call
    // still uses the executor.
    owner->callbacksRunning.fetch_add(1, std::memory_order_relaxed);
    int expected = InFlight;
    // The exchange lets exactly one of this completion and cancelLaunch finish the buffer.
    if (buffer->state.compare_exchange_strong(expected, Completing, std::memory_order_acq_rel)) {
        // A failed run leaves the ports undefined: that block is silence.
        if (status != GPUA_OK)
            std::fill(buffer->outputSamples.begin(), buffer->outputSamples.end(), 0.0f);
        buffer->state.store(Done, std::memory_order_release);
        // Wakes pullOutputs or waitForLaunches blocked on the state.
        buffer->state.notify_all();
    }
    // The last touch of the executor: once this is seen, it may be destroyed.
    owner->callbacksRunning.fetch_sub(1, std::memory_order_release);
}

void ProcessExecutor::waitUntilDone(Buffer& buffer) {
    // Waits only on the value just seen, so a change made between the load and the wait is not
    // missed.
    for (int state = buffer.state.load(std::memory_order_acquire); state != Done;
         state = buffer.state.load(std::memory_order_acquire))
        buffer.state.wait(state, std::memory_order_acquire);
}

void ProcessExecutor::waitForLaunches() {
    for (Buffer& buffer : buffers) {
        // Free and Done need no wait; a buffer still being filled never blocks here.
        for (int state = buffer.state.load(std::memory_order_acquire);
             state == InFlight || state == Completing; state = buffer.state.load(std::memory_order_acquire))
            buffer.state.wait(state, std::memory_order_acquire);
    }
    // A completion may still be running its final decrement after setting Done, so destruction
    // waits for the counter to reach zero.
    while (callbacksRunning.load(std::memory_order_acquire) != 0)
        sched_yield();
}

} // namespace GPUA::client
