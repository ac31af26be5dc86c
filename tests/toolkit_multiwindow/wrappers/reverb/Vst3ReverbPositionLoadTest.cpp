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
// kLoadBlock; in real time the host plays on (about at the block period) until the loaded chain
// plays alone. Each chain's place is checked: the load must have crossfaded two places.
Render renderLoad(float dryWet, int32 mode) {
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
            return engine(host).getFadedProcessor()->getFeeder().isNewestResultReady();
        }));
    }
    Place before;
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    for (int index = 0; std::chrono::steady_clock::now() < deadline; ++index) {
        if (index == kLoadBlock) {
            const auto* first = settledChain(host);
            EXPECT_NE(first, nullptr) << "the first chain does not play alone";
            if (first != nullptr)
                before = first->place;
            host.restore(loaded);
        }
        const Planar block = randomChannels(2, kBlock, 100 + static_cast<unsigned>(index), kNoiseLevel);
        const Planar out = host.play(block, kBlock, mode);
        for (std::size_t c = 0; c < 2; ++c) {
            render.input[c].insert(render.input[c].end(), block[c].begin(), block[c].end());
            render.output[c].insert(render.output[c].end(), out[c].begin(), out[c].end());
        }
        if (index >= kLoadBlock + kBlocksAfter && settledChain(host) != nullptr)
            break;
        if (mode == kRealtime && index >= kLoadBlock)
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

} // namespace vst3_reverb_position_load_test
