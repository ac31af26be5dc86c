#include "reverb/PluginChannel.h"

#include "dsp/QLib.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvo::tarrow {

namespace {

constexpr double kRmsTimeSeconds = 0.3;
constexpr float kGainTimeSeconds = 0.015f;

} // namespace

PluginChannel::PluginChannel(std::uint64_t speakerBit) : speaker(speakerBit), lib(QLib::getInstance()) {}

float PluginChannel::getPeak() noexcept {
    const float value = peak.load(std::memory_order_relaxed);
    peakRead.store(true, std::memory_order_relaxed);
    return value;
}

float PluginChannel::getRmsSquared() noexcept {
    const float value = rmsSquared.load(std::memory_order_relaxed);
    rmsRead.store(true, std::memory_order_relaxed);
    return value;
}

void PluginChannel::setSampleRate(float sampleRate) noexcept {
    rmsCoefficient =
        static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(sampleRate) * kRmsTimeSeconds)));
    gain.coefficient = common::dsp::SmoothedGain::coefficientFor(sampleRate * kGainTimeSeconds);
}

void PluginChannel::clearHeld() noexcept {
    rmsSquared.store(0.0f, std::memory_order_relaxed);
    peak.store(0.0f, std::memory_order_relaxed);
    rmsRead.store(false, std::memory_order_relaxed);
    peakRead.store(false, std::memory_order_relaxed);
}

void PluginChannel::process(float* buffer, int numSamples, bool measure, float targetGain) noexcept {
    if (std::exchange(settleNextBlock, false)) {
        gain.target = targetGain;
        gain.current = targetGain;
        gain.state = common::dsp::SmoothedGain::Steady;
    }
    gain.applyInPlace(buffer, numSamples, targetGain);
    if (!measure) {
        clearHeld();
        return;
    }
    const int n = std::max(numSamples, 0);

    float heldPeak = peak.load(std::memory_order_relaxed);
    if (peakRead.exchange(false, std::memory_order_relaxed))
        heldPeak = 0.0f;
    if (n > 0)
        heldPeak = std::max(lib->maxMagnitude(buffer, n), heldPeak);
    peak.store(heldPeak, std::memory_order_relaxed);

    float held = rmsSquared.load(std::memory_order_relaxed);
    if (rmsRead.exchange(false, std::memory_order_relaxed))
        held = 0.0f;
    float state = rmsState;
    for (int i = 0; i < n; ++i) {
        const float s = buffer[i];
        state += (s * s - state) * rmsCoefficient;
        held = std::max(held, state);
    }
    rmsState = state;
    rmsSquared.store(held, std::memory_order_relaxed);
}

void PluginChannel::reset(float targetGain) noexcept {
    clearHeld();
    gain.target = targetGain;
    gain.current = targetGain;
    gain.state = common::dsp::SmoothedGain::Steady;
    settleNextBlock = true;
}

} // namespace halvo::tarrow
