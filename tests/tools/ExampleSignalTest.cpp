#include "tools/render/ExampleSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace halvo::tools {
namespace example_signal_test {
namespace {

TEST(ExampleSignalTest, IsTheSameEveryTime) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const ExampleSignal first(rate);
        const ExampleSignal second(rate);
        EXPECT_EQ(first.channels(), second.channels()) << rate;
        EXPECT_EQ(first.frames(), static_cast<std::size_t>(std::lround(ExampleSignal::kSeconds * rate)));
    }
}

TEST(ExampleSignalTest, HoldsAClickThenPluckedTonesWithinFullScale) {
    const double rate = 48000.0;
    const ExampleSignal example(rate);
    ASSERT_EQ(example.channels().size(), static_cast<std::size_t>(ExampleSignal::kChannels));
    const auto click = static_cast<std::size_t>(ExampleSignal::kClickSeconds * rate);
    for (const auto& channel : example.channels()) {
        // The click stands alone: silence around it until the first pluck at 1 s.
        for (std::size_t i = 0; i < static_cast<std::size_t>(rate); ++i)
            ASSERT_EQ(channel[i], i == click ? ExampleSignal::kClickLevel : 0.0f) << i;
        float peak = 0.0f;
        double energy = 0.0;
        for (const float sample : channel) {
            peak = std::max(peak, std::fabs(sample));
            energy += static_cast<double>(sample) * sample;
        }
        EXPECT_LT(peak, 1.0f);
        EXPECT_GT(energy, 10.0); // the plucks carry real signal
    }
    // Spread across the field: the first pluck is louder on the left, the last on the right.
    auto energyBetween = [&](int channel, double from, double to) {
        double sum = 0.0;
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
            sum += static_cast<double>(example.channels()[channel][i]) * example.channels()[channel][i];
        return sum;
    };
    EXPECT_GT(energyBetween(0, 1.0, 1.5), energyBetween(1, 1.0, 1.5));
    EXPECT_LT(energyBetween(0, 2.5, 3.5), energyBetween(1, 2.5, 3.5));
}

TEST(ExampleSignalTest, RefusesRatesItCannotMake) {
    EXPECT_THROW(ExampleSignal(0.0), std::invalid_argument);
    EXPECT_THROW(ExampleSignal(NAN), std::invalid_argument);
    EXPECT_THROW(ExampleSignal(1e7), std::invalid_argument);
}

} // namespace
} // namespace example_signal_test
} // namespace halvo::tools
