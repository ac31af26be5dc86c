// A project or host preset that differs only in its listening position, loaded while noise plays:
// the reverb of one place is crossfaded into the other's, and the dry signal, which both places
// play alike, passes through the crossfade at unit gain. At Dry/Wet 0 % the output is the input
// late by the reported latency, sample for sample, before, during and after the load, offline and
// in real time. At 50 % the output less the wet half of the same load rendered fully wet is the
// delayed input at half level, within 1e-5 (the rounding of one sum; the noise peaks at 0.3).

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionProcessorChain.h"
#include "support/NewestBuildEnded.h"
#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

namespace vst3_reverb_position_load_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using halvo::tarrow::PluginParameters;

constexpr double kRate = 44100.0;
constexpr int32 kBlock = 256;
constexpr int kLoadBlock = 40;    // 0.23 s of noise first
constexpr int kBlocksAfter = 20;  // 0.12 s: past the 50 ms crossfade
// A real-time build's hang guard.
constexpr auto kLongestWait = std::chrono::seconds(30);
// Compared from 0.17 s on, when the instance's own start (its gains rising over 0.1 s) is over.
constexpr std::size_t kComparedFrom = 30 * kBlock;
constexpr int kCello = 3;
constexpr float kNoiseLevel = 0.3f;
constexpr float kTolerance = 1e-5f;

using Place = decltype(halvo::tarrow::audioprocessor::PositionProcessorChain::place);

const halvo::tarrow::audioprocessor::ImpulseAudioProcessor& engine(const HostedEffect& host) {
    return reverb(host.plugin()).getImpulseAudioProcessor();
}

// The place of the chain playing alone, or none while a successor is on its way.
const halvo::tarrow::audioprocessor::PositionProcessorChain* settledChain(const HostedEffect& host) {
    const auto* faded = engine(host).getFadedProcessor();
    if (faded == nullptr || !faded->isSettled())
        return nullptr;
    const auto& feeder = faded->getFeeder();
    return feeder.getTakenGeneration() == feeder.getRequestedGeneration() ? faded->getCurrent() : nullptr;
}

// The saved state of an instance at a Dry/Wet and listening position.
std::vector<char> stateAt(float dryWet, int position) {
    HostedEffect host;
    EXPECT_TRUE(host.initialised);
    host.plugin().setParameterMappedValue(PluginParameters::kDryWet, dryWet);
    if (position != 0) {
        EXPECT_TRUE(reverb(host.plugin()).getImpulseViewModel().setCurrentPositionIndex(position));
    }
    return host.save();
}

struct Render {
    Planar input;
    Planar output;
    std::size_t latency = 0;
};

// Noise through an instance at the first position, the state at the other loaded before block
// loadBlock (and saved at once, as a host's preset load does); in real time the host plays on
// (about at the block period) until the loaded chain plays alone, and settledBlocksAfter more. Each
// chain's place is checked: the load must have crossfaded two places.
Render renderLoad(float dryWet, int32 mode, int loadBlock = kLoadBlock, int settledBlocksAfter = 0) {
    Render render{Planar(2), Planar(2), 0};
    const std::vector<char> loaded = stateAt(dryWet, kCello);
    HostedEffect host;
    EXPECT_TRUE(host.initialised);
    host.restore(stateAt(dryWet, 0));
    host.activate(kBlock, kRate, mode);
    render.latency = static_cast<std::size_t>(host.effect->getLatencySamples());
    const Planar silence(2, std::vector<float>(kBlock, 0.0f));
    if (mode == kRealtime) {
        // The first chain is built in silence, as after a session's start.
        EXPECT_TRUE(pollUntil([&] {
            host.play(silence, kBlock, mode);
            return halvo::test::newestBuildEnded(engine(host).getFadedProcessor()->getFeeder());
        }));
    }
    Place before;
    int settledBlocks = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    for (int index = 0; std::chrono::steady_clock::now() < deadline; ++index) {
        if (index == loadBlock) {
            const auto* first = settledChain(host);
            EXPECT_NE(first, nullptr) << "the first chain does not play alone";
            if (first != nullptr)
                before = first->place;
            host.restore(loaded);
            host.save();
        }
        const Planar block = randomChannels(2, kBlock, 100 + static_cast<unsigned>(index), kNoiseLevel);
        const Planar out = host.play(block, kBlock, mode);
        for (std::size_t c = 0; c < 2; ++c) {
            render.input[c].insert(render.input[c].end(), block[c].begin(), block[c].end());
            render.output[c].insert(render.output[c].end(), out[c].begin(), out[c].end());
        }
        if (index >= loadBlock + kBlocksAfter && settledChain(host) != nullptr &&
            ++settledBlocks > settledBlocksAfter)
            break;
        if (mode == kRealtime && index >= loadBlock)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto* last = settledChain(host);
    EXPECT_NE(last, nullptr) << "the loaded chain never played alone";
    if (last != nullptr) {
        EXPECT_NE(last->place, before) << "the load did not change the position";
    }
    return render;
}

class Vst3ReverbPositionLoadTest : public ReverbScenarioTest {};

TEST_F(Vst3ReverbPositionLoadTest, AtDryWetZeroTheOutputIsTheDelayedInputThroughALoad) {
    for (const int32 mode : {kOffline, kRealtime}) {
        SCOPED_TRACE(mode == kRealtime ? "real time" : "offline");
        const Render render = renderLoad(0.0f, mode);
        ASSERT_GT(render.latency, 0u);
        const std::size_t length = render.output[0].size();
        ASSERT_GT(length, static_cast<std::size_t>(kLoadBlock + kBlocksAfter) * kBlock);
        for (std::size_t c = 0; c < 2; ++c) {
            std::size_t i = kComparedFrom;
            while (i < length && render.output[c][i] == render.input[c][i - render.latency])
                ++i;
            EXPECT_EQ(i, length) << "channel " << c << " departs at " << static_cast<double>(i) / kRate
                                 << " s (the load at " << static_cast<double>(kLoadBlock * kBlock) / kRate
                                 << " s): " << render.output[c][i] << " against "
                                 << render.input[c][i - render.latency];
        }
    }
}

TEST_F(Vst3ReverbPositionLoadTest, AtHalfDryWetTheDryShareDoesNotSwellThroughALoad) {
    const Render half = renderLoad(0.5f, kOffline);
    const Render wet = renderLoad(1.0f, kOffline);
    ASSERT_EQ(half.output[0].size(), wet.output[0].size());
    ASSERT_EQ(half.input, wet.input);
    const std::size_t length = half.output[0].size();
    for (std::size_t c = 0; c < 2; ++c) {
        float worst = 0.0f;
        std::size_t worstAt = 0;
        for (std::size_t i = kComparedFrom; i < length; ++i) {
            const float dry = half.output[c][i] - 0.5f * wet.output[c][i];
            const float away = std::fabs(dry - 0.5f * half.input[c][i - half.latency]);
            if (away > worst) {
                worst = away;
                worstAt = i;
            }
        }
        EXPECT_LE(worst, kTolerance) << "channel " << c << ", at " << static_cast<double>(worstAt) / kRate
                                     << " s (the load at " << static_cast<double>(kLoadBlock * kBlock) / kRate
                                     << " s)";
    }
}

// A host preset at another position, loaded (and saved right after, as Ardour's preset load does)
// while noise plays fully wet in real time: the reverb goes on from where it was and crossfades
// into the other place's, which starts warm. Every 50 ms window from the load on stays within 3 dB
// of the two places' steady levels (the range between them, widened by 3 dB each way); a chain
// that started from silence sits 5 dB or more under them for its first 50 ms.
TEST_F(Vst3ReverbPositionLoadTest, APresetLoadedWhilePlayingGoesOnWarm) {
    constexpr int kSteadyLoadBlock = 280;        // 1.6 s of noise: the tail of a 1.8 s hall is full
    constexpr int kSteadyBlocksAfter = 60;       // 0.35 s of the loaded place alone
    constexpr std::size_t kWindow = 2205;        // 50 ms
    constexpr std::size_t kSteadyFrames = 13230; // 0.3 s
    constexpr double kAllowedDb = 3.0;
    const Render render = renderLoad(1.0f, kRealtime, kSteadyLoadBlock, kSteadyBlocksAfter);
    const std::size_t load = static_cast<std::size_t>(kSteadyLoadBlock) * kBlock;
    const std::size_t length = render.output[0].size();
    ASSERT_GT(length, load + kSteadyFrames + kWindow);
    const auto levelDb = [&](std::size_t from, std::size_t frames) {
        double energy = 0.0;
        for (const auto& channel : render.output)
            for (std::size_t i = from; i < from + frames; ++i)
                energy += static_cast<double>(channel[i]) * static_cast<double>(channel[i]);
        return 10.0 * std::log10(energy / static_cast<double>(2 * frames) + 1e-30);
    };
    const double before = levelDb(load - kSteadyFrames, kSteadyFrames);
    const double after = levelDb(length - kSteadyFrames, kSteadyFrames);
    const double lowest = std::min(before, after) - kAllowedDb;
    const double highest = std::max(before, after) + kAllowedDb;
    for (std::size_t from = load; from + kWindow <= length; from += kWindow) {
        const double level = levelDb(from, kWindow);
        EXPECT_TRUE(level >= lowest && level <= highest)
            << "the window " << static_cast<double>(from - load) / kRate << " s after the load plays at "
            << level << " dB; the places play at " << before << " and " << after << " dB";
    }
}

} // namespace vst3_reverb_position_load_test
