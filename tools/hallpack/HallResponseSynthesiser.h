#pragma once
// Synthesises one microphone's impulse response in the hall model as a microphone in a hall
// records it: silence until the direct sound arrives (distance / 343 m/s), the direct sound, early
// reflections from image sources up to the second order, then a dense exponentially decaying tail
// with a reverb time of 1.8 s in the middle band that darkens as it decays (the highs die faster
// than the lows). Like a real capture it carries no DC: the direct sound and the reflections are
// wavelets whose undershoot cancels their area (the direct sound's also what the pack's reader
// takes away when it fades a response in at its onset), the low band starts at 20 Hz, and the
// whole response passes the capsule's AC coupling (a second-order high-pass at 10 Hz), so the sum
// of a response, as stored and as the reader hands it on, stays below a hundredth of its L2 norm.
// Deterministic: the same seed, position, angle and microphone give the same samples.

#include "reverb/HallReverbTime.h"

#include <cstdint>
#include <vector>

namespace halvo::tools {

struct HallResponseSettings {
    int sampleRate = 44100;
    double seconds = 2.5;
    double reverbTime = tarrow::kHallReverbTime; // the middle band's; the lows ring longer, the highs shorter
};

class HallResponseSynthesiser {
  public:
    explicit HallResponseSynthesiser(std::uint64_t seed, HallResponseSettings settings = {});

    // Samples in [-1, 1); exactly zero before the direct sound's sample.
    std::vector<float> synthesise(int position, int angle, int microphone) const;

    // The sample at which the direct sound arrives.
    int directSample(int position, int angle, int microphone) const;

    // To whole numbers of the given bit depth (rounded, clamped to the range).
    static std::vector<std::int32_t> quantise(const std::vector<float>& samples, int bitsPerSample);

    const HallResponseSettings& getSettings() const { return settings; }

  private:
    std::uint64_t seed;
    HallResponseSettings settings;
};

} // namespace halvo::tools
