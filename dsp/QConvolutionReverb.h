#pragma once
// The front of the convolution library: convolves a multichannel input with one impulse response
// per input/output pair, summed per output, at a fixed latency. A loader thread runs init and
// setImpulses (both hold the facade's mutex); the audio thread runs process, which only tries the
// mutex and writes silence when it is busy. init and setImpulses report failure by false and keep
// the last error text.
//
// Mode 2 puts the GPU back end first (with a CPU back end for the head of the impulse when the host
// block allows); every other mode runs on the CPU alone.

#include "dsp/IConvolver.h"
#include "dsp/SampleAllocator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvo::dsp {
class AudioThreadScheduling;
class QConvolutionBuffer;
} // namespace halvo::dsp

class QConvolutionReverb {
  public:
    // impulses[input][output]: the samples of one pair, all of one length. A chain's impulses are
    // engine memory (see SampleAllocator); any caller's plain vectors are taken as well.
    using Impulses = std::vector<std::vector<halvo::dsp::SampleVector>>;
    using PlainImpulses = std::vector<std::vector<std::vector<float>>>;
    // The longest block init takes: in the GPU mode a block longer than 2,048 samples becomes the
    // first back end's partition, so it is tied to the largest partition a back end runs.
    static constexpr int kMaxSamples = halvo::dsp::kMaxConvolverPartition;

    // audioThread: the record of the audio thread whose scheduling the CPU back ends' workers follow;
    // without it they follow the thread that runs setImpulses.
    explicit QConvolutionReverb(std::shared_ptr<const halvo::dsp::AudioThreadScheduling> audioThread = {});
    ~QConvolutionReverb();

    QConvolutionReverb(const QConvolutionReverb&) = delete;
    QConvolutionReverb& operator=(const QConvolutionReverb&) = delete;

    // Outputs come before inputs. maxSamples 1 to kMaxSamples; latency 0 or a power of two (0 accepts only
    // host blocks that are whole multiples of 64). May block on the mutex.
    bool init(int numOutputs, int numInputs, int maxSamples, int latency, int mode);
    // May block on the mutex and waits for the back ends' workers.
    bool setImpulses(const Impulses& impulses);
    bool setImpulses(const PlainImpulses& impulses);
    // Audio thread. Outputs come first; throws std::runtime_error when outputs[0] is inputs[0].
    void process(float* const* outputs, const float* const* inputs, int numSamples);
    // Clears all signal history. Takes no lock: never at the same time as another operation.
    void reset() noexcept;

    // The outputs of the primary buffer, else of the secondary buffer, else 0. Not while init runs.
    int getNumOutputs() const;
    // Read it only while no init runs.
    const std::string& getLastError() const { return lastError; }
    // Whether the last init or setImpulses failed for want of memory rather than refused: a
    // refusal plays silence as asked, this plays nothing that was asked for. Same rule.
    bool ranOutOfMemory() const { return outOfMemory; }
    int getSplitLatency() const { return splitLatency; }
    int getSplitBlock() const { return splitBlock; }
    bool isSplit() const { return split; }
    // For tests and diagnostics; not while init runs.
    const halvo::dsp::IConvolver* getPrimary() const { return primary.get(); }
    const halvo::dsp::IConvolver* getSecondary() const { return secondary.get(); }

  private:
    template <class Set> bool loadImpulses(const Set& impulses);
    void writeSilence(float* const* outputs, int numSamples) const;
    void deleteBackEnds();

    std::atomic<std::int32_t> ready{0};
    std::atomic<std::int32_t> loaded{0};
    std::mutex mutex;
    int mode = 0;
    int maxSamples = 0;
    int latency = 0;
    // Before the back ends, which point into it.
    std::shared_ptr<const halvo::dsp::AudioThreadScheduling> audioThread;
    std::unique_ptr<halvo::dsp::IConvolver> primary;
    std::unique_ptr<halvo::dsp::IConvolver> secondary;
    std::unique_ptr<halvo::dsp::QConvolutionBuffer> primaryBuffer;
    std::unique_ptr<halvo::dsp::QConvolutionBuffer> secondaryBuffer;
    std::string lastError;
    bool outOfMemory = false;
    int splitLatency = 4096;
    int splitBlock = 2048;
    bool split = false;
    // The output count of the last init that passed its checks: how many channels process silences,
    // also when it finds the mutex busy or the back ends missing.
    std::atomic<int> silentOutputs{0};
};
