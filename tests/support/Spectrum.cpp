#include "Spectrum.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>

namespace halvo::test {

namespace {

// In-place radix-2 transform (decimation in time); size a power of two.
void transform(std::vector<std::complex<double>>& data) {
    const std::size_t size = data.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const std::size_t half = length / 2;
        std::vector<std::complex<double>> twiddles(half);
        for (std::size_t k = 0; k < half; ++k)
            twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) /
                                              static_cast<double>(length));
        for (std::size_t start = 0; start < size; start += length)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = data[start + k + half] * twiddles[k];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
    }
}

} // namespace

std::vector<double> powerAt(std::span<const float> signal, double sampleRate,
                            std::span<const double> frequencies) {
    std::vector<std::complex<double>> sums(frequencies.size());
    std::vector<std::complex<double>> phasors(frequencies.size(), 1.0);
    std::vector<std::complex<double>> steps;
    for (const double frequency : frequencies)
        steps.push_back(std::polar(1.0, -2.0 * std::numbers::pi * frequency / sampleRate));
    for (const float sample : signal)
        for (std::size_t k = 0; k < sums.size(); ++k) {
            sums[k] += static_cast<double>(sample) * phasors[k];
            phasors[k] *= steps[k];
        }
    std::vector<double> power;
    for (const auto& sum : sums)
        power.push_back(std::norm(sum));
    return power;
}

PowerSpectrum::PowerSpectrum(std::span<const float> signal, double sampleRate) {
    std::size_t size = 2;
    while (size < signal.size())
        size <<= 1;
    std::vector<std::complex<double>> data(size);
    for (std::size_t i = 0; i < signal.size(); ++i)
        data[i] = signal[i];
    transform(data);
    for (std::size_t k = 0; k <= size / 2; ++k)
        power.push_back(std::norm(data[k]));
    binWidth = sampleRate / static_cast<double>(size);
}

double PowerSpectrum::meanIn(double low, double high) const {
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double frequency = static_cast<double>(k) * binWidth;
        if (frequency >= low && frequency < high) {
            sum += power[k];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double hannBandPower(std::span<const float> signal, std::size_t centre, std::size_t length, double sampleRate,
                     double low, double high) {
    const std::size_t from = centre >= length / 2 ? centre - length / 2 : 0;
    std::vector<float> windowed(length, 0.0f);
    for (std::size_t i = 0; i < length && from + i < signal.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                                  static_cast<double>(length));
        windowed[i] = static_cast<float>(hann * static_cast<double>(signal[from + i]));
    }
    return PowerSpectrum(windowed, sampleRate).meanIn(low, high);
}

std::vector<double> octaveBandLevelsDb(std::span<const float> signal, double sampleRate, int lowest,
                                       int highest) {
    const PowerSpectrum spectrum(signal, sampleRate);
    std::vector<double> levels;
    for (int k = lowest; k <= highest; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k);
        levels.push_back(
            10.0 * std::log10(spectrum.meanIn(centre / std::numbers::sqrt2, centre * std::numbers::sqrt2)));
    }
    return levels;
}

} // namespace halvo::test
