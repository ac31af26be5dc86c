#pragma once
// Skips the engine while nothing can come out of it: once its output has been silent for longer
// than the hold time and while the inputs stay silent. A new gate counts as long silent, so a
// fresh plug-in runs its engine first in the first block with input. Audio thread only, except
// arm (start, under the plug-in's configuration lock).

#include <cstdint>
#include <limits>
#include <memory>

class QLib;

namespace halvo::tarrow {

class SilenceGate {
  public:
    static constexpr double kHoldSeconds = 0.25;

    SilenceGate();

    void arm(double sampleRate) noexcept;
    bool isActive() const noexcept { return active; }

    // Before the engine: whether it must run for this block. Non-silent inputs wake it.
    bool shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept;
    // After the engine: counts its silent output, or starts counting again.
    void afterEngine(const float* const* outputs, int numOutputs, int numSamples) noexcept;

    std::int64_t getSilentSamples() const noexcept { return silentSamples; }

  private:
    bool active = false;
    std::int64_t holdSamples = 0; // kHoldSeconds at the armed rate
    std::int64_t silentSamples = std::numeric_limits<std::int64_t>::max();
    std::shared_ptr<QLib> lib;
};

} // namespace halvo::tarrow
