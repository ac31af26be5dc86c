#pragma once
// One-pole gain smoother behind the per-speaker output gains and the engine's pan, balance, wet and
// dry gains. After a change of target beyond the threshold it ramps from its current gain; once
// within the threshold it settles and applies the target as a constant, where 1.0 costs nothing
// and a gain within the threshold of 0 only clears the buffer. Audio-thread safe: no allocation.

#include <cstdint>

namespace halvo::common::dsp {

class SmoothedGain {
  public:
    enum State : std::int32_t {
        Ramping = 0,
        Arrived = 1, // within the threshold after a ramp; steady from the next block on
        Steady = 2,
    };

    static constexpr float kThreshold = 5e-5f;

    // The output channels' start: unity gain, at rest.
    SmoothedGain() = default;
    SmoothedGain(float initialTarget, std::int32_t initialState, float initialCoefficient,
                 float initialCurrent)
        : target(initialTarget), state(initialState), coefficient(initialCoefficient),
          current(initialCurrent) {}

    // 1 - e^(-1 / t) for a time constant of t samples; 1.0 (no smoothing) when t is not positive.
    static float coefficientFor(float timeConstantSamples);
    // The engine's 10 ms time constant at a sample rate.
    static float tenMillisecondCoefficient(double sampleRate) {
        return coefficientFor(static_cast<float>(0.01 * sampleRate));
    }
    // The engine's smoothers start silent and at rest, so their first block ramps up from 0.
    static SmoothedGain silentAtRest(float coefficient) {
        return SmoothedGain(0.0f, Steady, coefficient, 0.0f);
    }

    // Takes a new target: a change beyond the threshold starts a new ramp from the current gain; a
    // smaller one is taken without a ramp.
    void retarget(float newTarget);

    // Stands at newTarget at once, at rest: for a start where nothing has been played, so that
    // nothing can click.
    void settleAt(float newTarget) {
        target = newTarget;
        current = newTarget;
        state = Steady;
    }

    // Multiplies numSamples samples of buffer in place after retarget(newTarget). A block of 0 or
    // fewer samples touches no sample but still takes the target.
    void applyInPlace(float* buffer, int numSamples, float newTarget);

    // Fields in record order; the engine's mixing form reads and writes them directly.
    float threshold = kThreshold;
    float target = 1.0f;
    std::int32_t state = Steady;
    float coefficient = 0.0f;
    float current = 1.0f;
};

} // namespace halvo::common::dsp
