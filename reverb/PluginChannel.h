#pragma once
// One input or output channel of the plug-in (halvo::tarrow::Plugin::Channel): its speaker bit,
// its gain smoother and the held peak and mean square that the editor reads.
//
// The audio thread applies the gain and measures; the editor reads the held values and sets the
// read flags, and its script may rewrite the speaker, all without a lock: each field is one word,
// read and written whole.

#include "common/dsp/SmoothedGain.h"

#include <atomic>
#include <cstdint>
#include <memory>

class QLib;

namespace halvo::tarrow {

class PluginChannel {
  public:
    explicit PluginChannel(std::uint64_t speakerBit = 0);
    PluginChannel(const PluginChannel&) = delete;
    PluginChannel& operator=(const PluginChannel&) = delete;

    std::uint64_t getSpeaker() const noexcept { return speaker.load(std::memory_order_relaxed); }
    // Not checked to be a single speaker bit: the editor's script may write any value.
    void setSpeaker(std::uint64_t value) noexcept { speaker.store(value, std::memory_order_relaxed); }

    // The held values since the previous read; each read starts a new holding period.
    float getPeak() noexcept;
    float getRmsSquared() noexcept;

    // 300 ms mean-square and 15 ms gain time constants at this rate.
    void setSampleRate(float sampleRate) noexcept;

    // Audio thread: applies the gain towards targetGain, then measures the buffer when measure is
    // set and clears the held values when it is not.
    void process(float* buffer, int numSamples, bool measure, float targetGain) noexcept;

    // The gain jumps to targetGain without a ramp; the held values and their flags are cleared.
    // The next block starts at its own target: what the gain was before a host's activation must
    // not be heard in the pass it starts.
    void reset(float targetGain) noexcept;

    const common::dsp::SmoothedGain& getGain() const noexcept { return gain; }
    float getRmsCoefficient() const noexcept { return rmsCoefficient; }

  private:
    void clearHeld() noexcept;

    std::atomic<std::uint64_t> speaker;
    common::dsp::SmoothedGain gain;
    bool settleNextBlock = false;
    float rmsState = 0.0f;
    float rmsCoefficient = 0.0f;
    std::shared_ptr<QLib> lib;
    std::atomic<float> rmsSquared{0.0f};
    std::atomic<float> peak{0.0f};
    std::atomic<bool> rmsRead{false};
    std::atomic<bool> peakRead{false};
};

} // namespace halvo::tarrow
