// The script's meter reads against the audio thread: blocks play and write the meters while the
// main thread's scripts read every channel (and one "Channel" kept across the rounds) and the host
// sets up the input configuration again between rounds. Every value read stays in range, every
// block stays finite and within the output limit; ThreadSanitizer watches the shared fields.

#include "PluginScriptFixture.h"

#include "reverb/PluginParameters.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {
namespace plugin_script_api_stress_test {
namespace {

// 120 rounds with a new input set-up every 12th, giving ten set-ups that alternate mono and stereo
// input.
constexpr int kRounds = 120;
constexpr int kRoundsPerSetUp = 12;
constexpr int kBlock = 256;

// Twenty passes over every channel per round. Peak must stay within 0 to 3 and the RMS squared
// within 0 to 9, three squared. The kept channel must stay the R speaker, [0, 2]. The script
// prints the count of bad reads.
constexpr char kReadMeters[] = R"(
var bad = 0;
for (var k = 0; k < 20; ++k) {
    var n = getChannelCount();
    for (var i = 0; i < n; ++i) {
        var c = getChannel(i);
        var p = c.getPeak();
        var r = c.getRmsSquared();
        if (!(p >= 0 && p <= 3))
            ++bad;
        if (!(r >= 0 && r <= 9))
            ++bad;
    }
    var s = kept.speaker;
    if (s[0] != 0 || s[1] != 2)
        ++bad;
    if (kept.getPeak() < 0)
        ++bad;
}
print(bad + "\n");
)";

class PluginScriptApiStressTest : public PluginScriptFixture {};

TEST_F(PluginScriptApiStressTest, MetersReadWhileBlocksPlayAndTheInputIsSetUpAgain) {
    plugin->setParameterMappedValue(tarrow::PluginParameters::kDryWet, 0.5f);
    startPlugin(*plugin, 48000.0f, kBlock, false);
    ASSERT_TRUE(plugin->queryProperty("guiCreate", nullptr, 0));
    // Bound once to channel 1 and read in every round, across each input set-up.
    ASSERT_EQ(run("::kept := plugin.getChannel(1);"), "");

    std::atomic<bool> stop{false};
    std::atomic<int> badBlocks{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        // A linear congruential generator gives left samples in [-0.5, 0.5); right is their
        // negation.
        std::uint32_t noise = 12345;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kBlock; ++i) {
                noise = noise * 1664525u + 1013904223u;
                left[static_cast<std::size_t>(i)] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
            }
            plugin->process(in, out, kBlock);
            for (int i = 0; i < kBlock; ++i)
                for (const float s :
                     {outLeft[static_cast<std::size_t>(i)], outRight[static_cast<std::size_t>(i)]})
                    if (!std::isfinite(s) || std::fabs(s) > tarrow::Plugin::kOutputLimit)
                        badBlocks.fetch_add(1, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    int failedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (run(kReadMeters) != "0\n")
            ++failedRounds;
        // Runs at rounds 11, 23, and so on. (round / 12) % 2 is 0 at round 11, giving mono, then 1
        // at round 23, giving stereo, alternating after that.
        if (round % kRoundsPerSetUp == kRoundsPerSetUp - 1) {
            const std::uint64_t input = (round / kRoundsPerSetUp) % 2 == 0 ? Toolkit::SpeakerLayout::Mono
                                                                           : Toolkit::SpeakerLayout::Stereo;
            plugin->setupChannelConfig3D(input, Toolkit::SpeakerLayout::Stereo, 1);
        }
    }
    // The audio thread is joined before its counters are read.
    stop.store(true, std::memory_order_relaxed);
    audio.join();

    EXPECT_EQ(failedRounds, 0);
    EXPECT_EQ(badBlocks.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    // Round 119 gives 119 / 12 = 9, which is odd, so the last set-up is stereo: two channels, with
    // the kept channel still R.
    EXPECT_EQ(run("say(getChannelCount()); say(kept.speaker);"), "2\n[0, 2]\n");
}

} // namespace
} // namespace plugin_script_api_stress_test
} // namespace halvo::test
