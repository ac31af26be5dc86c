#pragma once
// What a block plays when the plug-in cannot run it (another thread holds the configuration lock
// in real time, or the plug-in is not started): the input delayed by the latency the plug-in
// reports, so that a host's delay compensation still lines it up with what came before, with
// NaNs and infinities as silence and every sample held to the output limit, as a processed block
// is. Every block, processed or not, leaves its last samples here, so that such a block continues
// the signal without a gap or a repeat.
//
// Threads: the audio thread alone. Nothing is allocated after construction, so a configuration
// change on another thread never touches it.

#include <array>

namespace halvo::tarrow {

class DelayedPassThrough {
  public:
    static constexpr int kMaxChannels = 8;
    // Longer latencies are held to this one.
    static constexpr int kMaxLatency = 256;

    explicit DelayedPassThrough(float outputLimit) : outputLimit(outputLimit) {}

    // Keeps the last latency samples of the first channels inputs (a null input is silence).
    void record(const float* const* inputs, int channels, int numSamples, int latency) noexcept;

    // Writes every output the delayed input of its channel (a single input feeds the first two
    // outputs, outputs past the inputs are silent), then records the block. Outputs may be the
    // inputs; null outputs are skipped.
    void play(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
              int numSamples, int latency) noexcept;

  private:
    using Line = std::array<float, kMaxLatency>;
    // The last latency samples of each channel, oldest first, into next.
    void keepTail(const float* input, int numSamples, int latency, const Line& last,
                  Line& next) const noexcept;

    float outputLimit;
    std::array<Line, kMaxChannels> history{};
};

} // namespace halvo::tarrow
