#include "reverb/DelayedInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvo::tarrow {

namespace {

int heldLatency(int latency) noexcept {
    return std::clamp(latency, 0, DelayedInput::kMaxLatency);
}

} // namespace

void DelayedInput::keepTail(const float* input, int n, int latency, const Line& last,
                            Line& next) const noexcept {
    // The tail of the history followed by the block, of which the last latency samples stay.
    const int fromHistory = std::max(latency - n, 0);
    std::copy_n(last.begin() + (latency - fromHistory), fromHistory, next.begin());
    const int fromInput = latency - fromHistory;
    if (input != nullptr)
        std::copy_n(input + (n - fromInput), fromInput, next.begin() + fromHistory);
    else
        std::fill_n(next.begin() + fromHistory, fromInput, 0.0f);
}

void DelayedInput::takeClear() noexcept {
    if (clearPending.exchange(false, std::memory_order_acquire))
        for (Line& line : history)
            line.fill(0.0f);
}

void DelayedInput::limit(float* samples, int numSamples) const noexcept {
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite(samples[i]) ? std::clamp(samples[i], -outputLimit, outputLimit) : 0.0f;
}

void DelayedInput::delay(const float* const* inputs, int channels, int numSamples, int latency,
                         float* const* delayed) noexcept {
    takeClear();
    const int n = std::max(numSamples, 0);
    const int held = heldLatency(latency);
    const int count = std::clamp(channels, 0, kMaxChannels);
    for (int c = 0; c < count; ++c) {
        Line& line = history[static_cast<std::size_t>(c)];
        const float* in = inputs != nullptr ? inputs[c] : nullptr;
        float* out = delayed[c];
        std::copy_n(line.begin(), std::min(held, n), out);
        if (n > held) {
            if (in != nullptr)
                std::memcpy(out + held, in, static_cast<std::size_t>(n - held) * sizeof(float));
            else
                std::fill_n(out + held, n - held, 0.0f);
        }
        Line next;
        keepTail(in, n, held, line, next);
        std::copy_n(next.begin(), held, line.begin());
    }
}

void DelayedInput::play(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                        int numSamples, int latency) noexcept {
    takeClear();
    const int n = std::max(numSamples, 0);
    const int held = heldLatency(latency);
    const int channels = std::clamp(inputCount, 0, kMaxChannels);
    // Taken before any output is written: the outputs may be the inputs.
    std::array<Line, kMaxChannels> next;
    for (int c = 0; c < channels; ++c)
        keepTail(inputs != nullptr ? inputs[c] : nullptr, n, held, history[static_cast<std::size_t>(c)],
                 next[static_cast<std::size_t>(c)]);

    // From the last output down: a single input feeds two outputs and must be read whole by the
    // second before the first, which may be that input, is written.
    const auto bytes = static_cast<std::size_t>(std::max(n - held, 0)) * sizeof(float);
    for (int k = std::max(outputCount, 0) - 1; outputs != nullptr && k >= 0; --k) {
        float* out = outputs[k];
        if (out == nullptr)
            continue;
        const int source = channels == 1 ? (k < 2 ? 0 : -1) : (k < channels ? k : -1);
        if (source < 0) {
            std::fill_n(out, n, 0.0f);
            continue;
        }
        const float* in = inputs != nullptr ? inputs[source] : nullptr;
        if (n > held) {
            if (in != nullptr)
                std::memmove(out + held, in, bytes);
            else
                std::fill_n(out + held, n - held, 0.0f);
        }
        std::copy_n(history[static_cast<std::size_t>(source)].begin(), std::min(held, n), out);
        limit(out, n);
    }
    for (int c = 0; c < channels; ++c)
        std::copy_n(next[static_cast<std::size_t>(c)].begin(), held,
                    history[static_cast<std::size_t>(c)].begin());
}

} // namespace halvo::tarrow
