#include "dsp/CPUConvolver.h"

#include "dsp/ConvolutionEngine.h"
#include "dsp/QConverror.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

namespace halvo::dsp {

namespace {

void writeSilence(float** outputs, int numOutputs, int numSamples) {
    for (int o = 0; o < numOutputs; ++o)
        std::fill(outputs[o], outputs[o] + numSamples, 0.0f);
}

// The back end's code for a failed engine call: out of memory stays out of memory.
int failureOf(int engineCode) {
    return engineCode == QConverror::kOutOfMemory ? kConvolverOutOfMemory : 1;
}

} // namespace

CPUConvolver::CPUConvolver(std::uint8_t blockShift_, const AudioThreadScheduling* audioThread_,
                           int hostBlock_)
    : audioThread(audioThread_), hostBlock(hostBlock_), blockShift(blockShift_) {}

CPUConvolver::~CPUConvolver() = default;

void CPUConvolver::waitUntilStopped() noexcept {
    while (!engine->isStopped())
        std::this_thread::yield();
}

void CPUConvolver::waitUntilStarted() noexcept {
    while (!engine->isStarted())
        std::this_thread::yield();
}

int CPUConvolver::init(int numInputs_, int numOutputs_, int partitionSize_) {
    try {
        if (!engine) {
            engine = std::make_unique<ConvolutionEngine>();
            engine->followAudioThread(audioThread);
        }
    } catch (const std::bad_alloc&) {
        return kConvolverOutOfMemory;
    } catch (...) {
        return 1;
    }
    const utils::ThreadOwnershipGuard guard(_selfId, entryCount);
    engine->release();
    ready = false;
    if (numInputs_ < 1 || numInputs_ > kMaxConvolverChannels || numOutputs_ < 1 ||
        numOutputs_ > kMaxConvolverChannels)
        return 5;
    if (partitionSize_ < 1 || partitionSize_ > kMaxConvolverPartition)
        return 1;
    numInputs = numInputs_;
    numOutputs = numOutputs_;
    partitionSize = partitionSize_;
    return 0;
}

int CPUConvolver::setImpulses(float*** impulses, int length) {
    if (!engine || impulses == nullptr || length < 0)
        return 1;
    engine->stop();
    waitUntilStopped();
    const utils::ThreadOwnershipGuard guard(_selfId, entryCount);

    // A single sample of (near) zero in every pair is no impulse at all.
    if (length == 1) {
        double sum = 0.0;
        for (int i = 0; i < numInputs; ++i)
            for (int o = 0; impulses[i] != nullptr && o < numOutputs; ++o)
                if (impulses[i][o] != nullptr)
                    sum += std::fabs(impulses[i][o][0]);
        if (sum < 1e-8)
            length = 0;
    }

    const int engineBlock = partitionSize << blockShift;
    // An engine left empty by a failed load is configured again even for the same length.
    if (length != impulseLength || engine->getState() == ConvolutionEngine::Empty) {
        engine->release();
        if (const int code = engine->configure(numInputs, numOutputs, length, partitionSize, engineBlock,
                                               kMaxConvolverPartition);
            code != 0)
            return failureOf(code);
        // A worker's wake-up and the wait for its job cost more CPU than a small job itself. Host
        // blocks shorter than the engine's still meet the engine a block at a time.
        const int callBlock = hostBlock > 0 ? std::max(hostBlock, engineBlock) : 0;
        engine->setAudioThreadPartitionLimit(
            ConvolutionEngine::audioThreadPartitionLimitFor(numInputs, numOutputs, callBlock));
        impulseLength = length;
    }

    ready = false;
    if (length == 0)
        return 0;
    for (int i = 0; i < numInputs; ++i) {
        if (impulses[i] == nullptr)
            continue;
        for (int o = 0; o < numOutputs; ++o) {
            const float* samples = impulses[i][o];
            if (samples == nullptr)
                continue;
            if (const int code = engine->prepareChannelPair(i, o); code != 0)
                return failureOf(code);
            if (const int code = engine->loadImpulse(i, o, samples, length); code != 0)
                return failureOf(code);
        }
    }

    if (engine->getState() != ConvolutionEngine::Idle)
        waitUntilStopped();
    if (engine->start() != 0)
        return 1;
    waitUntilStarted();
    ready = true;
    return 0;
}

int CPUConvolver::reset(int input, int output) noexcept {
    if (input != -1 && output != -1)
        return 1;
    if (!ready)
        return 0;
    if (engine->getState() == ConvolutionEngine::Running) {
        // Ending and re-creating every worker inside one audio block is no work for the audio
        // thread: the engine starts over with the threads it has.
        const utils::ThreadOwnershipGuard guard(_selfId, entryCount);
        return engine->restart() == 0 ? 0 : 1;
    }
    if (engine->getState() != ConvolutionEngine::Idle) {
        if (engine->stop() != 0)
            return 1;
        waitUntilStopped();
    }
    const utils::ThreadOwnershipGuard guard(_selfId, entryCount);
    if (engine->clear() != 0)
        return 1;
    if (impulseLength != 0) {
        if (engine->start() != 0)
            return 1;
        waitUntilStarted();
    }
    return 0;
}

int CPUConvolver::process(float** inputs, float** outputs, int numSamples) noexcept {
    const utils::ThreadOwnershipGuard guard(_selfId, entryCount);
    if (impulseLength == 0) {
        writeSilence(outputs, numOutputs, numSamples);
        return 0;
    }
    // A failed load or start leaves the engine idle or empty: silence, never the dry input.
    if (!engine || engine->getState() != ConvolutionEngine::Running) {
        writeSilence(outputs, numOutputs, numSamples);
        return 1;
    }
    if (numSamples != partitionSize)
        return 1;
    return engine->process(inputs, outputs) == 0 ? 0 : 1;
}

} // namespace halvo::dsp
