// Edit gestures on "width", "reverbTime" and the equaliser bands ending on a second thread while
// the main thread moves between positions and the audio thread plays. Gesture ends off the main
// thread are taken up by main-thread jobs, so the tree, the last description and the engine's
// feeder are only ever touched by one thread (ThreadSanitizer checks the rest). Invariants: every
// block is finite, and once the main queue is drained the tree and the last description hold the
// values the last gestures ended with.

#include "PluginTestSupport.h"

#include "platform/DispatchQueue.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace halvo::test {
namespace impulse_audio_view_model_stress_test {
namespace {

using tarrow::EQParameterWrapper;
using tarrow::PluginParameters;

class ImpulseAudioViewModelStressTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(ImpulseAudioViewModelStressTest, GesturesEndingOnASecondThreadWhilePositionsChange) {
    constexpr int kBlock = 256;
    const PluginPointer plugin = makePlugin();
    startPlugin(*plugin, 44100.0f, kBlock, false);
    tarrow::Plugin& r = reverb(*plugin);
    const int eqGain =
        static_cast<int>(r.getEqParameterWrapper().parameterIndex(1, EQParameterWrapper::Field::Gain));

    std::atomic<bool> running{true};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        long t = 0;
        while (running.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kBlock; ++i, ++t)
                in[0][std::size_t(i)] = in[1][std::size_t(i)] =
                    0.2f * static_cast<float>(std::sin(0.05 * double(t)));
            plugin->process(inputs, outputs, kBlock);
            for (const auto& channel : out)
                for (float sample : channel)
                    if (!std::isfinite(sample))
                        badSamples.fetch_add(1, std::memory_order_relaxed);
        }
    });

    // The values each gesture ends with; the last of each list is where they settle.
    const std::vector<float> widths{20.0f, 150.0f, 80.0f, 120.0f};
    const std::vector<float> reverbTimes{1.2f, 3.0f, 2.2f, 2.6f};
    const std::vector<float> gains{-6.0f, 4.0f, -2.0f, 3.0f};
    constexpr int kRounds = 12;
    std::atomic<bool> gesturing{true};
    std::thread gestures([&] {
        for (int round = 0; round < kRounds; ++round) {
            const auto k = static_cast<std::size_t>(round) % widths.size();
            const auto end = [&](int parameter, float value) {
                plugin->setParameterEditing(parameter, true);
                plugin->setParameterMappedValue(parameter, value);
                plugin->setParameterEditing(parameter, false);
            };
            end(PluginParameters::kWidth, widths[k]);
            end(PluginParameters::kReverbTime, reverbTimes[k]);
            end(eqGain, gains[k]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        gesturing.store(false);
    });

    std::mt19937 random(5);
    while (gesturing.load()) {
        r.getImpulseViewModel().setCurrentPositionIndex(static_cast<int>(random() % 6));
        platform::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gestures.join();
    while (platform::drainMainQueue() != 0) {
    }
    running.store(false);
    audio.join();
    EXPECT_EQ(badSamples.load(), 0);

    // The main thread took up the last gesture ends: the description follows the reverb time, and
    // the current position's band holds what its parameter shows (a position change re-binds it).
    const auto& viewModel = r.getImpulseAudioViewModel();
    EXPECT_FLOAT_EQ(viewModel.getReverbTime(), reverbTimes.back());
    ASSERT_TRUE(viewModel.getLastSent().has_value());
    EXPECT_NEAR(viewModel.getLastSent()->timeStretch, reverbTimes.back() / tarrow::kHallReverbTime, 1e-6);
    const ValueTree& list = r.getImpulseViewModel().getTree();
    const ValueTree position =
        tarrow::model::getPosition(list, tarrow::model::readCurrentPositionIndex(list));
    EXPECT_NEAR(tarrow::model::getEqBandGain(position, 1), plugin->getParameterMappedValue(eqGain), 1e-5);
}

} // namespace
} // namespace impulse_audio_view_model_stress_test
} // namespace halvo::test
