#include "reverb/ResamplerPrototype.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace halvo::tarrow::audioprocessor {

namespace {

// Kaiser window: beta 18.68 over a half-length of 32.56 zero crossings, so that it is still a
// little above zero at the table's ends, where the sinc itself falls linearly into its last zero.
constexpr double kaiserBeta = 18.68;
constexpr double kaiserHalfLength = 32.56;
constexpr int phases = resamplerPointsPerSample;
constexpr int tapsPerPhase = resamplerPrototypeLength / phases;


std::vector<float> makePrototype() {
    const double windowNorm = besselI0(kaiserBeta);
    std::vector<double> h(resamplerPrototypeLength);
    for (int i = 0; i < resamplerPrototypeLength; ++i) {
        const int k = i - resamplerPrototypeCentre;
        if (k % resamplerPointsPerSample == 0) {
            h[i] = k == 0 ? 1.0 : 0.0; // the crossings are exact zeros
            continue;
        }
        const double x = static_cast<double>(k) / resamplerPointsPerSample;
        const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = x / kaiserHalfLength;
        h[i] = sinc * besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / windowNorm;
    }

    // Every phase sums to 1, so a constant passes at unity gain at every fractional position.
    for (int p = 0; p < phases; ++p) {
        double sum = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
            sum += h[p + phases * j];
        for (int j = 0; j < tapsPerPhase; ++j)
            h[p + phases * j] /= sum;
    }

    std::vector<float> table(resamplerPrototypeLength);
    for (int i = 0; i < resamplerPrototypeLength; ++i)
        table[i] = static_cast<float>(h[i]);

    // Rounding to float leaves each phase's sum up to a few 1e-8 off 1. Move the remainder into
    // one small tap (fine steps there), the same in mirrored phases so the table stays symmetric.
    constexpr int correctedTap = 20;
    for (int p = 1; p <= phases / 2; ++p) {
        double sum = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
            sum += table[p + phases * j];
        const int index = p + phases * correctedTap;
        const int mirror = resamplerPrototypeLength - index;
        const bool selfMirrored = p == phases / 2;
        const double share = selfMirrored ? (1.0 - sum) / 2.0 : 1.0 - sum;
        const auto corrected = static_cast<float>(static_cast<double>(table[index]) + share);
        table[index] = corrected;
        table[mirror] = corrected;
    }
    return table;
}

} // namespace

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < 1e-18 * sum)
            break;
    }
    return sum;
}

std::span<const float> resamplerPrototype() {
    // Static storage that is never destroyed: impulse loaders may still resample while the process
    // exits with a plug-in alive.
    static constinit std::array<float, resamplerPrototypeLength> table{};
    static constinit std::once_flag made;
    std::call_once(made, [] {
        const std::vector<float> computed = makePrototype();
        std::copy_n(computed.begin(), table.size(), table.begin());
    });
    return table;
}

} // namespace halvo::tarrow::audioprocessor
