#pragma once
// The input delayed by the latency the plug-in reports, kept once for everything that plays it:
// the bypass and its crossfade (DelayedBypass) and a block the plug-in cannot run (another thread
// holds the configuration lock in real time, or the plug-in is not started), so that a host's delay
// compensation lines either up with what came before. Every block, processed or not, leaves its
// last samples here, so that the next one continues the signal without a gap or a repeat.
//
// It also says how anything the plug-in plays leaves it: NaNs and infinities as silence, every
// sample held to the output limit.
//
// Threads: the audio thread, except clear (any thread). Nothing is allocated after construction,
// so a configuration change on another thread never touches it.

#include <array>
#include <atomic>

namespace halvo::tarrow {

class DelayedInput {
  public:
    static constexpr int kMaxChannels = 8;
    // Longer latencies are held to this one.
    static constexpr int kMaxLatency = 256;

    explicit DelayedInput(float outputLimit) : outputLimit(outputLimit) {}

    // Writes the block of each of the first channels inputs (a null input is silence), delayed by
    // latency, to delayed (one buffer of numSamples per channel, none of them an input), then keeps
    // the block's last samples.
    void delay(const float* const* inputs, int channels, int numSamples, int latency,
               float* const* delayed) noexcept;

    // Writes every output the delayed input of its channel (a single input feeds the first two
    // outputs, outputs past the inputs are silent), held to the output limit, then keeps the
    // block's last samples. Outputs may be the inputs; null outputs are skipped.
    void play(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
              int numSamples, int latency) noexcept;

    // The next block starts from silence: nothing before it is delayed into it. Taken up by the
    // audio thread at its next block, so a host's reset never races a block played meanwhile.
    void clear() noexcept { clearPending.store(true, std::memory_order_release); }

    // NaNs and infinities become silence, and every sample is held to the output limit.
    void limit(float* samples, int numSamples) const noexcept;

  private:
    using Line = std::array<float, kMaxLatency>;
    // The last latency samples of each channel, oldest first, into next.
    void keepTail(const float* input, int numSamples, int latency, const Line& last,
                  Line& next) const noexcept;
    void takeClear() noexcept;

    float outputLimit;
    std::array<Line, kMaxChannels> history{};
    std::atomic<bool> clearPending{false};
};

} // namespace halvo::tarrow
