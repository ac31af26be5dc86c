// The factories: each gives its format class with the stated settings, as a new instance on every
// call; the instances a plug-in registers are its own.

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include "ParameterFormatTable.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace parameter_format_factory_test {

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

TEST(ParameterFormatFactory, EveryCallMakesANewInstance) {
    const float top = gainOfDecibels(12.0f);
    using Make = std::shared_ptr<PluginUtility::ParameterFormat> (*)(float);
    const Make factories[] = {
        [](float max) -> std::shared_ptr<PluginUtility::ParameterFormat> {
            return PluginUtility::makeDecibelFormat(0.001f, max, 1);
        },
        [](float) -> std::shared_ptr<PluginUtility::ParameterFormat> {
            return PluginUtility::makePercentFormat(0, 1, 1);
        },
        [](float max) -> std::shared_ptr<PluginUtility::ParameterFormat> {
            return PluginUtility::makeLogarithmicVolumeFormat(0.0f, max);
        },
        [](float max) -> std::shared_ptr<PluginUtility::ParameterFormat> {
            return PluginUtility::makeLogarithmicFormat(0.1f, max);
        },
    };
    for (std::size_t i = 0; i < std::size(factories); ++i) {
        const auto first = factories[i](top);
        const auto second = factories[i](top);
        ASSERT_NE(first, nullptr) << i;
        EXPECT_NE(first, second) << i;
        // Same configuration, so the same texts.
        EXPECT_EQ(first->toDisplayString(0.3f), second->toDisplayString(0.3f)) << i;
        // Another caller's setDecimals stays with its own instance.
        first->setDecimals(5);
        EXPECT_EQ(second->decimals(), i == 0 || i == 1 ? 1 : 2) << i;
    }
}

TEST(ParameterFormatFactory, ChangingAFactoryInstanceLeavesARegisteredParameterAlone) {
    auto plugin = halvo::test::makeTestPlugin();
    const auto registered = plugin->getParameterFormat(halvo::test::TestPlugin::kLevel);
    ASSERT_NE(registered, nullptr);
    const std::string before = registered->toDisplayString(0.5f);

    // The configuration the plug-in registered "level" with.
    const auto other = PluginUtility::makeDecibelFormat(0.001f, gainOfDecibels(12.0f), 1);
    EXPECT_NE(other, registered);
    other->setDecimals(4);
    EXPECT_EQ(registered->decimals(), 1);
    EXPECT_EQ(registered->toDisplayString(0.5f), before);
    EXPECT_EQ(plugin->getParameterFormat(halvo::test::TestPlugin::kLevel), registered);
}

TEST(ParameterFormatFactory, RegisteredConfiguredInstancesAreSharedByEveryPlugin) {
    auto first = halvo::test::makeTestPlugin();
    auto second = halvo::test::makeTestPlugin();
    using halvo::test::TestPlugin;
    EXPECT_EQ(first->getParameterFormat(TestPlugin::kLevel), second->getParameterFormat(TestPlugin::kLevel));
    EXPECT_EQ(first->getParameterFormat(TestPlugin::kLabel), second->getParameterFormat(TestPlugin::kLabel));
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

} // namespace

} // namespace parameter_format_factory_test
