#include "FadedProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace halvo::test {
namespace faded_processor_stress_test {
namespace {

using FadedProcessorStressTest = FadedProcessorFixture;

// Descriptions arrive from the main thread as fast as it can send them while the audio thread
// plays: the newest always wins, every output stays within the levels sent (a crossfade's gains add
// up to at most 1.21), nothing leaks.
TEST_F(FadedProcessorStressTest, NewestDescriptionWinsUnderABurst) {
    makeFaded(64);
    constexpr int kDescriptions = 300;
    std::atomic<bool> sending{true};
    std::thread mainThread([&] {
        for (int i = 1; i <= kDescriptions; ++i)
            send(static_cast<float>(i), false, (i % 3) == 0);
        sending.store(false);
    });

    std::vector<float> input(kBlock, 1.0f);
    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
    float* inputs[1] = {input.data()};
    float* outputs[kOutputs] = {out[0].data(), out[1].data()};
    float lastLevel = 0.0f;
    const bool settled = pollUntil([&] {
        const int n = 1 + static_cast<int>(lastLevel) % kBlock;
        faded->process(outputs, inputs, n);
        for (int j = 0; j < n; ++j)
            EXPECT_TRUE(out[0][j] >= 0.0f && out[0][j] <= 1.21f * static_cast<float>(kDescriptions));
        if (faded->getCurrent() != nullptr) {
            // Levels only ever rise: an older description never comes back.
            EXPECT_GE(faded->getCurrent()->level, lastLevel);
            lastLevel = faded->getCurrent()->level;
        }
        return !sending.load() && lastLevel == static_cast<float>(kDescriptions) &&
               faded->getNext() == nullptr;
    });
    mainThread.join();
    EXPECT_TRUE(settled);
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 1; }));
}

} // namespace
} // namespace faded_processor_stress_test
} // namespace halvo::test
