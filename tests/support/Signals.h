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

// channels x length samples uniform in [-amplitude, amplitude), drawn channel after channel from
// random, so that successive calls continue one sequence.
inline std::vector<std::vector<float>> randomChannels(std::size_t channels, std::size_t length,
                                                      std::mt19937& random, float amplitude = 1.0f) {
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<std::vector<float>> signal(channels, std::vector<float>(length));
    for (auto& channel : signal)
        for (float& sample : channel)
            sample = distribution(random);
    return signal;
}

// The same from a sequence of its own: the same for the same seed.
inline std::vector<std::vector<float>> randomChannels(std::size_t channels, std::size_t length, unsigned seed,
                                                      float amplitude = 1.0f) {
    std::mt19937 random(seed);
    return randomChannels(channels, length, random, amplitude);
}

} // namespace halvo::test
