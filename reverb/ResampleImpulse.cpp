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
                                         ResamplerTableCache& cache) {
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
    cSRC converter(outRate, cache.get(outRate));
    if (outRate > inRate)
        converter.processUp(impulse.data(), output.data(), inputCount, outputCount);
    else
        converter.processDown(impulse.data(), output.data(), inputCount, outputCount);
    return output;
}

} // namespace halvo::tarrow::audioprocessor
