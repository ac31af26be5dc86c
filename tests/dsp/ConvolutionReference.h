#pragma once
// Reference for the convolution tests: the linear convolution of every output, summed over the
// inputs, computed in double precision through a radix-2 FFT of the full result length (zero
// padded, so there is no wrap-around). Twiddle factors come straight from cos and sin of each
// angle, so the reference is accurate to about 1e-15 of its peak, far below the 1e-5 the tests
// allow the single-precision engine. Also the test signals: white noise and decaying noise
// impulses shaped like a hall's response.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace halvo::test {

using Signal = std::vector<float>;
// [input][output]
using ImpulseSet = std::vector<std::vector<Signal>>;

inline Signal whiteNoise(std::size_t length, unsigned seed, float amplitude = 1.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    Signal signal(length);
    for (float& sample : signal)
        sample = distribution(random);
    return signal;
}

// Noise under an exponential decay that falls by 60 dB over the whole length, with a strong first
// sample, as a recorded room would give.
inline bool allZero(const std::vector<Signal>& signals) {
    for (const Signal& signal : signals)
        for (float sample : signal)
            if (sample != 0.0f)
                return false;
    return true;
}

inline Signal decayingImpulse(std::size_t length, unsigned seed) {
    Signal impulse = whiteNoise(length, seed, 0.5f);
    const double decayPerSample = length > 1 ? std::log(1000.0) / static_cast<double>(length) : 0.0;
    for (std::size_t i = 0; i < length; ++i)
        impulse[i] = static_cast<float>(impulse[i] * std::exp(-decayPerSample * static_cast<double>(i)));
    if (length > 0)
        impulse[0] = 0.9f;
    return impulse;
}

inline ImpulseSet makeImpulses(int numInputs, int numOutputs, std::size_t length, unsigned seed) {
    ImpulseSet impulses(static_cast<std::size_t>(numInputs));
    for (int i = 0; i < numInputs; ++i)
        for (int o = 0; o < numOutputs; ++o)
            impulses[static_cast<std::size_t>(i)].push_back(
                decayingImpulse(length, seed + static_cast<unsigned>(i * 64 + o)));
    return impulses;
}

class ReferenceFFT {
  public:
    explicit ReferenceFFT(std::size_t size) : n(size), twiddles(size / 2) {
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            twiddles[k] = {std::cos(angle), std::sin(angle)};
        }
    }

    // In place; inverse is unnormalised.
    void transform(std::vector<std::complex<double>>& data, bool inverse) const {
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(data[i], data[j]);
        }
        for (std::size_t length = 2; length <= n; length <<= 1) {
            const std::size_t stride = n / length;
            for (std::size_t begin = 0; begin < n; begin += length) {
                for (std::size_t k = 0; k < length / 2; ++k) {
                    std::complex<double> w = twiddles[k * stride];
                    if (inverse)
                        w = std::conj(w);
                    const std::complex<double> a = data[begin + k];
                    const std::complex<double> b = data[begin + k + length / 2] * w;
                    data[begin + k] = a + b;
                    data[begin + k + length / 2] = a - b;
                }
            }
        }
    }

  private:
    std::size_t n;
    std::vector<std::complex<double>> twiddles;
};

// outputs[o][t] = sum over i of (inputs[i] * impulses[i][o])[t], for t below outputLength.
// Two real sequences share one complex transform (one in the real, one in the imaginary part).
inline std::vector<std::vector<double>> referenceConvolution(const std::vector<Signal>& inputs,
                                                             const ImpulseSet& impulses,
                                                             std::size_t outputLength) {
    const std::size_t numInputs = inputs.size();
    const std::size_t numOutputs = impulses.empty() ? 0 : impulses[0].size();
    const std::size_t impulseLength = numOutputs == 0 ? 0 : impulses[0][0].size();
    std::size_t inputLength = 0;
    for (const Signal& input : inputs)
        inputLength = std::max(inputLength, input.size());
    std::size_t size = 2;
    while (size < inputLength + impulseLength)
        size <<= 1;
    const ReferenceFFT fft(size);

    using Spectrum = std::vector<std::complex<double>>;
    auto spectraOf = [&](const Signal* first, const Signal* second) {
        Spectrum z(size);
        for (std::size_t t = 0; t < first->size(); ++t)
            z[t].real(first->at(t));
        if (second != nullptr)
            for (std::size_t t = 0; t < second->size(); ++t)
                z[t].imag(second->at(t));
        fft.transform(z, false);
        Spectrum a(size), b(size);
        for (std::size_t k = 0; k < size; ++k) {
            const std::complex<double> mirrored = std::conj(z[(size - k) % size]);
            a[k] = (z[k] + mirrored) * 0.5;
            b[k] = (z[k] - mirrored) * std::complex<double>(0.0, -0.5);
        }
        return std::pair<Spectrum, Spectrum>(std::move(a), std::move(b));
    };

    std::vector<Spectrum> inputSpectra;
    for (std::size_t i = 0; i < numInputs; i += 2) {
        auto [a, b] = spectraOf(&inputs[i], i + 1 < numInputs ? &inputs[i + 1] : nullptr);
        inputSpectra.push_back(std::move(a));
        if (i + 1 < numInputs)
            inputSpectra.push_back(std::move(b));
    }

    std::vector<Spectrum> outputSpectra(numOutputs, Spectrum(size));
    std::vector<const Signal*> pairs;
    std::vector<std::pair<std::size_t, std::size_t>> pairIndex;
    for (std::size_t i = 0; i < numInputs; ++i)
        for (std::size_t o = 0; o < numOutputs; ++o) {
            pairs.push_back(&impulses[i][o]);
            pairIndex.emplace_back(i, o);
        }
    auto accumulate = [&](std::size_t pair, const Spectrum& impulse) {
        const auto [i, o] = pairIndex[pair];
        for (std::size_t k = 0; k < size; ++k)
            outputSpectra[o][k] += inputSpectra[i][k] * impulse[k];
    };
    for (std::size_t p = 0; p < pairs.size(); p += 2) {
        auto [a, b] = spectraOf(pairs[p], p + 1 < pairs.size() ? pairs[p + 1] : nullptr);
        accumulate(p, a);
        if (p + 1 < pairs.size())
            accumulate(p + 1, b);
    }

    std::vector<std::vector<double>> outputs(numOutputs, std::vector<double>(outputLength, 0.0));
    const std::size_t usable = std::min(outputLength, size);
    for (std::size_t o = 0; o < numOutputs; o += 2) {
        // Both results are real, so one inverse carries two outputs.
        Spectrum z = outputSpectra[o];
        if (o + 1 < numOutputs)
            for (std::size_t k = 0; k < size; ++k)
                z[k] += std::complex<double>(0.0, 1.0) * outputSpectra[o + 1][k];
        fft.transform(z, true);
        for (std::size_t t = 0; t < usable; ++t) {
            outputs[o][t] = z[t].real() / static_cast<double>(size);
            if (o + 1 < numOutputs)
                outputs[o + 1][t] = z[t].imag() / static_cast<double>(size);
        }
    }
    return outputs;
}

// Largest deviation of `actual` from `expected` delayed by `delay` samples (zeros before it), and
// the peak of `expected`, over every channel.
struct Deviation {
    double maxError = 0.0;
    double peak = 0.0;
};

inline Deviation compareDelayed(const std::vector<std::vector<double>>& expected,
                                const std::vector<Signal>& actual, std::size_t delay) {
    Deviation result;
    for (std::size_t o = 0; o < expected.size(); ++o) {
        for (double value : expected[o])
            result.peak = std::max(result.peak, std::fabs(value));
        for (std::size_t t = 0; t < actual[o].size(); ++t) {
            const double wanted = t >= delay && t - delay < expected[o].size() ? expected[o][t - delay] : 0.0;
            result.maxError =
                std::max(result.maxError, std::fabs(static_cast<double>(actual[o][t]) - wanted));
        }
    }
    return result;
}

} // namespace halvo::test
