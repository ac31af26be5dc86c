// Width and reverb time automated from the audio thread (no gesture: the follower's worker takes
// the values up), in real time and offline, where a block with a new value waits for the worker,
// while the main thread loads states, moves between positions and ends gestures on the same two
// parameters. ThreadSanitizer checks what the worker, the main thread and
// the audio thread share; invariants: every block is finite, and once the edits stop the engine is
// handed the description of the values the parameters hold.

#include "PluginTestSupport.h"

#include "platform/DispatchQueue.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {
namespace chain_parameter_follower_stress_test {
namespace {

using tarrow::PluginParameters;

// The parameter: whether the host renders offline.
class ChainParameterFollowerStressTest : public PluginFolderTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_P(ChainParameterFollowerStressTest, AutomationWhileTheMainThreadLoadsAndEdits) {
    constexpr int kBlock = 256;
    constexpr int kRounds = 12;
    const PluginPointer plugin = makePlugin();
    const std::string loaded = stateOf(*plugin);
    startPlugin(*plugin, 44100.0f, kBlock, GetParam());
    tarrow::Plugin& r = reverb(*plugin);

    std::vector<float> in(kBlock);
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    long t = 0;
    const auto block = [&] {
        for (float& sample : in)
            sample = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(t++)));
        plugin->process(inputs, outputs, kBlock);
        for (const auto& channel : out)
            for (const float sample : channel)
                if (!std::isfinite(sample))
                    return false;
        return true;
    };

    std::atomic<bool> editing{true};
    std::atomic<int> badBlocks{0};
    std::thread audio([&] {
        std::mt19937 random(3);
        while (editing.load()) {
            // What a host's automation does: the value is set on the audio thread before the block.
            plugin->setParameterValue(PluginParameters::kReverbTime,
                                      std::uniform_real_distribution<float>()(random));
            plugin->setParameterValue(PluginParameters::kWidth,
                                      std::uniform_real_distribution<float>()(random));
            if (!block())
                badBlocks.fetch_add(1);
        }
    });
    std::mt19937 random(7);
    for (int round = 0; round < kRounds; ++round) {
        switch (round % 3) {
        case 0:
            loadState(*plugin, loaded);
            break;
        case 1:
            r.getImpulseViewModel().setCurrentPositionIndex(static_cast<int>(random() % 4));
            break;
        default:
            plugin->setParameterEditing(PluginParameters::kWidth, true);
            plugin->setParameterMappedValue(PluginParameters::kWidth, 1.5f);
            plugin->setParameterEditing(PluginParameters::kWidth, false);
            break;
        }
        platform::drainMainQueue();
    }
    editing.store(false);
    audio.join();
    EXPECT_EQ(badBlocks.load(), 0);

    // One more value from the audio thread, after every main-thread edit has ended: only the
    // follower's worker can hand it to the engine as the blocks play on.
    const std::uint64_t handOversBefore = r.getChainParameterFollower().getHandOvers();
    bool heard = false;
    std::thread lastValue([&] {
        const auto sentNow = [&](float reverbTime) {
            const auto sent = r.getImpulseAudioViewModel().getLastSent();
            return sent && sent->timeStretch ==
                               static_cast<double>(reverbTime / static_cast<float>(tarrow::kHallReverbTime));
        };
        // A value the engine already plays would pass before the worker has run.
        float reverbTime = 0.0f;
        for (const float value : {0.3f, 0.7f}) {
            plugin->setParameterValue(PluginParameters::kReverbTime, value);
            reverbTime = plugin->getParameterMappedValue(PluginParameters::kReverbTime);
            if (!sentNow(reverbTime))
                break;
        }
        heard = pollUntil([&] {
            block();
            return sentNow(reverbTime);
        });
    });
    lastValue.join();
    EXPECT_TRUE(heard);
    EXPECT_GT(r.getChainParameterFollower().getHandOvers(), handOversBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainParameterFollowerStressTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Offline" : "Realtime";
                         });

} // namespace
} // namespace chain_parameter_follower_stress_test
} // namespace halvo::test
