#pragma once
// One partition size of the convolution engine: a uniformly partitioned overlap-add convolver in
// the frequency domain for every input/output pair that has an impulse here. Each job transforms
// the newest P input samples, multiplies them with the impulse's partitions against the input
// spectra of the last `count` jobs and writes 2P samples into the triple output buffers. The first
// segment of an engine whose block equals its first partition runs its job on the audio thread;
// every other segment has a worker thread of its own, which lives until the engine stops: a reset
// of the signal keeps it. The segment joins its worker before it starts another and when it is
// freed, so no worker runs a single instruction once its engine is gone (a module may be unloaded
// right after).
//
// Spectrum layout: bins 0 to P of the 2P-point transform, P + 1 real parts followed by P + 1
// imaginary parts, in 2P + 2 floats.

#include "dsp/SampleBuffer.h"
#include "platform/DispatchSemaphore.h"
#include "toolkit_multiwindow/Benaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>

class QLib;

namespace halvo::dsp {

class AudioThreadScheduling;
class RealFFT;
class WorkerScheduling;

class PartitionSegment {
  public:
    enum WorkerState : std::int32_t {
        NoWorker = 0,
        StopRequested = 1,
        WorkerRunning = 2,
        WorkerStarting = 3
    };

    PartitionSegment();
    // Asks a worker still there to end and joins its thread: may block, never on the audio thread.
    ~PartitionSegment();

    PartitionSegment(const PartitionSegment&) = delete;
    PartitionSegment& operator=(const PartitionSegment&) = delete;

    // sizeShift = -log2(P / F). Makes the buffers and transforms; throws QConverror(-3) when memory
    // runs out.
    void configure(int sizeShift, int start, int count, int partitionSize);

    // Who runs the jobs. The audio thread either plays a job's output at once (the engine's first
    // segment when its block is the first partition) or, like a worker's, a period later.
    enum class Runner : std::uint8_t { Worker, AudioThreadAtOnce, AudioThread };

    // Zeroes the signal state and sets the timing for engine block `engineBlock` and who runs the
    // jobs. Only while no worker runs, or after collectJob while the worker waits for the next one.
    void reset(int historyLength, int engineBlock, const float* const* histories, float* const* outputBlocks,
               Runner runner) noexcept;

    // Loads one pair's impulse; throws QConverror(-3) when memory runs out.
    void loadImpulse(int input, int output, const float* samples, int length);
    // Gives every slot of the pair, when it exists here, a fresh zeroed spectrum.
    void preparePair(int input, int output);

    // Audio thread, once per engine block: hands over a due job (waiting for this segment's
    // previous one) and adds the part of the playing output buffer into the engine's blocks.
    void tick() noexcept;
    // One job: on the worker, or inline on the audio thread.
    void process() noexcept;
    // The thread that drives the engine: waits until the job handed over last has finished, so
    // that the worker no longer touches the signal state.
    void collectJob() noexcept;

    // Starts the worker with the engine's scheduling (joining the thread of an earlier one that has
    // ended); false when the system refused the thread. Only while the state is NoWorker. With an
    // audio thread to follow (scheduling made from its record at `stamp`), the worker moves itself
    // after a job whenever that record has changed.
    bool startThread(const WorkerScheduling& scheduling, const AudioThreadScheduling* audioThread = nullptr,
                     std::uint32_t stamp = 0);
    // Asks a started worker to end, whether or not it has come up yet; it reports NoWorker once it
    // no longer touches this segment.
    void requestStop();
    std::int32_t getState() const { return state.load(std::memory_order_acquire); }
    // The worker's kernel thread id while it runs, else 0.
    long getWorkerThreadId() const { return workerThreadId.load(std::memory_order_acquire); }

    int getSizeShift() const { return sizeShift; }
    int getStart() const { return start; }
    int getCount() const { return count; }
    int getPartitionSize() const { return partitionSize; }
    bool hasPair(int input, int output);

  private:
    struct Slot {
        float* current = nullptr;
        std::atomic<float*> available{nullptr};
    };
    struct InputNode {
        InputNode* next = nullptr;
        SampleBuffer spectra; // count spectra of 2P + 2 floats
        std::uint16_t slotCount = 0;
        std::uint16_t index = 0;
    };
    struct PairNode {
        PairNode* next = nullptr;
        InputNode* input = nullptr;
        std::unique_ptr<Slot[]> slots;
    };
    struct OutputNode {
        OutputNode* next = nullptr;
        PairNode* pairs = nullptr;
        SampleBuffer buffers[3];
        std::uint16_t index = 0;
    };

    // Audio thread: waits until the worker has finished its job, polling a little before blocking.
    void waitForJob() noexcept;
    static void* threadEntry(void* segment);
    void threadMain();
    // Waits for the thread of a worker that was started and has ended or been asked to end.
    void joinWorker();
    // Worker: takes up the followed audio thread's scheduling when it has changed.
    void followAudioThread() noexcept;
    PairNode* findPair(int input, int output, bool create);
    void putSpectrum(Slot& slot, float* spectrum);
    float* inputSpectrum(const InputNode& node, int slot) const;
    void freeNodes();
    int spectrumSize() const { return 2 * partitionSize + 2; }

    std::atomic<std::int32_t> state{NoWorker};
    int sizeShift = 0;
    int start = 0;
    int count = 0;
    int partitionSize = 0;
    int engineBlock = 0;
    int phase = 0;
    int historyLength = 0;
    int readPosition = 0;
    int inputSlot = 0;
    int outputIndex = 0;
    int outstanding = 0;
    Runner runner = Runner::Worker;
    // The thread started last, owned by the thread that drives the engine until it is joined.
    pthread_t workerThread{};
    bool workerJoinable = false;
    // Written by the worker only: set when it starts, cleared before it reports that it ended.
    std::atomic<long> workerThreadId{0};
    // Set before the worker starts; then the worker's own.
    const AudioThreadScheduling* followed = nullptr;
    std::uint32_t appliedStamp = 0;
    dispatch_semaphore_t wake = nullptr;
    dispatch_semaphore_t done = nullptr;
    InputNode* inputNodes = nullptr;
    OutputNode* outputNodes = nullptr;
    std::unique_ptr<RealFFT> processingTransform;
    std::unique_ptr<RealFFT> loadingTransform;
    SampleBuffer processingTime;
    SampleBuffer loadingTime;
    SampleBuffer accumulator;
    SampleBuffer loadingSpectrum;
    const float* const* histories = nullptr;
    float* const* outputBlocks = nullptr;
    std::shared_ptr<QLib> qlib;
    Benaphore lock;
};

} // namespace halvo::dsp
