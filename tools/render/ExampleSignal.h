#pragma once
// The signal the render host makes for its own example: a click, then four plucked strings spread
// across the stereo field, then a little silence. Deterministic: the same sample rate always
// gives the same samples, on any machine (its noise comes from a fixed integer generator).

#include <cstddef>
#include <vector>

namespace halvo::tools {

class ExampleSignal {
  public:
    static constexpr int kChannels = 2;
    static constexpr double kSeconds = 3.5;
    static constexpr double kClickSeconds = 0.25;
    static constexpr float kClickLevel = 0.5f;

    explicit ExampleSignal(double sampleRate);

    double sampleRate() const { return rate; }
    std::size_t frames() const { return samples.empty() ? 0 : samples.front().size(); }
    const std::vector<std::vector<float>>& channels() const { return samples; }
    // One pointer per channel, for the writers.
    std::vector<const float*> channelPointers() const;

  private:
    void addPluck(double startSeconds, double frequency, double pan, unsigned seed);

    double rate;
    std::vector<std::vector<float>> samples;
};

} // namespace halvo::tools
