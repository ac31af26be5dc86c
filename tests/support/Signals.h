#pragma once
// Test signals shared by the DSP tests.

#include <cstddef>
#include <random>
#include <vector>

namespace halvo::test {

// n samples uniform in [-amplitude, amplitude), the same for the same seed.
inline std::vector<float> randomSignal(int n, unsigned seed, float amplitude = 1.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> signal(static_cast<std::size_t>(n));
    for (float& sample : signal)
        sample = distribution(random);
    return signal;
}

} // namespace halvo::test
