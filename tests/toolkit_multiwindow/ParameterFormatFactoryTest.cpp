// The factories: each gives its format class with the stated settings, and one shared instance
// per configuration for the whole process.

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include "ParameterFormatTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using formattest::gainOfDecibels;
using Toolkit::PluginUtility;

TEST(ParameterFormatFactory, DecibelFormatSettings) {
    const auto format = PluginUtility::makeDecibelFormat(0.001f, gainOfDecibels(12.0f), 1);
    EXPECT_EQ(format->min, 0.001f);
    EXPECT_EQ(format->max, gainOfDecibels(12.0f));
    EXPECT_EQ(format->decimals(), 1);
    EXPECT_TRUE(format->trimZeros);
    EXPECT_FALSE(format->adaptivePrecision);
    EXPECT_EQ(format->displaySuffix(), " dB");
    EXPECT_EQ(format->toDisplayString(0.0f), "-60");
}

TEST(ParameterFormatFactory, PercentFormatSettings) {
    const auto format = PluginUtility::makePercentFormat(0, 2, 1);
    EXPECT_EQ(format->min, 0.0f);
    EXPECT_EQ(format->max, 2.0f);
    EXPECT_EQ(format->decimals(), 1);
    EXPECT_TRUE(format->trimZeros);
    EXPECT_FALSE(format->adaptivePrecision);
    EXPECT_EQ(format->displaySuffix(), "%");
    EXPECT_EQ(format->toDisplayString(0.25f), "50");
}

TEST(ParameterFormatFactory, LogarithmicVolumeFormatSettings) {
    const auto format =
        PluginUtility::makeLogarithmicVolumeFormat(gainOfDecibels(-18.0f), gainOfDecibels(18.0f));
    EXPECT_EQ(format->decimals(), 2);
    EXPECT_TRUE(format->trimZeros);
    EXPECT_FALSE(format->adaptivePrecision);
    EXPECT_EQ(format->displaySuffix(), " dB");
    EXPECT_EQ(format->toDisplayString(1.0f), "18");

    // The note-expression volume range starts at silence: square law, and "-inf" at the bottom.
    const auto volume = PluginUtility::makeLogarithmicVolumeFormat(0.0f, 4.0f);
    EXPECT_EQ(volume->toDisplayString(0.0f), "-inf");
    EXPECT_FLOAT_EQ(volume->mapValue(0.5f), 1.0f);
    EXPECT_EQ(volume->toDisplayString(0.5f), "0");
}

TEST(ParameterFormatFactory, LogarithmicFormatSettings) {
    const auto format = PluginUtility::makeLogarithmicFormat(0.1f, 10.0f);
    EXPECT_EQ(format->decimals(), 2);
    EXPECT_TRUE(format->trimZeros);
    EXPECT_FALSE(format->adaptivePrecision);
    EXPECT_EQ(format->displaySuffix(), "");
    EXPECT_FLOAT_EQ(format->mapValue(0.5f), 1.0f);
    EXPECT_EQ(format->toDisplayString(0.5f), "1");
}

TEST(ParameterFormatFactory, SameConfigurationSameInstance) {
    const float top = gainOfDecibels(12.0f);
    EXPECT_EQ(PluginUtility::makeDecibelFormat(0.001f, top, 1),
              PluginUtility::makeDecibelFormat(0.001f, top, 1));
    EXPECT_EQ(PluginUtility::makePercentFormat(0, 1, 1), PluginUtility::makePercentFormat(0, 1, 1));
    EXPECT_EQ(PluginUtility::makeLogarithmicVolumeFormat(0.0f, 4.0f),
              PluginUtility::makeLogarithmicVolumeFormat(0.0f, 4.0f));
    EXPECT_EQ(PluginUtility::makeLogarithmicFormat(0.1f, 10.0f),
              PluginUtility::makeLogarithmicFormat(0.1f, 10.0f));
}

TEST(ParameterFormatFactory, DifferentConfigurationDifferentInstance) {
    const float top = gainOfDecibels(12.0f);
    const std::shared_ptr<PluginUtility::ParameterFormat> formats[] = {
        PluginUtility::makeDecibelFormat(0.001f, top, 1),
        PluginUtility::makeDecibelFormat(0.001f, top, 2),
        PluginUtility::makeDecibelFormat(0.001f, 2.0f * top, 1),
        PluginUtility::makeDecibelFormat(0.002f, top, 1),
        // Same numbers through another factory: another class or other settings.
        PluginUtility::makeLogarithmicVolumeFormat(0.001f, top),
        PluginUtility::makeLogarithmicFormat(0.001f, top),
        PluginUtility::makePercentFormat(0, 1, 1),
        PluginUtility::makePercentFormat(0, 2, 1),
        PluginUtility::makePercentFormat(0, 1, 2),
        PluginUtility::makeLogarithmicFormat(0.1f, 10.0f),
        PluginUtility::makeLogarithmicFormat(0.1f, 20.0f),
    };
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        ASSERT_NE(formats[i], nullptr) << i;
        for (std::size_t j = i + 1; j < std::size(formats); ++j)
            EXPECT_NE(formats[i], formats[j]) << i << " and " << j;
    }
}

TEST(ParameterFormatFactory, InstancesOutliveTheirUsers) {
    const PluginUtility::ParameterFormat* first = nullptr;
    {
        const auto format = PluginUtility::makeLogarithmicFormat(0.25f, 4.0f);
        first = format.get();
    }
    // The process keeps the instance after every parameter let go of it.
    EXPECT_EQ(PluginUtility::makeLogarithmicFormat(0.25f, 4.0f).get(), first);
}

TEST(ParameterFormatFactory, DecimalsChangeTheSharedInstanceForEveryUser) {
    const auto user = PluginUtility::makeLogarithmicFormat(0.5f, 8.0f);
    const auto other = PluginUtility::makeLogarithmicFormat(0.5f, 8.0f);
    user->setDecimals(4);
    EXPECT_EQ(other->decimals(), 4);
    EXPECT_EQ(other->toDisplayString(0.0f), "0.5");
    user->setDecimals(2);
}

} // namespace
