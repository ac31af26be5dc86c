// The first sound after silence is heard at its level: when nothing has been played, the engine's
// gains stand at their targets, so an impulse, a click or a tone that starts from zero passes the
// dry path unchanged from its first sample, at the usual host rates. Only a block that starts in
// the middle of a sustained signal is ramped in, so that it does not click.
// Dry only (Dry/Wet 0): the output is the input delayed by the latency; levels within 0.1 dB.
// The first sound is the same whatever blocks the host hands over, down to a sample each.

#include "PluginTestSupport.h"

#include "reverb/PluginParameters.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace halvo::test {
namespace first_sound_test {
namespace {

using tarrow::PluginParameters;

constexpr std::size_t kLatency = 64;
constexpr double kToleranceDb = 0.1;
constexpr double kPi = 3.141592653589793;

double levelDb(double ratio) {
    return 20.0 * std::log10(ratio);
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

class FirstSoundTest : public PluginFolderTest, public testing::WithParamInterface<float> {
  protected:
    void SetUp() override { installPreset(); }

    // A fresh plug-in, dry only, started offline as a render starts it.
    Planar renderDry(const Planar& input) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.0f);
        startPlugin(*plugin, GetParam());
        return processAll(*plugin, input);
    }

    std::size_t frames(double seconds) const { return static_cast<std::size_t>(seconds * GetParam()); }
};

// A unit impulse on the very first sample, then a click of 1.0 after 0.3 s of silence and another
// after 0.5 s more, in one render (the engine has gone to sleep before each click).
TEST_P(FirstSoundTest, AnImpulseAfterSilenceKeepsItsLevel) {
    const std::size_t onsets[] = {0, frames(0.3), frames(0.3) + frames(0.5)};
    Planar input(2, std::vector<float>(onsets[2] + frames(0.05), 0.0f));
    for (auto& channel : input)
        for (const std::size_t onset : onsets)
            channel[onset] = 1.0f;
    const Planar output = renderDry(input);
    for (const std::size_t onset : onsets) {
        SCOPED_TRACE("impulse at frame " + std::to_string(onset));
        for (const auto& channel : output)
            EXPECT_NEAR(levelDb(std::fabs(channel[onset + kLatency])), 0.0, kToleranceDb);
    }
}

// A 440 Hz tone from frame 0 (its first sample is 0): every millisecond of the first 10 ms, and the
// first 5 ms as a whole, at the input's level.
TEST_P(FirstSoundTest, AToneFromTheFirstFrameKeepsItsLevel) {
    const std::size_t length = frames(0.1);
    Planar input(2, std::vector<float>(length));
    for (std::size_t i = 0; i < length; ++i)
        input[0][i] = input[1][i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * i / GetParam()));
    const Planar output = renderDry(input);
    const std::size_t millisecond = frames(0.001);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_NEAR(levelDb(rms(output[c], kLatency, 5 * millisecond) / rms(input[c], 0, 5 * millisecond)),
                    0.0, kToleranceDb);
        for (std::size_t ms = 0; ms < 10; ++ms)
            EXPECT_NEAR(levelDb(rms(output[c], kLatency + ms * millisecond, millisecond) /
                                rms(input[c], ms * millisecond, millisecond)),
                        0.0, kToleranceDb)
                << "millisecond " << ms;
    }
}

// A host that starts inside a loud tone: the first block is ramped in from silence, so the output
// does not jump to the tone's level at its first sample, and reaches it within the ramps.
TEST_P(FirstSoundTest, ASignalAlreadyUnderWayIsRampedIn) {
    const std::size_t length = frames(0.2);
    Planar input(2, std::vector<float>(length));
    for (std::size_t i = 0; i < length; ++i)
        input[0][i] = input[1][i] =
            static_cast<float>(0.5 * std::cos(2.0 * kPi * 110.0 * i / GetParam())); // starts at 0.5
    const Planar output = renderDry(input);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_LT(std::fabs(output[c][kLatency]), 0.05f);
        const std::size_t settled = frames(0.15);
        EXPECT_NEAR(
            levelDb(rms(output[c], kLatency + settled, frames(0.04)) / rms(input[c], settled, frames(0.04))),
            0.0, kToleranceDb);
    }
}

// A host that starts inside a signal that crosses zero (music, noise, a tone above 500 Hz: some
// samples of the first millisecond are quiet) is ramped in as well, and so is the next pass after
// the host's reset (an export after playback, a restart), which may start inside a note again.
// Dry only at 44.1 kHz: the first sample under 0.05, the first millisecond at least 30 dB under the
// input's, and the level from 150 ms on within 0.1 dB of the input's.
struct InsideASignalCase {
    const char* name;
    std::vector<float> (*make)(std::size_t length, double rate);
};

const InsideASignalCase kInsideASignalCases[] = {
    {"Tone1kHz",
     [](std::size_t length, double rate) {
         std::vector<float> x(length);
         for (std::size_t i = 0; i < length; ++i)
             x[i] = static_cast<float>(0.5 * std::cos(2.0 * kPi * 1000.0 * static_cast<double>(i) / rate));
         return x;
     }},
    {"Noise", [](std::size_t length, double) { return randomSignal(static_cast<int>(length), 9, 0.5f); }},
};

class FirstSoundInsideASignalTest : public PluginFolderTest,
                                    public testing::WithParamInterface<InsideASignalCase> {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_P(FirstSoundInsideASignalTest, APassThatStartsInsideASignalIsRampedIn) {
    constexpr float kRate = 44100.0f;
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    const std::vector<float> signal = GetParam().make(at(0.2), kRate);
    const std::size_t millisecond = at(0.001);
    // What the case is about: loud at once, but not every sample of the first millisecond.
    ASSERT_GE(std::fabs(signal[0]), 0.05f);
    ASSERT_TRUE(std::any_of(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(millisecond),
                            [](float x) { return std::fabs(x) < 0.01f; }));
    const Planar input(2, signal);

    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.0f);
    startPlugin(*plugin, kRate);
    for (const char* pass : {"first pass", "pass after a reset"}) {
        SCOPED_TRACE(pass);
        const Planar output = processAll(*plugin, input);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_LT(std::fabs(output[c][kLatency]), 0.05f);
            EXPECT_LT(levelDb(rms(output[c], kLatency, millisecond) / rms(input[c], 0, millisecond)), -30.0);
            EXPECT_NEAR(
                levelDb(rms(output[c], kLatency + at(0.15), at(0.04)) / rms(input[c], at(0.15), at(0.04))),
                0.0, kToleranceDb);
        }
        plugin->reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FirstSoundInsideASignalTest, testing::ValuesIn(kInsideASignalCases),
                         [](const testing::TestParamInfo<InsideASignalCase>& info) {
                             return std::string(info.param.name);
                         });

// An impulse on the left input and a 200 Hz burst (from phase 0) on the right after silence, at
// 44.1 kHz (the recordings' rate: nine chain builds that convert no impulses; the converted rates
// are the tests above): in blocks of 1 to 8 samples the output is the one of blocks of 512. The
// onset lies inside a block of 512, which wakes the engine after silence. Dry only and wet only, within
// 1e-6 of the peak (the preset's switched-off bands must pass the first block whole at every length).
struct BlockSizeCase {
    const char* name;
    float dryWet;
    double tolerance; // of the peak
};

class FirstSoundBlockSizeTest : public PluginFolderTest, public testing::WithParamInterface<BlockSizeCase> {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_P(FirstSoundBlockSizeTest, EveryBlockSizeHearsTheFirstSound) {
    constexpr float kRate = 44100.0f;
    constexpr std::size_t kOnset = 600;
    constexpr double kBurstHz = 200.0;
    constexpr double kBurstSeconds = 0.03;
    constexpr float kBurstLevel = 0.5f;
    const BlockSizeCase& item = GetParam();

    const std::size_t length = kOnset + static_cast<std::size_t>(0.06 * kRate);
    Planar input(2, std::vector<float>(length, 0.0f));
    input[0][kOnset] = 1.0f;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kBurstSeconds * kRate); ++i)
        input[1][kOnset + i] = kBurstLevel * static_cast<float>(std::sin(2.0 * kPi * kBurstHz * i / kRate));
    const auto render = [&](int blockSize) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, item.dryWet);
        startPlugin(*plugin, kRate, blockSize);
        return processAll(*plugin, input, blockSize);
    };
    const Planar reference = render(512);
    const float peak = peakOf(reference);
    for (int blockSize = 1; blockSize <= 8; ++blockSize) {
        const Planar output = render(blockSize);
        double worst = 0.0;
        for (std::size_t c = 0; c < output.size(); ++c)
            for (std::size_t i = 0; i < length; ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(output[c][i] - reference[c][i])));
        EXPECT_LE(worst, item.tolerance * peak) << "block size " << blockSize;
        // The click passes the dry path whole.
        if (item.dryWet == 0.0f) {
            EXPECT_EQ(output[0][kOnset + kLatency], 1.0f) << "block size " << blockSize;
        }
    }
}

// A sound after silence whose first sample falls on a block boundary, or 1 to 3 samples after one,
// plays in blocks of 64 and of 512 as in blocks of 1 sample, where no block can start inside a
// signal: nothing after silence is ramped in, whatever the host's block grid. A noise burst on the
// left input and a tone that starts at its crest on the right, at Dry/Wet 50 % so that both paths
// are heard, at 44.1 kHz; within 1e-6 of the peak. Blocks of 1 see no grid, so the reference for
// a later onset is the render of the first one, later.
class FirstSoundOnTheBlockGridTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(FirstSoundOnTheBlockGridTest, ASoundOnABlockBoundaryIsNotRampedIn) {
    constexpr float kRate = 44100.0f;
    constexpr std::size_t kOnset = 512; // a boundary of blocks of 64 and of 512
    constexpr std::size_t kLongestShift = 3;
    constexpr double kToneHz = 330.0;
    constexpr double kTolerance = 1e-6;
    const auto sound = static_cast<std::size_t>(0.1 * kRate);

    const auto inputFrom = [&](std::size_t onset) {
        Planar input(2, std::vector<float>(kOnset + kLongestShift + sound, 0.0f));
        const std::vector<float> noise = randomSignal(static_cast<int>(sound), 5, 0.3f);
        for (std::size_t i = 0; i < sound; ++i) {
            input[0][onset + i] = noise[i];
            input[1][onset + i] = static_cast<float>(0.5 * std::cos(2.0 * kPi * kToneHz * i / kRate));
        }
        return input;
    };
    const auto render = [&](const Planar& input, int blockSize) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
        startPlugin(*plugin, kRate, blockSize);
        return processAll(*plugin, input, blockSize);
    };

    const Planar reference = render(inputFrom(kOnset), 1);
    const float peak = peakOf(reference);
    ASSERT_GT(peak, 0.1f);
    for (std::size_t shift = 0; shift <= kLongestShift; ++shift) {
        const Planar input = inputFrom(kOnset + shift);
        for (const int blockSize : {64, 512}) {
            const Planar output = render(input, blockSize);
            double worst = 0.0;
            std::size_t worstAt = 0;
            for (std::size_t c = 0; c < output.size(); ++c)
                for (std::size_t i = 0; i + shift < output[c].size(); ++i) {
                    const double error = std::fabs(output[c][i + shift] - reference[c][i]);
                    if (error > worst) {
                        worst = error;
                        worstAt = i;
                    }
                }
            EXPECT_LE(worst, kTolerance * peak)
                << "onset " << shift << " samples after a boundary, block size " << blockSize << ", worst at "
                << worstAt;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FirstSoundBlockSizeTest,
                         testing::Values(BlockSizeCase{"Dry", 0.0f, 1e-6}, BlockSizeCase{"Wet", 1.0f, 1e-6}),
                         [](const testing::TestParamInfo<BlockSizeCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Rates, FirstSoundTest, testing::Values(44100.0f, 48000.0f, 96000.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             return std::to_string(static_cast<int>(info.param));
                         });

} // namespace
} // namespace first_sound_test
} // namespace halvo::test
