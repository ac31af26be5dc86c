// The first roll after a session is opened: a real-time host that loads the state, sets up and
// activates in its own order and then plays silent blocks (a stopped transport) until the user
// starts playback. Its first sound after that silence is heard whole, not ramped in: every block of
// 256 of its first 12 has the level of the same input rendered offline by a fresh instance, within
// 0.1 dB. The orders are the ones Ardour uses: the state before or after activation, a set-up
// renegotiated (deactivated and activated again), zero-length calls, and a state loaded while the
// engine idles after its first chain is in play.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionProcessorChain.h"
#include "support/NewestBuildEnded.h"
#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace vst3_reverb_first_roll_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

constexpr double kHostRate = 48000.0;
constexpr int32 kHostBlock = 256;
// Longer than a swap's two fades (50 ms each) and the silence gate's hold (0.25 s).
constexpr std::size_t kIdleFrames = 64 * kHostBlock;
constexpr std::size_t kOnsetInBlock = 100;
constexpr std::size_t kMeasuredBlocks = 12;
constexpr double kToleranceDb = 0.1;

Planar silence(std::size_t frames) {
    return Planar(2, std::vector<float>(frames, 0.0f));
}

// Silence long enough for a swap to finish, then noise from inside a block on.
Planar firstRoll() {
    Planar input = silence(kIdleFrames + kOnsetInBlock + kMeasuredBlocks * kHostBlock);
    const Planar noise = randomChannels(2, kMeasuredBlocks * kHostBlock, 17, 0.3f);
    for (std::size_t c = 0; c < 2; ++c)
        std::copy(noise[c].begin(), noise[c].end(),
                  input[c].begin() + static_cast<std::ptrdiff_t>(kIdleFrames + kOnsetInBlock));
    return input;
}

// A stopped transport: silent real-time blocks until every chain build the instance ordered has
// ended.
void idleUntilBuilt(HostedEffect& host) {
    const auto& engine = reverb(host.plugin()).getImpulseAudioProcessor();
    ASSERT_NE(engine.getFadedProcessor(), nullptr);
    ASSERT_TRUE(pollUntil([&] {
        host.play(silence(kHostBlock), kHostBlock, kRealtime);
        const auto& feeder = engine.getFadedProcessor()->getFeeder();
        return halvo::test::newestBuildEnded(feeder);
    }));
}

// A call with no samples, as hosts make to hand over parameter changes alone.
void zeroLengthBlock(HostedEffect& host) {
    float* none[2] = {nullptr, nullptr};
    host.processBlock(none, none, 0, kRealtime);
}

struct OpenCase {
    const char* name;
    void (*open)(HostedEffect& host, const std::vector<char>& state);
};

const OpenCase kOpenCases[] = {
    // Ardour reopening a session: the state, then set-up and activation, then the set-up again
    // for the engine's block size.
    {"StateThenActivation",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.restore(state);
         host.activate(kHostBlock, kHostRate, kRealtime);
         zeroLengthBlock(host);
         host.setActive(false);
         host.activate(kHostBlock, kHostRate, kRealtime);
         zeroLengthBlock(host);
     }},
    // The state arrives after activation, a few silent blocks in.
    {"StateAfterActivation",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kHostBlock, kHostRate, kRealtime);
         host.play(silence(4 * kHostBlock), kHostBlock, kRealtime);
         host.restore(state);
     }},
    // The state arrives once the first chain is in play (a faint click took it) and the engine
    // idles again: its chain replaces that one.
    {"StateWhileIdle",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kHostBlock, kHostRate, kRealtime);
         idleUntilBuilt(host);
         Planar click = silence(kHostBlock);
         click[0][0] = click[1][0] = 1e-4f;
         host.play(click, kHostBlock, kRealtime);
         const auto* engine = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
         ASSERT_NE(engine, nullptr);
         ASSERT_NE(engine->getCurrent(), nullptr);
         host.play(silence(static_cast<std::size_t>(kHostRate)), kHostBlock, kRealtime);
         host.restore(state);
     }},
    // Switched off and on again with the transport stopped.
    {"ReactivatedWhileIdle",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.restore(state);
         host.activate(kHostBlock, kHostRate, kRealtime);
         idleUntilBuilt(host);
         host.setActive(false);
         host.setActive(true);
     }},
};

double blockLevelDb(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + kHostBlock; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / kHostBlock);
}

class Vst3ReverbFirstRollTest : public ReverbScenarioTest {};

TEST_F(Vst3ReverbFirstRollTest, TheFirstSoundAfterOpeningASessionIsNotRampedIn) {
    std::vector<char> state;
    {
        HostedEffect saving;
        ASSERT_TRUE(saving.initialised);
        // Both paths heard, and a chain other than the default one.
        editWithGesture(saving.plugin(), "dryWet", 0.5f);
        editWithGesture(saving.plugin(), "reverbTime", kShortReverbTime);
        state = saving.save();
    }
    const Planar input = firstRoll();
    Planar reference;
    {
        HostedEffect rendering;
        ASSERT_TRUE(rendering.initialised);
        rendering.restore(state);
        rendering.activate(kHostBlock, kHostRate, kOffline);
        reference = rendering.play(input, kHostBlock, kOffline);
    }
    const std::size_t onset = kIdleFrames + kOnsetInBlock + kLatency;
    for (const OpenCase& order : kOpenCases) {
        SCOPED_TRACE(order.name);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        order.open(host, state);
        idleUntilBuilt(host);
        const Planar output = host.play(input, kHostBlock, kRealtime);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t block = 0; block < kMeasuredBlocks - 1; ++block) {
                const std::size_t from = onset + block * kHostBlock;
                EXPECT_NEAR(blockLevelDb(output[c], from), blockLevelDb(reference[c], from), kToleranceDb)
                    << "channel " << c << ", block " << block << " of the sound";
            }
    }
}

} // namespace vst3_reverb_first_roll_test
