#include "ImpulseAudioProcessorFixture.h"

#include "reverb/PositionChainBuilder.h"
#include "support/HeapUsage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace halvo::test {
namespace impulse_audio_processor_stress_test {
namespace {

using tarrow::audioprocessor::buildPositionChain;
using tarrow::audioprocessor::PositionChainContext;

#if defined(HALVO_SANITIZER_BUILD)
constexpr int kDescriptions = 150;
#else
constexpr int kDescriptions = 1000;
#endif

std::size_t heapInUse() {
    return halvo::test::HeapUsage::bytesInUse();
}

class ImpulseAudioProcessorStressTest : public ImpulseAudioProcessorFixture {
  protected:
    LoadedPack pack{completeWriter(4).write()};
};

// Descriptions (random positions, widths and reverb times) sent as fast as the main thread can
// while audio runs: the last one wins, the output stays finite, and once the disposers and the
// deleter have run the heap is back where it was.
TEST_F(ImpulseAudioProcessorStressTest, BurstOfDescriptionsWhileAudioRuns) {
    ImpulseAudioProcessor engine(pack.pack);
    engine.setDryWet(0.5f);
    EngineDriver driver(engine, 2, 2, 256);
    ASSERT_TRUE(start(engine, driver, stereo(48000.0, 256), stereoDescription(0)));
    const std::size_t before = heapInUse();

    std::atomic<bool> sending{true};
    std::thread mainThread([&] {
        std::mt19937 random(3);
        for (int i = 0; i < kDescriptions; ++i) {
            auto dto = stereoDescription(static_cast<int>(random() % 4), 0.3 + (random() % 100) / 50.0);
            dto.channels[0].wetGainMatrix[1][0] = (random() % 100) / 100.0;
            engine.setNewData(dto);
        }
        engine.setNewData(stereoDescription(2));
        sending.store(false);
    });
    const auto& feeder = engine.getFadedProcessor()->getFeeder();
    bool finite = true;
    const bool settled = pollUntil([&] {
        driver.run(256, [](int channel, long t) {
            return 0.25f * static_cast<float>(std::sin(0.01 * t + channel));
        });
        for (const auto& channel : driver.lastBlock())
            for (float sample : channel)
                finite = finite && std::isfinite(sample) && std::fabs(sample) < 10.0f;
        return !sending.load() && feeder.getTakenGeneration() == feeder.getRequestedGeneration() &&
               engine.getFadedProcessor()->getNext() == nullptr &&
               engine.getFadedProcessor()->isSettled();
    });
    mainThread.join();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(finite);
    EXPECT_EQ(feeder.getRequestedGeneration(), static_cast<std::uint64_t>(kDescriptions + 2));

    // One chain (about 1.5 MB here) plays, as before; retired ones leave with the deleter.
    const bool returned = pollUntil([&] { return heapInUse() < before + 512 * 1024; });
    EXPECT_TRUE(returned) << "heap grew from " << before << " to " << heapInUse();
}

// Builds of one description running at the same time measure the same level: each has its own
// measurement outputs.
TEST_F(ImpulseAudioProcessorStressTest, ConcurrentBuildsMeasureTheSameLevel) {
    tarrow::audioprocessor::ChainLiveValues live;
    PositionChainContext context;
    context.config = stereo(48000.0, 256);
    context.blockSize = 256;
    context.pack = pack.pack;
    context.live = &live;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<PositionProcessorChain> reference(
        buildPositionChain(context, stereoDescription(1), cancelled));
    ASSERT_NE(reference, nullptr);

    std::vector<float> gains(6, -1.0f);
    std::vector<std::thread> builders;
    for (std::size_t k = 0; k < gains.size(); ++k)
        builders.emplace_back([&, k] {
            std::atomic<bool> never{false};
            std::unique_ptr<PositionProcessorChain> chain(
                buildPositionChain(context, stereoDescription(1), never));
            gains[k] = chain ? chain->normalisationGain : -2.0f;
        });
    for (auto& builder : builders)
        builder.join();
    for (float value : gains)
        EXPECT_EQ(value, reference->normalisationGain);
}

} // namespace
} // namespace impulse_audio_processor_stress_test
} // namespace halvo::test
