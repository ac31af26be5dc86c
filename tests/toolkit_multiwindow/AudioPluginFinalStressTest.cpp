// The audio thread processing block after block while the main thread stops, reconfigures, loads
// state and starts the plug-in again, and another thread automates parameters. The plug-in must
// only ever see blocks while it is started and prepared for the current configuration and block
// size; every block must come out either processed or passed through, never half of each.

#include "RecordingObserver.h"
#include "TestPlugin.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace audio_plugin_final_stress_test {

namespace {

using halvo::test::makeTestPlugin;
using halvo::test::RecordingObserver;
using halvo::test::TestPlugin;
namespace Layout = Toolkit::SpeakerLayout;

// Inputs are constant 1 and 2; the plug-in's gain stays 0.5. What each output may hold:
// processed stereo (0.5, 1), processed mono (0.5, 0.5), passed-through stereo (1, 2), passed-through
// mono (1, 0).
bool isValidBlock(const std::vector<float>& out0, const std::vector<float>& out1, int frames) {
    if (frames == 0)
        return true;
    const float first0 = out0[0];
    const float first1 = out1[0];
    for (int i = 0; i < frames; ++i) {
        if (out0[static_cast<std::size_t>(i)] != first0 || out1[static_cast<std::size_t>(i)] != first1)
            return false;
    }
    return (first0 == 0.5f && (first1 == 1.0f || first1 == 0.5f)) ||
           (first0 == 1.0f && (first1 == 2.0f || first1 == 0.0f));
}

TEST(AudioPluginFinalStress, ReconfigurationNeverReachesAnUnpreparedPlugin) {
    Toolkit::setGuiThread();
    auto plugin = makeTestPlugin();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(64);
    plugin->start();

    RecordingObserver adapter;
    plugin->addObserver(&adapter, Toolkit::ParameterValueChanged);

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int> invalidBlocks{0};

    std::thread audio([&] {
        constexpr int kLongest = 300; // longer than either block size: pieces
        std::vector<float> in0(kLongest, 1.0f), in1(kLongest, 2.0f), out0(kLongest), out1(kLongest);
        float* inputs[] = {in0.data(), in1.data()};
        float* outputs[] = {out0.data(), out1.data()};
        std::minstd_rand random(1);
        while (!done.load()) {
            const int frames = static_cast<int>(random() % (kLongest + 1));
            plugin->process(inputs, outputs, frames);
            if (!isValidBlock(out0, out1, frames))
                ++invalidBlocks;
            ++blocks;
        }
    });

    std::thread automation([&] {
        std::minstd_rand random(2);
        while (!done.load()) {
            plugin->setParameterValue(TestPlugin::kLabel, static_cast<float>(random() % 100) / 100.0f);
            plugin->setParameterValue(TestPlugin::kMode, static_cast<float>(random() % 3) / 2.0f);
            plugin->setParameterEditing(TestPlugin::kTime, (random() & 1) != 0);
            std::this_thread::yield();
        }
    });

    constexpr int kCycles = 2000;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        plugin->stop();
        plugin->setupChannelConfig3D(cycle % 2 == 0 ? Layout::Mono : Layout::Stereo, Layout::Stereo, 1);
        plugin->setBlockSize(cycle % 3 == 0 ? 64 : 128);
        plugin->start();
        plugin->reset();
        // Changes while started: stop, change, start under one lock.
        plugin->setSampleRate(cycle % 2 == 0 ? 44100.0f : 48000.0f);
        plugin->setupChannelConfig3D(cycle % 2 == 0 ? Layout::Stereo : Layout::Mono, Layout::Stereo, 1);
        if (cycle % 5 == 0) {
            char* data = nullptr;
            const int size = plugin->getState(&data);
            EXPECT_TRUE(plugin->setState(data, size));
            plugin->freeState(data);
        }
        std::this_thread::yield();
    }
    // Let the audio thread see the final configuration too.
    const int seen = blocks.load();
    while (blocks.load() < seen + 10)
        std::this_thread::yield();

    done = true;
    audio.join();
    automation.join();
    plugin->removeObserver(&adapter, -1);

    EXPECT_EQ(plugin->violations, 0);
    EXPECT_EQ(invalidBlocks, 0);
    EXPECT_GT(plugin->processCount, 0);
    EXPECT_LE(plugin->largestBlock, 128);
}

// The offline flag asked for from both sides at once: by the audio thread with every block, as
// VST 3 adapters do, and by the main thread. It never changes while a block runs, no caller waits,
// and the last request is what the next block sees.
TEST(AudioPluginFinalStress, TheOfflineFlagNeverChangesInsideABlock) {
    Toolkit::setGuiThread();
    auto plugin = makeTestPlugin();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(64);
    plugin->start();

    std::atomic<int> changedInsideBlock{0};
    plugin->onProcess = [&] {
        const bool before = plugin->isOffline();
        std::this_thread::yield();
        if (plugin->isOffline() != before)
            ++changedInsideBlock;
    };

    constexpr int kFrames = 64;
    std::vector<float> in0(kFrames, 1.0f), in1(kFrames, 2.0f), out0(kFrames), out1(kFrames);
    float* inputs[] = {in0.data(), in1.data()};
    float* outputs[] = {out0.data(), out1.data()};

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::minstd_rand random(3);
        while (!done.load()) {
            plugin->setOffline((random() & 1) != 0);
            plugin->process(inputs, outputs, kFrames);
            ++blocks;
        }
    });

    constexpr int kCycles = 4000;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        plugin->setOffline(cycle % 2 == 0);
        if (cycle % 100 == 0) {
            char* data = nullptr;
            const int size = plugin->getState(&data);
            EXPECT_TRUE(plugin->setState(data, size));
            plugin->freeState(data);
        }
        std::this_thread::yield();
    }
    const int seen = blocks.load();
    while (blocks.load() < seen + 10)
        std::this_thread::yield();
    done = true;
    audio.join();

    plugin->onProcess = nullptr;
    plugin->setOffline(true);
    plugin->process(inputs, outputs, kFrames);
    EXPECT_TRUE(plugin->isOffline());
    EXPECT_EQ(changedInsideBlock, 0);
    EXPECT_GT(plugin->processCount, 0);
}

} // namespace

} // namespace audio_plugin_final_stress_test
