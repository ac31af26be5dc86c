// Parameter registration of several plug-in instances at once: every thread asks the factories for
// the same configurations, and every call gets an instance of its own.

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace parameter_format_factory_stress_test {

namespace {

using Toolkit::PluginUtility;

constexpr int kThreads = 8;
constexpr int kRounds = 200;
constexpr int kConfigurations = 6;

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

TEST(ParameterFormatFactoryStress, ConcurrentCallsEachGetAnInstanceOfTheirOwn) {
    std::atomic<bool> go{false};
    // Every instance stays alive to the end, so no address can be handed out twice.
    std::vector<std::vector<std::shared_ptr<PluginUtility::ParameterFormat>>> kept(kThreads);
    std::atomic<int> bad{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                for (auto& format : request(round)) {
                    if (format == nullptr || format->toDisplayString(0.5f).empty())
                        ++bad;
                    kept[t].push_back(std::move(format));
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(bad.load(), 0);
    std::set<const void*> distinct;
    for (const auto& formats : kept)
        for (const auto& format : formats)
            distinct.insert(format.get());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds * kConfigurations));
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

} // namespace parameter_format_factory_stress_test
