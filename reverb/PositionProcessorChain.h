#pragma once
// One listening position's processing chain: the loaded convolver, the wet path's filters and
// gains, the dry path's delay lines and gains. Built complete on a loader thread, run only on the
// audio thread, deleted off it. Reads the engine's live mix values through its pointers.

#include "common/dsp/Biquad.h"
#include "common/dsp/SmoothedGain.h"
#include "reverb/DelayLine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QConvolutionReverb;

namespace halvo::tarrow::audioprocessor {

class PositionProcessorChain {
  public:
    static constexpr int kNumEqBands = 5;
    // The convolution's latency, which the dry path matches.
    static constexpr int kDryDelay = 64;

    PositionProcessorChain();
    ~PositionProcessorChain();
    PositionProcessorChain(const PositionProcessorChain&) = delete;
    PositionProcessorChain& operator=(const PositionProcessorChain&) = delete;

    // Sizes every per-channel member for numInputs and numOutputs and blocks of up to blockSize
    // samples: smoothers silent at rest with the 10 ms coefficient of sampleRate, empty delay lines,
    // identity filters, sampleRate stored. Leaves the convolver, the pointers, the input mask and
    // the normalisation to the builder. Loader thread (allocates).
    void allocate(int numInputs, int numOutputs, std::uint32_t blockSize, double sampleRate);

    // Clears all signal history; the wet and dry gains then ramp up from silence. Audio thread.
    void reset() noexcept;

    std::unique_ptr<QConvolutionReverb> convolver;
    std::array<std::vector<common::dsp::Biquad>, kNumEqBands> eqBands;
    std::uint64_t inputMask = 0;
    std::vector<common::dsp::SmoothedGain> wetGains;
    std::vector<std::vector<common::dsp::SmoothedGain>> dryGains;
    const std::atomic<float>* dryWet = nullptr;
    std::vector<DelayLine> dryDelayLines;
    std::int32_t extraDryDelay = 0;
    // At a rate where the hall is not played: the dry signal alone, whatever the mix.
    bool dryOnly = false;
    std::vector<std::vector<float>> dryScratch;
    float normalisationGain = 0.0f;
    const std::atomic<float>* gain = nullptr;
    float lastGain = 0.0f;
    std::vector<common::dsp::Biquad> highShelves;
    std::vector<common::dsp::Biquad> lowShelves;
    const std::atomic<float>* highShelf = nullptr;
    const std::atomic<float>* lowShelf = nullptr;
    float lastHighShelf = 1.0f;
    float lastLowShelf = 1.0f;
    const std::atomic<std::int32_t>* outputDelayMs = nullptr;
    std::vector<DelayLine> outputDelayLines;
    // Set once a successor has been ordered: shelves and position gain freeze at their last values.
    std::atomic<bool> outgoing{false};
    // Set by the engine when it starts from silence: the next block takes its wet and dry gains
    // at their targets without a ramp. Audio thread only.
    bool settleGains = false;
    float sampleRate = 0.0f;
    // How much input the chain must have heard to sound as if it had always played: its impulses
    // until all but 40 dB of their energy has passed, in samples.
    std::uint64_t responseLength = 0;
    // The listening position and angle of each channel it was built for: chains of one place sound
    // alike whatever their reverb time, width or equaliser.
    std::vector<std::pair<std::int32_t, std::int32_t>> place;

    bool isAlike(const PositionProcessorChain& other) const noexcept {
        return place == other.place && inputMask == other.inputMask && dryOnly == other.dryOnly;
    }

  private:
    // What the chain has heard of the engine's kept input: said by ChainHearing alone.
    friend class ChainHearing;
    std::uint64_t heardPass = 0;
    std::uint64_t heardUpTo = 0;
};

} // namespace halvo::tarrow::audioprocessor
