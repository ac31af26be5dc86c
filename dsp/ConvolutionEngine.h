#pragma once
// Non-uniformly partitioned convolution of up to 64 inputs into up to 64 outputs, one impulse per
// pair. The head of the impulse is cut into partitions of the engine block that the audio thread
// computes itself, the rest into segments whose partitions double in size, each computed by a
// worker thread of its own unless it is small enough for the audio thread (setAudioThreadPartitionLimit).
// With the engine block B equal to the first partition F the output is the exact linear convolution without
// delay; with B = 2F it is delayed by 3F.
//
// One thread drives the engine (the CPU back end's owner-thread guard); process runs on the audio
// thread and allocates nothing. The workers run real-time just below the audio thread the engine
// follows (AudioThreadScheduling), else below the thread that starts the engine (WorkerScheduling).
// Results: 0 success, -1 wrong state, -2 bad parameters, -3 memory
// exhausted.

#include "dsp/SampleBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace halvo::dsp {

class AudioThreadScheduling;
class PartitionSegment;

class ConvolutionEngine {
  public:
    enum State : std::int32_t { Empty = 0, Idle = 1, Stopping = 2, Running = 3 };

    static constexpr int kMaxChannels = 64;
    static constexpr int kMaxSegments = 72;

    ConvolutionEngine();
    // Stops the workers when running and waits until they have ended.
    ~ConvolutionEngine();

    ConvolutionEngine(const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;

    // Builds the partition plan for F (firstPartition), B (engineBlock) and M (maxPartition) and
    // allocates; empty to idle. On -3 the engine is released.
    int configure(int numInputs, int numOutputs, int impulseLength, int firstPartition, int engineBlock,
                  int maxPartition);
    // Blocks until no worker is alive (asking running ones to stop), then frees everything.
    int release();
    // Gives every partition slot of the pair, where the pair exists, a fresh zeroed spectrum.
    int prepareChannelPair(int input, int output);
    // Idle engine only; on -3 the engine is released.
    int loadImpulse(int input, int output, const float* samples, int length);
    // Before start: the workers take their scheduling from this audio thread's record (which must
    // outlive the engine) instead of from the thread that starts them, and follow its changes.
    void followAudioThread(const AudioThreadScheduling* audioThread) { followed = audioThread; }
    // Idle or empty engine: segments whose partitions are at most this size run on the audio thread
    // instead of handing their jobs to a worker, with the same timing and output (0: only the
    // first segment, where its block is the first partition). Handing a small job over costs more
    // than the job itself.
    int setAudioThreadPartitionLimit(int partitionSize);
    int getAudioThreadPartitionLimit() const { return audioThreadLimit; }
    // The limit for this many channels: jobs small enough to add no more than tens of microseconds
    // to the audio thread's longest block (a stereo pair: partitions up to 1024), and, given the
    // host's largest block, no longer than four such blocks.
    static int audioThreadPartitionLimitFor(int numInputs, int numOutputs, int hostBlock = 0);
    // The number of leading segments that the audio thread runs; the rest have workers.
    int getAudioThreadSegmentCount() const;
    // Idle to running: resets the signal state and starts the workers. The caller then waits,
    // yielding, for isStarted.
    int start();
    bool isStarted() const;
    // Running to stopping. Waits, yielding, until every worker has come up, so that none starts
    // after its segment was freed.
    int stop();
    // True when no worker is alive and the engine is not running; a stopping engine becomes idle.
    bool isStopped();
    // Zeroes all signal state of an idle engine.
    int clear();
    // Running engine only (-1 otherwise), on the thread that drives it: waits for the jobs in
    // flight, then starts the signal over from silence as start does, keeping the workers alive.
    // Never creates or ends a thread, so the audio thread may call it.
    int restart() noexcept;
    // Audio thread: consumes and produces F samples per channel; -1 when not running (the outputs
    // are then left alone).
    int process(const float* const* inputs, float* const* outputs) noexcept;

    State getState() const { return static_cast<State>(state.load(std::memory_order_acquire)); }
    int getSegmentCount() const { return segmentCount; }
    const PartitionSegment& getSegment(int index) const { return *segments[static_cast<std::size_t>(index)]; }
    int getHistoryLength() const { return historyLength; }
    int getLargestPartition() const { return largestPartition; }
    // Whether segment `index` has the pair (input, output).
    bool segmentHasPair(int index, int input, int output) const;

  private:
    int firstThreadedSegment() const { return getAudioThreadSegmentCount(); }
    void resetSignalState() noexcept;
    void requestStop();

    std::atomic<std::int32_t> state{Empty};
    std::array<SampleBuffer, kMaxChannels> histories;
    std::array<SampleBuffer, kMaxChannels> outputBlocks;
    std::array<const float*, kMaxChannels> historyTable{};
    std::array<float*, kMaxChannels> outputTable{};
    int writePosition = 0;
    int blockFill = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int firstPartition = 0;
    int engineBlock = 0;
    int largestPartition = 0;
    int segmentCount = 0;
    int historyLength = 0;
    int audioThreadLimit = 0;
    const AudioThreadScheduling* followed = nullptr;
    std::array<std::unique_ptr<PartitionSegment>, kMaxSegments> segments;
};

} // namespace halvo::dsp
