#include "reverb/ResampleImpulse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvo::tarrow::audioprocessor {

halvo::dsp::SampleVector resampleImpulse(std::span<const float> impulse, double targetRate) {
    ResamplerTableCache cache;
    return resampleImpulse(impulse, targetRate, cache);
}

halvo::dsp::SampleVector resampleImpulse(std::span<const float> impulse, double targetRate,
                                         ResamplerTableCache& cache, const std::atomic<bool>* cancelled) {
    constexpr double intLimit = 2147483648.0;
    if (!(targetRate >= 1.0 && targetRate < intLimit))
        throw std::invalid_argument("Sample rate out of range for the impulse resampler");
    if (impulse.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("Impulse too long for the impulse resampler");

    const int outRate = static_cast<int>(targetRate);
    const int inRate = cSRC::inputRate;
    const int inputCount = static_cast<int>(impulse.size());
    double delay = 0.0;
    if (outRate > inRate)
        delay = static_cast<float>(outRate * 64.0 / inRate * 0.5 - 1.0);
    else if (outRate < inRate)
        delay = 32.0;

    const double length = targetRate / 44100.0 * inputCount + delay;
    if (!(length < intLimit))
        throw std::length_error("Impulse too long for the impulse resampler");
    halvo::dsp::SampleVector output(static_cast<std::size_t>(static_cast<int>(length)), 0.0f);
    const int outputCount = static_cast<int>(output.size());

    if (outRate == inRate) {
        std::copy_n(impulse.begin(), std::min(inputCount, outputCount), output.begin());
        return output;
    }
    const auto table = cache.get(outRate, cancelled);
    if (!table)
        return {};
    // The table's own rate: the nearest one with a bounded table for a rate that reduces badly.
    cSRC converter(table->outRate, table);
    // In pieces of the input, so that a cancelled build stops within one piece; the converter
    // keeps its state between calls, and the output is the same as from one call.
    constexpr int kPiece = 4096;
    for (int consumed = 0, produced = 0; consumed < inputCount;) {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
            return {};
        const int piece = std::min(kPiece, inputCount - consumed);
        const int ranOut = outRate > inRate
                               ? converter.processUp(impulse.data() + consumed, output.data() + produced,
                                                     piece, outputCount - produced)
                               : converter.processDown(impulse.data() + consumed, output.data() + produced,
                                                       piece, outputCount - produced);
        consumed += static_cast<int>(converter.getInputConsumed());
        produced += static_cast<int>(converter.getOutputProduced());
        if (ranOut == 0)
            break; // the output is full
    }
    // The impulse keeps the recording's own timing, so that its first sound comes as early at
    // every rate as at 44.1 kHz: the outputs that stand for times before the impulse's start, the
    // converter's delay and the kernel's ringing ahead of the first sound, are dropped.
    const auto lead = static_cast<std::ptrdiff_t>(std::min(cSRC::leadingOutputs(*table), outputCount));
    std::copy(output.begin() + lead, output.end(), output.begin());
    std::fill(output.end() - lead, output.end(), 0.0f);
    return output;
}

} // namespace halvo::tarrow::audioprocessor
