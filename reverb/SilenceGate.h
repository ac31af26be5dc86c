#pragma once
// Skips the engine while nothing can come out of it: once its output has been silent for longer
// than the hold time and while the inputs stay silent. A new gate counts as long silent, so a
// fresh plug-in runs its engine first in the first block with input. Audio thread only, except
// arm (start, under the plug-in's configuration lock).
//
// It also tells how the engine wakes: "after silence" (the one name the engine and its faded
// processor use for it too) when nothing has been heard since the engine last stood still. A sound
// that follows silence (any block the gate was handed before it, since the engine was armed or
// restarted) is heard at its level from its first sample, wherever it falls in the host's blocks:
// the engine's gains stand at their targets and a chain that is ready takes over at once.
// Only a start inside a signal is ramped in, and that can only be the first block after arming
// or a restart: a host that starts playing in the middle of a sustained signal (its first sample
// and at least half of its first millisecond at or above kSignalLevel on one input, not a click)
// would otherwise click. A first block shorter than a millisecond shows too little to tell, and
// wakes after silence.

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

    // Also counts as a restart.
    void arm(double sampleRate) noexcept;
    // The host reset its stream: as for a new gate, nothing has been played, and what comes next
    // may start inside a signal. Main thread, under the plug-in's configuration lock.
    void restart() noexcept {
        firstBlock = true;
        afterSilence = false;
        silentSamples = std::numeric_limits<std::int64_t>::max();
    }
    bool isActive() const noexcept { return active; }

    // Before the engine: whether it must run for this block. Non-silent inputs wake it.
    bool shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept;
    // After shouldRun: whether this block wakes the engine after silence, not in the middle of a
    // signal.
    bool wokeAfterSilence() const noexcept { return afterSilence; }
    // After the engine: counts its silent output, or starts counting again.
    void afterEngine(const float* const* outputs, int numOutputs, int numSamples) noexcept;

    std::int64_t getSilentSamples() const noexcept { return silentSamples; }

  private:
    bool active = false;
    bool afterSilence = false;
    // No block has been handed over since arm or restart.
    bool firstBlock = true;
    std::int64_t holdSamples = 0;  // kHoldSeconds at the armed rate
    std::int64_t onsetSamples = 1; // kOnsetSeconds at the armed rate, at least one
    std::int64_t silentSamples = std::numeric_limits<std::int64_t>::max();
    std::shared_ptr<QLib> lib;
};

} // namespace halvo::tarrow
