#include "tools/render/ExampleSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace halvo::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pluck {
    double startSeconds;
    double frequency;
    double pan; // 0 left, 1 right
};

// A4 major arpeggio, left to right, half a second apart.
constexpr Pluck kPlucks[] = {
    {1.0, 220.0, 0.2},
    {1.5, 277.18, 0.4},
    {2.0, 329.63, 0.6},
    {2.5, 440.0, 0.8},
};
constexpr double kPluckSeconds = 1.0;
constexpr float kPluckLevel = 0.35f;
// Karplus-Strong loss per period: the string rings for a little under a second.
constexpr double kStringDamping = 0.996;

// xorshift32: the standard library's distributions differ between implementations.
float noise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
}

} // namespace

ExampleSignal::ExampleSignal(double sampleRate) : rate(sampleRate) {
    if (!(sampleRate >= 8000.0 && sampleRate <= 384000.0))
        throw std::invalid_argument("the example needs a sample rate from 8000 to 384000 Hz");
    const auto length = static_cast<std::size_t>(std::lround(kSeconds * rate));
    samples.assign(kChannels, std::vector<float>(length, 0.0f));

    const auto click = static_cast<std::size_t>(std::lround(kClickSeconds * rate));
    for (auto& channel : samples)
        channel[click] = kClickLevel;

    unsigned seed = 0x1234567u;
    for (const Pluck& pluck : kPlucks)
        addPluck(pluck.startSeconds, pluck.frequency, pluck.pan, seed++);
}

std::vector<const float*> ExampleSignal::channelPointers() const {
    std::vector<const float*> pointers;
    for (const auto& channel : samples)
        pointers.push_back(channel.data());
    return pointers;
}

void ExampleSignal::addPluck(double startSeconds, double frequency, double pan, unsigned seed) {
    // A delay line of one period filled with noise, averaged and damped on every pass.
    const auto period = static_cast<std::size_t>(std::max(2.0, std::round(rate / frequency)));
    std::vector<float> line(period);
    std::uint32_t state = seed;
    for (float& sample : line)
        sample = noise(state);

    const auto start = static_cast<std::size_t>(std::lround(startSeconds * rate));
    const auto length = static_cast<std::size_t>(std::lround(kPluckSeconds * rate));
    const float left = kPluckLevel * static_cast<float>(std::cos(pan * kPi * 0.5));
    const float right = kPluckLevel * static_cast<float>(std::sin(pan * kPi * 0.5));
    // A short fade at the end keeps the cut inaudible.
    const std::size_t fade = length / 10;
    std::size_t position = 0;
    for (std::size_t i = 0; i < length && start + i < samples[0].size(); ++i) {
        const std::size_t next = (position + 1) % period;
        const float out = line[position];
        line[position] = static_cast<float>(kStringDamping * 0.5 * (line[position] + line[next]));
        position = next;
        const float envelope =
            i + fade >= length ? static_cast<float>(length - i) / static_cast<float>(fade) : 1.0f;
        samples[0][start + i] += out * left * envelope;
        samples[1][start + i] += out * right * envelope;
    }
}

} // namespace halvo::tools
