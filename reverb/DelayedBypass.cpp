#include "reverb/DelayedBypass.h"

#include "reverb/DelayedInput.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace halvo::tarrow {

void DelayedBypass::prepare(int channels, int latencySamples, int maxBlockSize, double sampleRate,
                            bool bypassed) {
    latency = std::max(latencySamples, 0);
    const auto block = static_cast<std::size_t>(std::max(maxBlockSize, 1));
    const auto count = static_cast<std::size_t>(std::max(channels, 0));
    delayedBlocks.assign(count, std::vector<float>(block, 0.0f));
    delayedPointers.clear();
    for (auto& delayedBlock : delayedBlocks)
        delayedPointers.push_back(delayedBlock.data());
    input.clear();
    silence.assign(block, 0.0f);
    recorded = 0;
    blockLength = 0;
    const double fadeSamples = std::isfinite(sampleRate) ? std::round(kFadeSeconds * sampleRate) : 0.0;
    step = fadeSamples >= 1.0 ? static_cast<float>(1.0 / fadeSamples) : 1.0f;
    mix = target = bypassed ? 1.0f : 0.0f;
    standingIn = false;
}

void DelayedBypass::beginBlock(const float* const* inputs, int channels, int numSamples,
                               bool bypassed) noexcept {
    blockLength = std::clamp(numSamples, 0, static_cast<int>(silence.size()));
    recorded = std::clamp(channels, 0, static_cast<int>(delayedBlocks.size()));
    input.delay(inputs, recorded, blockLength, latency, delayedPointers.data());

    target = bypassed ? 1.0f : 0.0f;
    standingIn = false;
}

void DelayedBypass::restart() noexcept {
    input.clear();
    mix = target;
    standingIn = false;
}

const float* DelayedBypass::delayed(int channel) const noexcept {
    return channel >= 0 && channel < recorded ? delayedBlocks[static_cast<std::size_t>(channel)].data()
                                              : silence.data();
}

void DelayedBypass::write(float* output, int channel) const noexcept {
    if (output != nullptr)
        std::memcpy(output, delayed(channel), static_cast<std::size_t>(blockLength) * sizeof(float));
}

void DelayedBypass::crossfade(float* const* outputs, int numOutputs) noexcept {
    if (mix == 0.0f && target == 0.0f)
        return;
    // Every channel follows the same ramp from the block's start.
    const auto advance = [this](float gain) noexcept {
        return gain < target ? std::min(gain + step, target) : std::max(gain - step, target);
    };
    float gain = mix;
    for (int o = 0; o < numOutputs; ++o) {
        float* out = outputs[o];
        if (out == nullptr)
            continue;
        const float* in = delayed(o);
        gain = mix;
        for (int i = 0; i < blockLength; ++i) {
            gain = advance(gain);
            out[i] = (1.0f - gain) * out[i] + gain * in[i];
        }
    }
    gain = mix;
    for (int i = 0; i < blockLength; ++i)
        gain = advance(gain);
    mix = gain;
}

} // namespace halvo::tarrow
