#include "dsp/PartitionSegment.h"

#include "dsp/AudioThreadScheduling.h"
#include "dsp/QConverror.h"
#include "dsp/QLib.h"
#include "dsp/RealFFT.h"
#include "dsp/WorkerScheduling.h"
#include "platform/ThreadName.h"
#include "toolkit_multiwindow/DenormalFlushGuard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace halvo::dsp {

namespace {

#if defined(HALVO_SANITIZER_BUILD)
// The sanitizers' shadow frames and red zones need far more than the worker's own frames.
constexpr std::size_t kStackSize = 1 << 20;
#else
constexpr std::size_t kStackSize = 65536;
#endif

// Polling before the wait blocks catches a job that is about to finish. A worker that still has to
// be woken up takes tens of microseconds longer (measured at 512-sample host blocks), and spinning
// through that costs more CPU than blocking does.
constexpr auto kDoneSpinTime = std::chrono::microseconds(10);

inline void spinPause() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

template <typename Function> void withoutBadAlloc(Function&& function) {
    try {
        function();
    } catch (const std::bad_alloc&) {
        throw QConverror(-3);
    }
}

} // namespace

PartitionSegment::PartitionSegment() : qlib(QLib::getInstance()) {}

PartitionSegment::~PartitionSegment() {
    requestStop();
    joinWorker();
    freeNodes();
    dispatch_release(wake);
    dispatch_release(done);
}

void PartitionSegment::freeNodes() {
    while (outputNodes != nullptr) {
        OutputNode* output = outputNodes;
        outputNodes = output->next;
        while (output->pairs != nullptr) {
            PairNode* pair = output->pairs;
            output->pairs = pair->next;
            for (int k = 0; k < count && pair->slots; ++k)
                SampleBuffer::release(pair->slots[k].current);
            delete pair;
        }
        delete output;
    }
    while (inputNodes != nullptr) {
        InputNode* input = inputNodes;
        inputNodes = input->next;
        delete input;
    }
}

void PartitionSegment::configure(int sizeShift_, int start_, int count_, int partitionSize_) {
    const std::lock_guard<Benaphore> guard(lock);
    sizeShift = sizeShift_;
    start = start_;
    count = count_;
    partitionSize = partitionSize_;
    withoutBadAlloc([&] {
        processingTime = SampleBuffer(static_cast<std::size_t>(2 * partitionSize));
        loadingTime = SampleBuffer(static_cast<std::size_t>(2 * partitionSize));
        accumulator = SampleBuffer(static_cast<std::size_t>(spectrumSize()));
        loadingSpectrum = SampleBuffer(static_cast<std::size_t>(spectrumSize()));
        processingTransform = std::make_unique<RealFFT>(2 * partitionSize);
        loadingTransform = std::make_unique<RealFFT>(2 * partitionSize);
        if (wake == nullptr)
            wake = dispatch_semaphore_create(0);
        if (done == nullptr)
            done = dispatch_semaphore_create(0);
        if (wake == nullptr || done == nullptr)
            throw std::bad_alloc();
    });
}

void PartitionSegment::reset(int historyLength_, int engineBlock_, const float* const* histories_,
                             float* const* outputBlocks_, Runner runner_) noexcept {
    historyLength = historyLength_;
    engineBlock = engineBlock_;
    histories = histories_;
    outputBlocks = outputBlocks_;
    runner = runner_;
    for (InputNode* input = inputNodes; input != nullptr; input = input->next)
        input->spectra.clear();
    for (OutputNode* output = outputNodes; output != nullptr; output = output->next)
        for (SampleBuffer& buffer : output->buffers)
            buffer.clear();
    // Due times at odd multiples of P / 2: segments of different sizes never fall due together.
    if (partitionSize != engineBlock) {
        phase = partitionSize / 2;
        readPosition = historyLength - partitionSize / 2;
    } else {
        phase = 0;
        readPosition = 0;
    }
    inputSlot = 0;
    outputIndex = 0;
    outstanding = 0;
    // No job is in flight, so units left from the last round can be taken back instead of making
    // new semaphores (this also runs on the audio thread when the plug-in's bypass switches on).
    while (dispatch_semaphore_wait(wake, DISPATCH_TIME_NOW) == 0) {
    }
    while (dispatch_semaphore_wait(done, DISPATCH_TIME_NOW) == 0) {
    }
}

float* PartitionSegment::inputSpectrum(const InputNode& node, int slot) const {
    return const_cast<float*>(node.spectra.data()) + static_cast<std::size_t>(slot) * spectrumSize();
}

PartitionSegment::PairNode* PartitionSegment::findPair(int input, int output, bool create) {
    InputNode* inputNode = inputNodes;
    while (inputNode != nullptr && inputNode->index != input)
        inputNode = inputNode->next;
    OutputNode* outputNode = outputNodes;
    while (outputNode != nullptr && outputNode->index != output)
        outputNode = outputNode->next;
    if (inputNode != nullptr && outputNode != nullptr)
        for (PairNode* pair = outputNode->pairs; pair != nullptr; pair = pair->next)
            if (pair->input == inputNode)
                return pair;
    if (!create)
        return nullptr;

    PairNode* found = nullptr;
    withoutBadAlloc([&] {
        if (inputNode == nullptr) {
            auto node = std::make_unique<InputNode>();
            node->spectra = SampleBuffer(static_cast<std::size_t>(count) * spectrumSize());
            node->slotCount = static_cast<std::uint16_t>(count);
            node->index = static_cast<std::uint16_t>(input);
            node->next = inputNodes;
            inputNode = node.release();
            inputNodes = inputNode;
        }
        if (outputNode == nullptr) {
            auto node = std::make_unique<OutputNode>();
            for (SampleBuffer& buffer : node->buffers)
                buffer = SampleBuffer(static_cast<std::size_t>(partitionSize));
            node->index = static_cast<std::uint16_t>(output);
            node->next = outputNodes;
            outputNode = node.release();
            outputNodes = outputNode;
        }
        auto pair = std::make_unique<PairNode>();
        pair->input = inputNode;
        pair->slots = std::make_unique<Slot[]>(static_cast<std::size_t>(count));
        pair->next = outputNode->pairs;
        found = pair.release();
        outputNode->pairs = found;
    });
    return found;
}

bool PartitionSegment::hasPair(int input, int output) {
    const std::lock_guard<Benaphore> guard(lock);
    return findPair(input, output, false) != nullptr;
}

void PartitionSegment::putSpectrum(Slot& slot, float* spectrum) {
    // A worker that holds the old spectrum puts it back first; only then may it be freed.
    float* expected = slot.current;
    while (!slot.available.compare_exchange_weak(expected, spectrum, std::memory_order_acq_rel)) {
        expected = slot.current;
        std::this_thread::yield();
    }
    SampleBuffer::release(slot.current);
    slot.current = spectrum;
}

void PartitionSegment::loadImpulse(int input, int output, const float* samples, int length) {
    const std::lock_guard<Benaphore> guard(lock);
    if (start >= length)
        return;
    PairNode* pair = findPair(input, output, true);
    const int size = partitionSize;
    // Makes up for the unnormalised inverse transform of 2P points.
    const float scale = 0.5f / static_cast<float>(size);
    float* time = loadingTime.data();
    float* spectrum = loadingSpectrum.data();
    for (int k = 0; k < count; ++k) {
        const int first = start + k * size;
        if (first >= length)
            break;
        float* fresh = SampleBuffer::allocate(static_cast<std::size_t>(spectrumSize()));
        const int available = std::min(size, length - first);
        std::fill(time, time + 2 * size, 0.0f);
        for (int i = 0; i < available; ++i)
            time[i] = samples[first + i] * scale;
        loadingTransform->forward(time, spectrum, spectrum + size + 1);
        std::copy(spectrum, spectrum + spectrumSize(), fresh);
        putSpectrum(pair->slots[k], fresh);
    }
}

void PartitionSegment::preparePair(int input, int output) {
    const std::lock_guard<Benaphore> guard(lock);
    PairNode* pair = findPair(input, output, false);
    if (pair == nullptr)
        return;
    for (int k = 0; k < count; ++k)
        putSpectrum(pair->slots[k], SampleBuffer::allocate(static_cast<std::size_t>(spectrumSize())));
}

void PartitionSegment::tick() noexcept {
    phase += engineBlock;
    if (phase >= partitionSize) {
        phase = 0;
        if (runner == Runner::AudioThreadAtOnce) {
            process();
            outputIndex = (outputIndex + 1) % 3;
        } else if (runner == Runner::AudioThread) {
            // The same timing as a worker's job, without handing it over.
            outputIndex = (outputIndex + 1) % 3;
            process();
        } else {
            // The only place where the audio thread waits: the job before had a whole period.
            collectJob();
            outputIndex = (outputIndex + 1) % 3;
            dispatch_semaphore_signal(wake);
            outstanding = 1;
        }
    }
    for (OutputNode* output = outputNodes; output != nullptr; output = output->next) {
        float* block = outputBlocks[output->index];
        if (block != nullptr)
            qlib->addInPlace(block, output->buffers[outputIndex].data() + phase, engineBlock);
    }
}

void PartitionSegment::process() noexcept {
    const int size = partitionSize;
    const int bins = size + 1;
    const int playing = outputIndex;
    float* time = processingTime.data();

    for (InputNode* input = inputNodes; input != nullptr; input = input->next) {
        const float* ring = histories[input->index];
        const int firstPart = std::min(size, historyLength - readPosition);
        std::copy(ring + readPosition, ring + readPosition + firstPart, time);
        std::copy(ring, ring + (size - firstPart), time + firstPart);
        std::fill(time + size, time + 2 * size, 0.0f);
        float* spectrum = inputSpectrum(*input, inputSlot);
        processingTransform->forward(time, spectrum, spectrum + bins);
    }
    readPosition += size;
    if (readPosition >= historyLength)
        readPosition -= historyLength;

    float* accRe = accumulator.data();
    float* accIm = accRe + bins;
    for (OutputNode* output = outputNodes; output != nullptr; output = output->next) {
        accumulator.clear();
        for (PairNode* pair = output->pairs; pair != nullptr; pair = pair->next) {
            for (int k = 0; k < count; ++k) {
                float* impulse = pair->slots[k].available.exchange(nullptr, std::memory_order_acquire);
                if (impulse == nullptr)
                    continue;
                int slot = inputSlot - k;
                if (slot < 0)
                    slot += count;
                const float* signal = inputSpectrum(*pair->input, slot);
                qlib->complexMultiplyAdd(accRe, accIm, signal, signal + bins, impulse, impulse + bins, bins);
                pair->slots[k].available.exchange(impulse, std::memory_order_release);
            }
        }
        processingTransform->inverse(accRe, accIm, time);
        // Buffer `playing` is being played; the next one gets this job's first half on top of the
        // previous job's second half, the one after gets this job's second half.
        qlib->addInPlace(output->buffers[(playing + 1) % 3].data(), time, size);
        std::copy(time + size, time + 2 * size, output->buffers[(playing + 2) % 3].data());
    }
    inputSlot = (inputSlot + 1) % count;
}

void PartitionSegment::collectJob() noexcept {
    for (; outstanding > 0; --outstanding)
        waitForJob();
}

void PartitionSegment::waitForJob() noexcept {
    // When a host block spans several partition periods the job was handed over microseconds ago;
    // spinning briefly spares the audio thread a sleep and a wake-up.
    const auto giveUp = std::chrono::steady_clock::now() + kDoneSpinTime;
    do {
        for (int attempt = 0; attempt < 16; ++attempt) {
            if (dispatch_semaphore_wait(done, DISPATCH_TIME_NOW) == 0)
                return;
            spinPause();
        }
    } while (std::chrono::steady_clock::now() < giveUp);
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
}

bool PartitionSegment::startThread(const WorkerScheduling& scheduling,
                                   const AudioThreadScheduling* audioThread, std::uint32_t stamp) {
    joinWorker();
    followed = audioThread;
    appliedStamp = stamp;
    state.store(WorkerStarting, std::memory_order_release);
    if (!scheduling.startJoinable(sizeShift, kStackSize, &PartitionSegment::threadEntry, this,
                                  workerThread)) {
        state.store(NoWorker, std::memory_order_release);
        return false;
    }
    workerJoinable = true;
    return true;
}

void PartitionSegment::joinWorker() {
    if (!workerJoinable)
        return;
    pthread_join(workerThread, nullptr);
    workerJoinable = false;
}

void PartitionSegment::followAudioThread() noexcept {
    const std::uint32_t stamp = followed->getStamp();
    if (stamp == appliedStamp)
        return;
    appliedStamp = stamp;
    AudioThreadScheduling::workersFor(stamp).applyToCurrentThread(sizeShift);
}

void* PartitionSegment::threadEntry(void* segment) {
    static_cast<PartitionSegment*>(segment)->threadMain();
    return nullptr;
}

void PartitionSegment::threadMain() {
    // Named without allocating: nothing may be thrown out of a thread's entry.
    char name[32];
    std::snprintf(name, sizeof name, "ConvSegment%d", partitionSize);
    platform::setCurrentThreadName(name);
    // For the worker's whole life: reverb tails decay into denormals, which would slow the
    // transforms down by orders of magnitude.
    const Toolkit::DenormalFlushGuard flush(true);
    WorkerScheduling::settleCurrentThread();
    workerThreadId.store(static_cast<long>(gettid()), std::memory_order_release);
    // A stop asked for before the worker came up ends it before its first job.
    std::int32_t starting = WorkerStarting;
    if (state.compare_exchange_strong(starting, WorkerRunning, std::memory_order_acq_rel)) {
        for (;;) {
            dispatch_semaphore_wait(wake, DISPATCH_TIME_FOREVER);
            if (state.load(std::memory_order_acquire) == StopRequested)
                break;
            process();
            dispatch_semaphore_signal(done);
            // After the hand-back, so that the audio thread never waits for the change.
            if (followed != nullptr)
                followAudioThread();
        }
    }
    workerThreadId.store(0, std::memory_order_release);
    // The last touch of this segment: once NoWorker shows, the engine may free it at once.
    state.store(NoWorker, std::memory_order_release);
}

void PartitionSegment::requestStop() {
    std::int32_t current = state.load(std::memory_order_acquire);
    while (current == WorkerStarting || current == WorkerRunning) {
        if (state.compare_exchange_weak(current, StopRequested, std::memory_order_acq_rel)) {
            dispatch_semaphore_signal(wake);
            return;
        }
    }
}

} // namespace halvo::dsp
