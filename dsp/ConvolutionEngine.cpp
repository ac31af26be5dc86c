/*
 * Runs the partitioned convolution in a state machine: configure goes from Empty to Idle, start to
 * Running, requestStop to Stopping, and isStopped back to Idle once no segment has a worker.
 * configure cuts the impulse into PartitionSegments whose partition size doubles from one to the
 * next, and gives each input a ring history of twice the largest partition and each output one
 * engine block. process copies F samples per call into the histories and ticks every segment once
 * a whole engine block has arrived. It then hands out F samples of the shared output blocks. The
 * leading segments that getAudioThreadSegmentCount counts run on the audio thread, and each later
 * one has a worker.
 */
#include "dsp/ConvolutionEngine.h"

#include "dsp/AudioThreadScheduling.h"
#include "dsp/IConvolver.h"
#include "dsp/PartitionSegment.h"
#include "dsp/QConverror.h"
#include "dsp/WorkerScheduling.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace halvo::dsp {

namespace {

// value & (value - 1) clears the lowest set bit, so it is zero only for a single bit: 64 & 63 = 0,
// but 48 & 47 = 32. The value > 0 test excludes zero and negatives.
bool isPowerOfTwo(int value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Gives the smallest shift with 1 << shift >= value, which is exact for powers of two: 1 gives 0
// and 2048 gives 11.
int log2Of(int powerOfTwo) {
    int shift = 0;
    while ((1 << shift) < powerOfTwo)
        ++shift;
    return shift;
}

} // namespace

ConvolutionEngine::ConvolutionEngine() = default;

// release also waits, sleeping, until every segment reports NoWorker, so no worker still reads
// buffers that are being freed.
ConvolutionEngine::~ConvolutionEngine() {
    if (getState() == Running)
        stop();
    release();
}

// Only an Empty engine may be configured. The engine block must lie between F and 16F and be at
// least 64, and the largest partition may not be smaller than the engine block.
int ConvolutionEngine::configure(int numInputs_, int numOutputs_, int impulseLength, int first, int block,
                                 int maxPartition) {
    if (getState() != Empty)
        return -1;
    if (numInputs_ < 1 || numInputs_ > kMaxChannels || numOutputs_ < 1 || numOutputs_ > kMaxChannels)
        return -2;
    if (impulseLength < 0 || first < 16 || first > kMaxConvolverPartition || !isPowerOfTwo(first))
        return -2;
    if (block < 64 || !isPowerOfTwo(block) || block < first || block > 16 * first)
        return -2;
    if (maxPartition > kMaxConvolverPartition || !isPowerOfTwo(maxPartition) || maxPartition < block)
        return -2;

    try {
        // Cost of one more segment (its transforms) against one more partition in a segment (its
        // multiply-adds): cut a segment at its limit only when that saves work.
        const float segmentCost = static_cast<float>(numInputs_ + numOutputs_) * 1.0f;
        const float partitionCost = 3.0f * static_cast<float>(numInputs_) * static_cast<float>(numOutputs_) /
                                    static_cast<float>(std::min(numInputs_, numOutputs_));
        int size = block;
        // The shift is 0 when B = F, and -1 when B = 2F. It falls by one with each later segment
        // as the size doubles.
        int sizeShift = -log2Of(block / first);
        int limit = block == first ? 3 : 2;
        int start = 0;
        int count = 0;
        int largest = 0;
        while (start < impulseLength) {
            // This is the ceiling of the rest of the impulse over this size, so the segment would
            // cover everything that is left.
            const int needed = (impulseLength - start + size - 1) / size;
            int kept = needed;
            if (size < maxPartition && needed > limit) {
                const int excess = needed - limit;
                // Worked case for 2 in and 2 out: segmentCost is 4 and partitionCost is 6. With
                // needed 5 and limit 2, excess 3 saves 1 x 6 > 4, so the segment keeps 2. With
                // needed 3, the saving is 0, so it keeps all 3 and the plan ends.
                if (static_cast<float>(excess - (excess + 1) / 2) * partitionCost > segmentCost)
                    kept = limit;
            }
            auto segment = std::make_unique<PartitionSegment>();
            segment->configure(sizeShift, start, kept, size);
            segments[static_cast<std::size_t>(count++)] = std::move(segment);
            largest = size;
            start += kept * size;
            size *= 2;
            --sizeShift;
            limit = 2;
        }

        numInputs = numInputs_;
        numOutputs = numOutputs_;
        firstPartition = first;
        engineBlock = block;
        largestPartition = largest;
        segmentCount = count;
        // With an impulse of length 0 there are no segments, and the history still gets 2B
        // samples.
        historyLength = 2 * (count > 0 ? largest : block);
        for (int i = 0; i < numInputs; ++i) {
            histories[static_cast<std::size_t>(i)] = SampleBuffer(static_cast<std::size_t>(historyLength));
            historyTable[static_cast<std::size_t>(i)] = histories[static_cast<std::size_t>(i)].data();
        }
        for (int o = 0; o < numOutputs; ++o) {
            outputBlocks[static_cast<std::size_t>(o)] = SampleBuffer(static_cast<std::size_t>(block));
            outputTable[static_cast<std::size_t>(o)] = outputBlocks[static_cast<std::size_t>(o)].data();
        }
    } catch (const QConverror& error) {
        // release frees whatever the plan had allocated so far and leaves the engine Empty, ready
        // for another configure.
        state.store(Idle);
        release();
        return error.getCode();
    } catch (const std::bad_alloc&) {
        state.store(Idle);
        release();
        return -3;
    }
    state.store(Idle, std::memory_order_release);
    return 0;
}

// Polls every millisecond rather than yielding, since a worker may take a while to finish its job
// and exit.
int ConvolutionEngine::release() {
    if (getState() == Running)
        stop();
    for (const auto& segment : segments) {
        while (segment && segment->getState() != PartitionSegment::NoWorker)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& segment : segments)
        segment.reset();
    for (auto& history : histories)
        history = SampleBuffer();
    for (auto& block : outputBlocks)
        block = SampleBuffer();
    historyTable.fill(nullptr);
    outputTable.fill(nullptr);
    writePosition = blockFill = 0;
    numInputs = numOutputs = 0;
    firstPartition = engineBlock = largestPartition = segmentCount = historyLength = 0;
    // A stopping engine goes straight to Empty here, without passing through Idle.
    state.store(Empty, std::memory_order_release);
    return 0;
}

// This is allowed in any state but Empty, and it touches every segment, threaded or not.
int ConvolutionEngine::prepareChannelPair(int input, int output) {
    if (getState() == Empty)
        return -1;
    if (input < 0 || input >= numInputs || output < 0 || output >= numOutputs)
        return -2;
    try {
        for (int i = 0; i < segmentCount; ++i)
            segments[static_cast<std::size_t>(i)]->preparePair(input, output);
    } catch (const QConverror& error) {
        return error.getCode();
    } catch (const std::bad_alloc&) {
        return -3;
    }
    return 0;
}

int ConvolutionEngine::loadImpulse(int input, int output, const float* samples, int length) {
    if (getState() != Idle)
        return -1;
    if (input < 0 || input >= numInputs || output < 0 || output >= numOutputs)
        return -2;
    // A length of 0 with a null pointer is accepted as an empty impulse.
    if (length < 0 || (length > 0 && samples == nullptr))
        return -2;
    try {
        for (int i = 0; i < segmentCount; ++i)
            segments[static_cast<std::size_t>(i)]->loadImpulse(input, output, samples, length);
    } catch (const QConverror& error) {
        // After a failure the engine is released, so the caller must configure it again before
        // loading anything.
        release();
        return error.getCode();
    } catch (const std::bad_alloc&) {
        release();
        return -3;
    }
    return 0;
}

void ConvolutionEngine::resetSignalState() noexcept {
    for (int i = 0; i < numInputs; ++i)
        histories[static_cast<std::size_t>(i)].clear();
    for (int o = 0; o < numOutputs; ++o)
        outputBlocks[static_cast<std::size_t>(o)].clear();
    const int firstThreaded = firstThreadedSegment();
    for (int i = 0; i < segmentCount; ++i) {
        using Runner = PartitionSegment::Runner;
        // Example: with B = 2F and limit 0, every segment is Worker. With B = F, segment 0 is
        // AudioThreadAtOnce and any further segments under the limit are AudioThread.
        const Runner runner = i >= firstThreaded                        ? Runner::Worker
                              : i == 0 && engineBlock == firstPartition ? Runner::AudioThreadAtOnce
                                                                        : Runner::AudioThread;
        segments[static_cast<std::size_t>(i)]->reset(historyLength, engineBlock, historyTable.data(),
                                                     outputTable.data(), runner);
    }
}

int ConvolutionEngine::setAudioThreadPartitionLimit(int partitionSize) {
    const State current = getState();
    // The limit decides which segments start and start-check workers, so changing it while workers
    // live would make start, isStarted and resetSignalState disagree.
    if (current != Empty && current != Idle)
        return -1;
    if (partitionSize < 0)
        return -2;
    audioThreadLimit = partitionSize;
    return 0;
}

int ConvolutionEngine::audioThreadPartitionLimitFor(int numInputs, int numOutputs, int hostBlock) {
    // Work units of one job of a middle segment (two partitions): the transforms of 2P points for
    // every input and output, and the complex multiply-adds of every pair. The budget lets a
    // stereo pair run partitions up to 16 x 64 itself, tens of microseconds on the audio thread.
    constexpr double kBudget = 131072.0;
    const double channels = static_cast<double>(std::max(numInputs, 0) + std::max(numOutputs, 0));
    const double pairs =
        static_cast<double>(std::max(numInputs, 0)) * static_cast<double>(std::max(numOutputs, 0));
    int limit = 0;
    for (int size = 16; size <= kMaxConvolverPartition; size *= 2) {
        // Worked case for stereo (4 channels, 4 pairs): size 1024 costs 90112 + 32768 = 122880,
        // which is within budget. Size 2048 costs 196608 + 65536, so the loop stops and the limit
        // is 1024.
        const double transforms = channels * 2.0 * size * log2Of(2 * size);
        const double multiplyAdds = 4.0 * pairs * 2.0 * size;
        if (transforms + multiplyAdds > kBudget)
            break;
        limit = size;
    }
    // A job of P samples falls due once in P / hostBlock host blocks, so in short blocks a large
    // one stands alone as the slowest block: the audio thread keeps jobs of up to four blocks.
    if (hostBlock > 0)
        while (limit > 4 * hostBlock)
            limit /= 2;
    return limit;
}

int ConvolutionEngine::getAudioThreadSegmentCount() const {
    int count = 0;
    // The count stops at the first segment above the limit, and the sizes only grow after it.
    // Segment 0 counts regardless when B = F.
    while (count < segmentCount &&
           ((count == 0 && engineBlock == firstPartition) ||
            segments[static_cast<std::size_t>(count)]->getPartitionSize() <= audioThreadLimit))
        ++count;
    return count;
}

int ConvolutionEngine::start() {
    if (getState() != Idle)
        return -1;
    // The state turns Running before the workers start, so each worker finds the engine already
    // running.
    writePosition = 0;
    blockFill = 0;
    resetSignalState();
    state.store(Running, std::memory_order_release);
    // The stamp is read once, so every worker starts from the same scheduling snapshot.
    const std::uint32_t stamp = followed != nullptr ? followed->getStamp() : 0;
    const WorkerScheduling scheduling =
        followed != nullptr ? AudioThreadScheduling::workersFor(stamp) : WorkerScheduling::forCallingThread();
    for (int i = firstThreadedSegment(); i < segmentCount; ++i) {
        if (!segments[static_cast<std::size_t>(i)]->startThread(scheduling, followed, stamp)) {
            // Without all its workers the plan is not exact: end the ones already started.
            for (int j = firstThreadedSegment(); j < i; ++j)
                while (segments[static_cast<std::size_t>(j)]->getState() != PartitionSegment::WorkerRunning)
                    std::this_thread::yield();
            requestStop();
            return -3;
        }
    }
    return 0;
}

bool ConvolutionEngine::isStarted() const {
    // With no threaded segments this is true at once.
    for (int i = firstThreadedSegment(); i < segmentCount; ++i)
        if (segments[static_cast<std::size_t>(i)]->getState() != PartitionSegment::WorkerRunning)
            return false;
    return true;
}

void ConvolutionEngine::requestStop() {
    for (int i = 0; i < segmentCount; ++i)
        segments[static_cast<std::size_t>(i)]->requestStop();
    // Once this is stored, process returns -1 and leaves the outputs alone.
    state.store(Stopping, std::memory_order_release);
}

int ConvolutionEngine::stop() {
    if (getState() != Running)
        return -1;
    while (!isStarted())
        std::this_thread::yield();
    requestStop();
    return 0;
}

// This is the only place where Stopping becomes Idle. It also returns true for Idle and Empty
// engines.
bool ConvolutionEngine::isStopped() {
    for (int i = 0; i < segmentCount; ++i)
        if (segments[static_cast<std::size_t>(i)]->getState() != PartitionSegment::NoWorker)
            return false;
    const State current = getState();
    if (current == Stopping)
        state.store(Idle, std::memory_order_release);
    return current != Running;
}

int ConvolutionEngine::clear() {
    // Workers still share the rings and buffers while running or stopping.
    if (getState() != Idle)
        return -1;
    resetSignalState();
    return 0;
}

int ConvolutionEngine::restart() noexcept {
    if (getState() != Running)
        return -1;
    // Once its job is collected a worker only waits for the next one, so the segment's signal
    // state is ours to zero.
    for (int i = 0; i < segmentCount; ++i)
        segments[static_cast<std::size_t>(i)]->collectJob();
    writePosition = 0;
    blockFill = 0;
    resetSignalState();
    return 0;
}

int ConvolutionEngine::process(const float* const* inputs, float* const* outputs) noexcept {
    // A relaxed load suffices because the state is changed by the same thread that drives the
    // engine.
    if (state.load(std::memory_order_relaxed) != Running)
        return -1;
    const int frames = firstPartition;
    for (int i = 0; i < numInputs; ++i)
        std::copy(inputs[i], inputs[i] + frames,
                  histories[static_cast<std::size_t>(i)].data() + writePosition);
    writePosition += frames;
    // historyLength is 2 x largest, a power-of-two multiple of F, so the write position lands
    // exactly on it and wraps.
    if (writePosition == historyLength)
        writePosition = 0;
    blockFill += frames;
    // Example with F = 64 and B = 128: the second call reaches 128, ticks every segment and reads
    // output 0..63, and the next call reads 64..127. When B = F every call ticks.
    if (blockFill == engineBlock) {
        blockFill = 0;
        for (int o = 0; o < numOutputs; ++o)
            outputBlocks[static_cast<std::size_t>(o)].clear();
        for (int i = 0; i < segmentCount; ++i)
            segments[static_cast<std::size_t>(i)]->tick();
    }
    for (int o = 0; o < numOutputs; ++o) {
        const float* block = outputBlocks[static_cast<std::size_t>(o)].data() + blockFill;
        std::copy(block, block + frames, outputs[o]);
    }
    return 0;
}

bool ConvolutionEngine::segmentHasPair(int index, int input, int output) const {
    if (index < 0 || index >= segmentCount)
        return false;
    return segments[static_cast<std::size_t>(index)]->hasPair(input, output);
}

} // namespace halvo::dsp
