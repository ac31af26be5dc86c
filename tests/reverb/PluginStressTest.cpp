// The plug-in under a host's two threads at once: the audio thread processes block after block
// while the main thread loads states, changes parameters, positions and the channel
// configuration, switches A/B and resets, and the editor reads the meters. Invariants: every
// block comes back finite and within the clamp, and every main-thread operation completes.

#include "PluginTestSupport.h"

#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {
namespace plugin_stress_test {
namespace {

using tarrow::PluginParameters;

class PluginStressTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(PluginStressTest, MainThreadChangesWhileTheAudioThreadPlays) {
    const PluginPointer plugin = makePlugin();
    startPlugin(*plugin, 48000.0f, 256, false);
    plugin->queryProperty("guiCreate", nullptr, 0);
    char* data = nullptr;
    const int size = plugin->getState(&data);
    const std::string chunk(data, static_cast<std::size_t>(size));
    plugin->freeState(data);

    std::atomic<bool> running{true};
    std::atomic<int> badBlocks{0};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> in[2] = {std::vector<float>(256), std::vector<float>(256)};
        std::vector<float> out[2] = {std::vector<float>(256), std::vector<float>(256)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        long t = 0;
        while (running.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 256; ++i, ++t)
                in[0][std::size_t(i)] = in[1][std::size_t(i)] =
                    0.2f * static_cast<float>(std::sin(0.05 * double(t)));
            plugin->process(inputs, outputs, 256);
            for (const auto& channel : out)
                for (float sample : channel)
                    if (!std::isfinite(sample) || std::fabs(sample) > 3.0f * std::pow(10.0f, 0.6f))
                        badBlocks.fetch_add(1, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Taken here: the channel records outlive a channel set-up, the list that holds them does not.
    auto& left = *reverb(*plugin).getOutputChannels()[0];
    std::thread meters([&] {
        float held = 0.0f;
        while (running.load(std::memory_order_relaxed))
            held = std::max(held, left.getPeak() + left.getRmsSquared());
        EXPECT_TRUE(std::isfinite(held));
    });

    std::mt19937 random(17);
    tarrow::Plugin& r = reverb(*plugin);
    for (int step = 0; step < 60; ++step) {
        switch (step % 6) {
        case 0:
            EXPECT_TRUE(plugin->setState(chunk.data(), static_cast<int>(chunk.size())));
            break;
        case 1:
            plugin->setParameterValue(PluginParameters::kDryWet, static_cast<float>(random() % 100) / 100.0f);
            plugin->setParameterValue(PluginParameters::soloIndex(static_cast<int>(random() % 2)), 1.0f);
            break;
        case 2:
            r.getImpulseViewModel().setCurrentPositionIndex(static_cast<int>(random() % 37));
            break;
        case 3:
            r.switchABState();
            break;
        case 4:
            plugin->setupChannelConfig3D(step % 12 == 4 ? 4 : 3, 3, 1);
            break;
        default:
            plugin->reset();
            break;
        }
        // Let the audio thread through a few blocks between two changes.
        const long seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    meters.join();
    EXPECT_EQ(badBlocks.load(), 0);
    EXPECT_TRUE(plugin->isStarted());
}

} // namespace
} // namespace plugin_stress_test
} // namespace halvo::test
