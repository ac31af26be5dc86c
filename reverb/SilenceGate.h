#pragma once
// Skips the engine while nothing can come out of it: once its output has been silent for longer
// than the hold time and while the inputs stay silent. A new gate counts as long silent, so a
// fresh plug-in runs its engine first in the first block with input. Audio thread only, except
// arm (start, under the plug-in's configuration lock).
//
// It also tells how the engine wakes. Nothing has been played before a waking block, so the
// engine's gains may stand at their targets at once, and the first sound is heard at its level;
// only a block that starts in the middle of a signal (its first sample and at least half of its
// first millisecond at or above kSignalLevel on one input: a sustained signal, not a click) is
// ramped in, since a host that starts playing inside a signal would otherwise click. A waking
// block shorter than a millisecond shows too little to tell, and wakes quietly.

#include <cstdint>
#include <limits>
#include <memory>

class QLib;

namespace halvo::tarrow {

class SilenceGate {
  public:
    static constexpr double kHoldSeconds = 0.25;
    static constexpr float kSignalLevel = 0.01f; // -40 dBFS
    static constexpr double kOnsetSeconds = 0.001;

    SilenceGate();

    void arm(double sampleRate) noexcept;
    bool isActive() const noexcept { return active; }

    // Before the engine: whether it must run for this block. Non-silent inputs wake it.
    bool shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept;
    // After shouldRun: whether this block wakes the engine from silence (or is its first) without
    // starting in the middle of a signal, so that its gains may stand at their targets.
    bool wokeQuietly() const noexcept { return quietWake; }
    // After the engine: counts its silent output, or starts counting again.
    void afterEngine(const float* const* outputs, int numOutputs, int numSamples) noexcept;

    std::int64_t getSilentSamples() const noexcept { return silentSamples; }

  private:
    bool active = false;
    bool quietWake = false;
    std::int64_t holdSamples = 0;  // kHoldSeconds at the armed rate
    std::int64_t onsetSamples = 1; // kOnsetSeconds at the armed rate, at least one
    std::int64_t silentSamples = std::numeric_limits<std::int64_t>::max();
    std::shared_ptr<QLib> lib;
};

} // namespace halvo::tarrow
