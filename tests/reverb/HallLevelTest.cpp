// The hall as a user hears it at the plug-in's defaults (Dry/Wet 100 %, Reverb Time 1.8 s): its
// response decays with a T30 of 1.8 s within 0.1 s, and zero-mean material comes out between
// -6 and 0 dB of the input, both for a source centred on the two inputs (white noise through the
// measured response: its energy) and for independent noise on each input (the settled output's
// RMS against the input's), at the usual host rates. Above 44.1 kHz white noise puts a share of its
// power above anything the recordings hold, and the range moves down by that share. In the audible
// band the level does not depend on the rate: the octave bands of the response from 63 Hz to 8 kHz
// lie within 0.5 dB of their levels at 48 kHz, the 8 kHz band at 22.05 kHz too (measured up to the
// rate's Nyquist frequency, the top of what it carries) at the first and the last position, and the
// response's first sound arrives within 0.05 ms of when it does at 44.1 kHz, where the recordings
// play unconverted.

#include "PluginTestSupport.h"

#include "reverb/HallReverbTime.h"
#include "tools/render/RenderSummary.h"

#include "support/Signals.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace halvo::test {
namespace hall_level_test {
namespace {

constexpr std::size_t kLatency = 64;
using tarrow::kHallReverbTime;
constexpr double kReverbTimeTolerance = 0.1;
constexpr double kLowestLevelDb = -6.0;
constexpr double kHighestLevelDb = 0.0;
// Longer than the hall's responses (2.5 s), so that the noise meets a silent engine.
constexpr double kResponseSeconds = 3.0;
// The noise's output has settled once the response's main energy has passed.
constexpr double kNoiseSeconds = 2.0;
constexpr double kSettledSeconds = 1.0;
constexpr double kRecordingRate = 44100.0;
// Octave bands centred on 1 kHz x 2^k.
constexpr int kLowestBand = -4; // 63 Hz
constexpr int kHighestBand = 3; // 8 kHz
constexpr double kBandToleranceDb = 0.5;
constexpr double kBandReferenceRate = 48000.0;
// The response's first sound comes when it does in the recordings, as at their own rate.
constexpr double kArrivalReferenceRate = kRecordingRate;
constexpr double kArrivalToleranceMs = 0.05;
// The direct sound lies in the response's first millisecond.
constexpr double kDirectSoundSeconds = 0.001;
constexpr int kLastPosition = 36;

// The share of white noise's power at rate below the recordings' Nyquist frequency, in dB.
double recordedBandShareDb(double rate) {
    return 10.0 * std::log10(std::min(1.0, kRecordingRate / rate));
}

// The plug-in's response at a listening position to a unit impulse on both inputs, from its
// latency on. The position comes in a state, as a host restores it.
Planar responseAt(double rate, double seconds, int position = 0) {
    const PluginPointer plugin = makePlugin();
    if (position != 0) {
        auto chunk = nlohmann::json::parse(stateOf(*plugin));
        chunk["data"]["custom"]["positionIndex"] = position;
        EXPECT_TRUE(loadState(*plugin, chunk.dump()));
    }
    startPlugin(*plugin, static_cast<float>(rate));
    const auto frames = static_cast<std::size_t>(seconds * rate) + kLatency;
    Planar impulse(2, std::vector<float>(frames, 0.0f));
    for (auto& channel : impulse)
        channel[0] = 1.0f;
    Planar response = processAll(*plugin, impulse);
    for (auto& channel : response)
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(kLatency));
    return response;
}

// Mean power of each octave band of the response (both channels), in dB; a band reaching past
// the rate's Nyquist frequency is measured up to there.
std::vector<double> octaveBandsDb(const Planar& response, double rate) {
    std::vector<double> power(kHighestBand - kLowestBand + 1, 0.0);
    for (const auto& channel : response) {
        const PowerSpectrum spectrum(channel, rate);
        for (int k = kLowestBand; k <= kHighestBand; ++k) {
            const double centre = 1000.0 * std::pow(2.0, k);
            power[static_cast<std::size_t>(k - kLowestBand)] +=
                spectrum.meanIn(centre / std::sqrt(2.0), centre * std::sqrt(2.0));
        }
    }
    std::vector<double> levels;
    for (const double p : power)
        levels.push_back(10.0 * std::log10(p / static_cast<double>(response.size())));
    return levels;
}

// The response smoothed by a Gaussian of kArrivalSmoothingMs, in continuous time: the same curve at
// every rate, whatever each rate can draw above the common band (the Gaussian's spectrum is 43 dB
// down at 10 kHz, the top of what 22.05 kHz carries). Samples before the response count as silent.
constexpr double kArrivalSmoothingMs = 0.05;

double smoothedAt(const std::vector<float>& channel, double rate, double ms) {
    const double sigma = kArrivalSmoothingMs * 1e-3 * rate; // in samples
    const double centre = ms * 1e-3 * rate;
    const auto first = static_cast<std::ptrdiff_t>(std::max(0.0, std::floor(centre - 6.0 * sigma)));
    const auto last = std::min(static_cast<std::ptrdiff_t>(channel.size()) - 1,
                               static_cast<std::ptrdiff_t>(std::ceil(centre + 6.0 * sigma)));
    double sum = 0.0;
    for (std::ptrdiff_t n = first; n <= last; ++n) {
        const double d = (static_cast<double>(n) - centre) / sigma;
        sum += static_cast<double>(channel[static_cast<std::size_t>(n)]) * std::exp(-0.5 * d * d);
    }
    return sum / (sigma * std::sqrt(2.0 * std::numbers::pi));
}

// When the response's first sound arrives, in ms after the input: the time its smoothed curve first
// reaches half its largest magnitude over the direct sound (from the curve's start, which the
// smoothing moves ahead of the response), linear between steps of 1 us, in the earlier channel.
double firstArrivalMs(const Planar& response, double rate) {
    constexpr double kCurveStartMs = -0.2;
    constexpr double kStepMs = 0.001;
    const auto steps = static_cast<int>((kDirectSoundSeconds * 1e3 - kCurveStartMs) / kStepMs);
    double arrival = INFINITY;
    for (const auto& channel : response) {
        std::vector<double> curve;
        for (int i = 0; i < steps; ++i)
            curve.push_back(std::fabs(smoothedAt(channel, rate, kCurveStartMs + i * kStepMs)));
        const double half = 0.5 * *std::max_element(curve.begin(), curve.end());
        const auto reached =
            std::find_if(curve.begin() + 1, curve.end(), [half](double v) { return v >= half; });
        if (reached == curve.end())
            continue;
        const double before = *(reached - 1);
        const double step =
            static_cast<double>(reached - curve.begin()) - 1.0 + (half - before) / (*reached - before);
        arrival = std::min(arrival, kCurveStartMs + step * kStepMs);
    }
    return arrival;
}

class HallLevelTest : public PluginFolderTest, public testing::WithParamInterface<float> {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_P(HallLevelTest, DefaultsGiveTheHallsDecayAtAnAudibleLevel) {
    const float rate = GetParam();
    const PluginPointer plugin = makePlugin();
    startPlugin(*plugin, rate);

    const auto responseFrames = static_cast<std::size_t>(kResponseSeconds * rate);
    Planar impulse(2, std::vector<float>(responseFrames, 0.0f));
    for (auto& channel : impulse)
        channel[0] = 1.0f;
    const Planar response = processAll(*plugin, impulse);
    std::vector<double> energy(responseFrames - kLatency, 0.0);
    double total = 0.0;
    for (const auto& channel : response)
        for (std::size_t i = kLatency; i < responseFrames; ++i) {
            energy[i - kLatency] += static_cast<double>(channel[i]) * channel[i];
            total += static_cast<double>(channel[i]) * channel[i];
        }
    const auto estimate = tools::RenderSummary::estimateReverbTime(energy, rate);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->fitRangeDb, 30);
    EXPECT_NEAR(estimate->seconds, kHallReverbTime, kReverbTimeTolerance);
    const double centredDb = 10.0 * std::log10(total / 2.0);
    const double shareDb = recordedBandShareDb(rate);
    EXPECT_GE(centredDb, kLowestLevelDb + shareDb);
    EXPECT_LE(centredDb, kHighestLevelDb + shareDb);

    const auto noiseFrames = static_cast<std::size_t>(kNoiseSeconds * rate);
    const Planar noise = randomChannels(2, noiseFrames, 17, 0.25f);
    const Planar output = processAll(*plugin, noise);
    const auto settled = static_cast<std::size_t>(kSettledSeconds * rate);
    double in = 0.0;
    double out = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = settled; i < noiseFrames; ++i) {
            in += static_cast<double>(noise[c][i - kLatency]) * noise[c][i - kLatency];
            out += static_cast<double>(output[c][i]) * output[c][i];
        }
    const double independentDb = 10.0 * std::log10(out / in);
    EXPECT_GE(independentDb, kLowestLevelDb + shareDb);
    EXPECT_LE(independentDb, kHighestLevelDb + shareDb);
    std::printf("[ hall ] %g Hz: T%d %.3f s, centred %.2f dB, independent %.2f dB\n",
                static_cast<double>(rate), estimate->fitRangeDb, estimate->seconds, centredDb, independentDb);
}

INSTANTIATE_TEST_SUITE_P(Rates, HallLevelTest, testing::Values(44100.0f, 48000.0f, 96000.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             return std::to_string(static_cast<int>(info.param));
                         });

class HallBandLevelTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

// Below, at and far above the recordings' rate (the top rate takes the longest to build) at the
// first position, and below it at the last one too. The response's first sound arrives at the same
// time at every rate: within kArrivalToleranceMs of the recordings' own timing, at 44.1 kHz where
// nothing is converted.
TEST_F(HallBandLevelTest, OctaveBandsKeepTheirLevelAtEveryRate) {
    constexpr double kSeconds = 1.0;
    const struct {
        int position;
        std::vector<double> rates;
    } cases[] = {{0, {22050.0, 44100.0, 96000.0, 192000.0}}, {kLastPosition, {22050.0}}};
    for (const auto& c : cases) {
        const Planar referenceResponse = responseAt(kBandReferenceRate, kSeconds, c.position);
        const std::vector<double> reference = octaveBandsDb(referenceResponse, kBandReferenceRate);
        std::vector<std::pair<double, double>> arrivals{
            {kBandReferenceRate, firstArrivalMs(referenceResponse, kBandReferenceRate)}};
        for (const double rate : c.rates) {
            const Planar response = responseAt(rate, kSeconds, c.position);
            arrivals.emplace_back(rate, firstArrivalMs(response, rate));
            const std::vector<double> levels = octaveBandsDb(response, rate);
            std::printf("[ bands ] position %d, %g Hz against %g Hz:", c.position, rate, kBandReferenceRate);
            for (std::size_t b = 0; b < levels.size(); ++b) {
                EXPECT_NEAR(levels[b], reference[b], kBandToleranceDb)
                    << "position " << c.position << ", " << rate << " Hz, band " << b;
                std::printf(" %+.2f", levels[b] - reference[b]);
            }
            std::printf(" dB\n");
        }
        // Where the bands are not measured at the recordings' rate, its first millisecond is enough.
        auto recorded = std::find_if(arrivals.begin(), arrivals.end(), [](const auto& arrival) {
            return arrival.first == kArrivalReferenceRate;
        });
        if (recorded == arrivals.end()) {
            const Planar response = responseAt(kArrivalReferenceRate, 2.0 * kDirectSoundSeconds, c.position);
            recorded = arrivals.emplace(arrivals.end(), kArrivalReferenceRate,
                                        firstArrivalMs(response, kArrivalReferenceRate));
        }
        std::printf("[ arrival ] position %d:", c.position);
        for (const auto& [rate, ms] : arrivals) {
            EXPECT_NEAR(ms, recorded->second, kArrivalToleranceMs)
                << "position " << c.position << ", " << rate << " Hz";
            std::printf(" %g Hz %.4f ms", rate, ms);
        }
        std::printf("\n");
    }
}

} // namespace
} // namespace hall_level_test
} // namespace halvo::test
