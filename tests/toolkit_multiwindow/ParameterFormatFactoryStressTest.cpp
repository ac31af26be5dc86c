// Parameter registration of several plug-in instances at once: every thread asks the factories for
// the same configurations and must get one instance per configuration.

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Toolkit::PluginUtility;

constexpr int kThreads = 8;
constexpr int kRounds = 200;
constexpr int kConfigurations = 6;

// Configurations no other test uses, so the first request of each happens under contention.
std::array<std::shared_ptr<PluginUtility::ParameterFormat>, kConfigurations> request(int round) {
    const float spread = static_cast<float>(round % 3);
    return {
        PluginUtility::makeDecibelFormat(0.0125f, 3.5f + spread, 1),
        PluginUtility::makePercentFormat(0, 7 + round % 3, 1),
        PluginUtility::makeLogarithmicVolumeFormat(0.0125f, 5.5f + spread),
        PluginUtility::makeLogarithmicFormat(0.0125f, 7.5f + spread),
        PluginUtility::makeDecibelFormat(0.0125f, 3.5f, 3),
        PluginUtility::makeLogarithmicFormat(0.0125f, 7.5f),
    };
}

TEST(ParameterFormatFactoryStress, ConcurrentFirstUsesShareOneInstance) {
    std::atomic<bool> go{false};
    // seen[thread][round % 3][configuration]: what each thread got for each configuration.
    std::vector<std::array<std::array<const void*, kConfigurations>, 3>> seen(kThreads);
    std::atomic<int> mismatches{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                const auto formats = request(round);
                auto& slot = seen[t][round % 3];
                for (int c = 0; c < kConfigurations; ++c) {
                    // Texts read the shared instance while others still ask for it.
                    if (formats[c]->toDisplayString(0.5f).empty())
                        ++mismatches;
                    if (round < 3)
                        slot[c] = formats[c].get();
                    else if (slot[c] != formats[c].get())
                        ++mismatches;
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(mismatches.load(), 0);
    for (int variant = 0; variant < 3; ++variant) {
        const auto expected = request(variant);
        for (int t = 0; t < kThreads; ++t) {
            for (int c = 0; c < kConfigurations; ++c)
                EXPECT_EQ(seen[t][variant][c], expected[c].get()) << "thread " << t << " configuration " << c;
        }
    }
}

// setDecimals is the one writer of a shared format; readers on other threads see a whole value.
TEST(ParameterFormatFactoryStress, DecimalsWrittenWhileTextsAreRead) {
    const auto format = PluginUtility::makeLogarithmicFormat(0.0375f, 9.5f);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            format->setDecimals(i % 2 == 0 ? 1 : 3);
        stop.store(true);
    });
    std::thread reader([&] {
        while (!stop.load()) {
            const int decimals = format->decimals();
            if (decimals != 1 && decimals != 3 && decimals != 2)
                ++bad;
            if (format->toDisplayString(0.25f).empty())
                ++bad;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    format->setDecimals(2);
}

} // namespace
