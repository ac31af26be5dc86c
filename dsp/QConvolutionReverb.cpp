/*
 * Drives a convolution reverb through one CPU back end, or in GPU mode through a GPU back end
 * plus, when the host block reaches the latency, a CPU back end for the impulse's first samples.
 * init picks the partition and block sizes and wraps each back end in a QConvolutionBuffer.
 * loadImpulses splits each impulse between them, and process runs the CPU head's buffer, which
 * overwrites the outputs, before the primary's, which adds. init and loading hold a mutex; process
 * only tries it, playing silence while it is held or before anything has loaded.
 */
#include "dsp/QConvolutionReverb.h"

#include "dsp/CPUConvolver.h"
#include "dsp/GPUConvolver.h"
#include "dsp/IConvolver.h"
#include "dsp/QConvolutionBuffer.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// The mode value that builds the split GPU layout; every other value builds a single CPU back end.
constexpr int kGpuMode = 2;

bool isPowerOfTwo(int value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// The back ends take a float*** [input][output] table into the caller's samples; it lives for one
// call and copies nothing.
struct ImpulseTable {
    // rows is sized once and each row is complete before its data pointer is taken, so the
    // pointers in table stay valid.
    template <class Set> explicit ImpulseTable(const Set& impulses) : rows(impulses.size()) {
        for (std::size_t i = 0; i < impulses.size(); ++i) {
            for (const auto& samples : impulses[i])
                rows[i].push_back(const_cast<float*>(samples.data()));
            table.push_back(rows[i].data());
        }
    }
    // Moves every pointer the given number of samples in, so the back end sees each impulse from
    // that offset on.
    void advance(int samples) {
        for (auto& row : rows)
            for (float*& pointer : row)
                pointer += samples;
    }
    float*** get() { return table.data(); }

    std::vector<std::vector<float*>> rows;
    std::vector<float**> table;
};

} // namespace

QConvolutionReverb::QConvolutionReverb(std::shared_ptr<const halvo::dsp::AudioThreadScheduling> audioThread_)
    : audioThread(std::move(audioThread_)) {}

// Buffers first, then the back ends, all before audioThread, whose raw pointer the CPU back ends
// were given, is released.
QConvolutionReverb::~QConvolutionReverb() {
    secondaryBuffer.reset();
    primaryBuffer.reset();
    secondary.reset();
    primary.reset();
}

void QConvolutionReverb::deleteBackEnds() {
    secondary.reset();
    primary.reset();
}

// Starts by setting ready to 0, so reset and loading do nothing until a call succeeds. A latency
// of 0 passes the power-of-two test, since 0 & -1 is 0.
bool QConvolutionReverb::init(int numOutputs_, int numInputs, int maxSamples_, int latency_, int mode_) {
    const std::lock_guard<std::mutex> lock(mutex);
    ready.store(0);
    outOfMemory = false;
    if (maxSamples_ < 1 || maxSamples_ > kMaxSamples) {
        lastError = "Invalid max sample count";
        return false;
    }
    if (latency_ < 0 || (latency_ & (latency_ - 1)) != 0) {
        lastError = "Latency must be a power of two";
        return false;
    }

    // Traced with 512-sample host blocks: latency 0 gives partition 64; latency 256 gives 256.
    // Latency 1024 takes the third branch: splitBlock 512, splitLatency 1024, and partition 256 in
    // GPU mode or 1024 on the CPU.
    int partition = 0;
    int blockShift = 0;
    // The defaults are 2048 and 4096, or the host block and twice it when that is larger.
    int newSplitBlock = maxSamples_ > 2048 ? maxSamples_ : 2048;
    int newSplitLatency = maxSamples_ > 2048 ? 2 * maxSamples_ : 4096;
    if (latency_ == 0) {
        if (maxSamples_ % 64 != 0)
            return false;
        partition = 64;
    } else if (maxSamples_ >= latency_) {
        partition = latency_;
    } else {
        newSplitBlock = latency_ / 2;
        newSplitLatency = latency_;
        if (mode_ == kGpuMode || latency_ > halvo::dsp::kMaxConvolverPartition) {
            partition = latency_ / 4;
            blockShift = 1;
        } else {
            // The delayed buffer re-cuts any host block at the latency, so the CPU path needs no
            // smaller partition (which would fall below the engine's smallest block).
            partition = latency_;
        }
    }
    if (numInputs < 1 || numInputs > halvo::dsp::kMaxConvolverChannels || numOutputs_ < 1 ||
        numOutputs_ > halvo::dsp::kMaxConvolverChannels)
        return false;
    if (partition > halvo::dsp::kMaxConvolverPartition || !isPowerOfTwo(partition))
        return false;

    // Stored only after validation and read by process without the lock, so silence keeps covering
    // this many outputs even if the rest of init fails.
    silentOutputs.store(numOutputs_, std::memory_order_release);
    splitBlock = newSplitBlock;
    splitLatency = newSplitLatency;
    maxSamples = maxSamples_;
    latency = latency_;
    deleteBackEnds();

    const bool gpu = mode_ == kGpuMode;
    try {
        if (gpu) {
            primary = std::make_unique<halvo::dsp::GPUConvolver>();
            split = true;
            // Without this CPU head, the GPU back end carries the whole impulse.
            if (maxSamples >= latency)
                secondary = std::make_unique<halvo::dsp::CPUConvolver>(0, audioThread.get(), maxSamples);
        } else {
            primary = std::make_unique<halvo::dsp::CPUConvolver>(static_cast<std::uint8_t>(blockShift),
                                                                 audioThread.get(), maxSamples);
            split = false;
        }
    } catch (const std::bad_alloc& error) {
        lastError = error.what();
        outOfMemory = true;
    } catch (const std::exception& error) {
        lastError = error.what();
    } catch (...) {
        lastError = "Unknown exception occurred during convolver creation";
    }
    if (!primary || (gpu && maxSamples >= latency && !secondary)) {
        deleteBackEnds();
        // No back end is left, so no old buffer may keep playing: process writes silence.
        secondaryBuffer.reset();
        primaryBuffer.reset();
        split = false;
        return false;
    }

    mode = mode_;
    if (split) {
        primary->init(numInputs, numOutputs_, splitBlock);
        if (secondary)
            secondary->init(numInputs, numOutputs_, partition);
    } else if (primary->init(numInputs, numOutputs_, partition) == halvo::dsp::kConvolverOutOfMemory) {
        lastError = "Out of memory while making the convolver";
        outOfMemory = true;
        deleteBackEnds();
        secondaryBuffer.reset();
        primaryBuffer.reset();
        return false;
    }

    // The secondary's buffer copies, delayed one partition when latency is set. The primary's
    // buffer adds when a secondary exists, and it is delayed whenever the layout is split.
    secondaryBuffer.reset();
    primaryBuffer.reset();
    if (secondary)
        secondaryBuffer = std::make_unique<halvo::dsp::QConvolutionBuffer>(numInputs, numOutputs_, partition,
                                                                           latency > 0, false);
    primaryBuffer = std::make_unique<halvo::dsp::QConvolutionBuffer>(
        numInputs, numOutputs_, split ? splitBlock : partition, latency > 0 || split, secondary != nullptr);
    ready.store(1);
    return true;
}

bool QConvolutionReverb::setImpulses(const Impulses& impulses) {
    return loadImpulses(impulses);
}

bool QConvolutionReverb::setImpulses(const PlainImpulses& impulses) {
    return loadImpulses(impulses);
}

// The shape is checked before any back end is touched: one row per input, one impulse per output,
// all of one length.
template <class Set> bool QConvolutionReverb::loadImpulses(const Set& impulses) {
    const std::lock_guard<std::mutex> lock(mutex);
    outOfMemory = false;
    if (ready.load() == 0)
        return false;
    const halvo::dsp::QConvolutionBuffer* shape = primaryBuffer ? primaryBuffer.get() : secondaryBuffer.get();
    if (shape == nullptr || static_cast<int>(impulses.size()) != shape->getNumInputs())
        return false;
    const std::size_t length = impulses.empty() || impulses[0].empty() ? 0 : impulses[0][0].size();
    for (const auto& outputs : impulses) {
        if (static_cast<int>(outputs.size()) != shape->getNumOutputs())
            return false;
        for (const auto& samples : outputs)
            if (samples.size() != length)
                return false;
    }
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    const int samples = static_cast<int>(length);

    ImpulseTable table(impulses);
    if (split) {
        // With a secondary, the first splitLatency - latency samples go to it and the rest to the
        // primary; for example, latency 256 gives a head of 4096 - 256 = 3840. Without a secondary
        // the head is 0.
        const int head = secondary ? splitLatency - latency : 0;
        if (secondary)
            secondary->setImpulses(table.get(), std::min(head, samples));
        // An impulse no longer than head leaves the primary nothing, so every pair of it is reset
        // instead of loaded.
        if (samples <= head) {
            primary->reset(-1, -1);
        } else {
            table.advance(head);
            primary->setImpulses(table.get(), std::max(0, samples - head));
        }
    } else if (primary->setImpulses(table.get(), samples) == halvo::dsp::kConvolverOutOfMemory) {
        // Not a refusal, which plays silence as asked: the caller must learn that nothing loaded.
        lastError = "Out of memory while loading the impulses";
        outOfMemory = true;
        return false;
    }
    loaded.store(1);
    return true;
}

int QConvolutionReverb::getNumOutputs() const {
    if (primaryBuffer)
        return primaryBuffer->getNumOutputs();
    if (secondaryBuffer)
        return secondaryBuffer->getNumOutputs();
    return 0;
}

void QConvolutionReverb::writeSilence(float* const* outputs, int numSamples) const {
    if (numSamples <= 0)
        return;
    const int count = silentOutputs.load(std::memory_order_acquire);
    for (int o = 0; o < count; ++o)
        std::fill(outputs[o], outputs[o] + numSamples, 0.0f);
}

void QConvolutionReverb::process(float* const* outputs, const float* const* inputs, int numSamples) {
    // While init or loading holds the lock, this block plays silence instead of waiting.
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        writeSilence(outputs, numSamples);
        return;
    }
    if (loaded.load() == 0) {
        writeSilence(outputs, numSamples);
        return;
    }
    // The buffers write each output stretch before reading that input stretch, and the primary
    // reads inputs after the secondary has written outputs.
    if (outputs[0] == inputs[0])
        throw std::runtime_error("QConvolutionReverb::process: outputs and inputs must not be the same");
    // Secondary before primary, because the secondary's buffer overwrites and the primary's adds.
    // If a failed init removed both buffers after an earlier load, silence is written instead.
    if (secondaryBuffer && secondary)
        secondaryBuffer->process(outputs, inputs, numSamples, secondary.get());
    else if (!primaryBuffer)
        writeSilence(outputs, numSamples);
    if (primary && primaryBuffer)
        primaryBuffer->process(outputs, inputs, numSamples, primary.get());
}

// Unlocked; ready and loaded are its only guards. It resets every pair of each back end and zeroes
// both buffers.
void QConvolutionReverb::reset() noexcept {
    if (ready.load() == 0 || loaded.load() == 0)
        return;
    if (primary)
        primary->reset(-1, -1);
    if (secondary)
        secondary->reset(-1, -1);
    if (primaryBuffer)
        primaryBuffer->clear();
    if (secondaryBuffer)
        secondaryBuffer->clear();
}
