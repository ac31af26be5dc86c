#include "DelayTestPlugin.h"

#include "tools/render/ParameterLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace halvo::tools {
namespace parameter_lookup_test {
namespace {

using test::DelayTestPlugin;

struct PluginOwner {
    PluginOwner() : plugin(new test::FinalDelayTestPlugin()) { plugin->init(); }
    ~PluginOwner() { plugin->destroy(); }
    test::FinalDelayTestPlugin* plugin;
};

TEST(ParameterLookupTest, FindsByTitleIdHostIdAndLetterCase) {
    PluginOwner owner;
    const ParameterLookup lookup(*owner.plugin);
    EXPECT_EQ(lookup.find("Dry/Wet"), DelayTestPlugin::kDryWet);
    EXPECT_EQ(lookup.find("reverbTime"), DelayTestPlugin::kReverbTime);
    EXPECT_EQ(lookup.find("Reverb Time"), DelayTestPlugin::kReverbTime);
    EXPECT_EQ(lookup.find("2"), DelayTestPlugin::kMode);
    EXPECT_EQ(lookup.find("dry/wet"), DelayTestPlugin::kDryWet);
    EXPECT_EQ(lookup.find("BYPASS"), DelayTestPlugin::kBypass);
    for (const char* unknown : {"Nope", "", "99", "-1", "Dry"}) {
        try {
            lookup.find(unknown);
            FAIL() << unknown;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("unknown parameter \"") + unknown + "\"");
        }
    }
}

struct ValueCase {
    int index;
    const char* text;
    float expected;      // normalised; NAN when the text must be refused
    const char* message; // start of the refusal
};

class ParameterValueTest : public testing::TestWithParam<ValueCase> {};

// Values in each format's own units; the normalised results are compared within 1e-6.
TEST_P(ParameterValueTest, ReadsTheParametersOwnUnits) {
    const auto& param = GetParam();
    PluginOwner owner;
    const ParameterLookup lookup(*owner.plugin);
    if (std::isnan(param.expected)) {
        try {
            const float value = lookup.normalisedValue(param.index, param.text);
            FAIL() << param.text << " read as " << value;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).rfind(param.message, 0), 0u) << error.what();
        }
    } else {
        EXPECT_NEAR(lookup.normalisedValue(param.index, param.text), param.expected, 1e-6) << param.text;
    }
}

const float kRefused = NAN;
const float kMinus6Db = [] {
    // The decibel format's own curve between 0.001 and 10^0.6.
    auto format = Toolkit::PluginUtility::makeDecibelFormat(0.001f, std::pow(10.0f, 0.6f), 1);
    return format->unmapValue(std::pow(10.0f, -6.0f / 20.0f));
}();

INSTANTIATE_TEST_SUITE_P(
    Formats, ParameterValueTest,
    testing::Values(
        ValueCase{DelayTestPlugin::kGain, "1.5", 0.75f, ""}, ValueCase{DelayTestPlugin::kGain, "0", 0.0f, ""},
        ValueCase{DelayTestPlugin::kGain, "2,0", 1.0f, ""},
        ValueCase{DelayTestPlugin::kGain, "2.5", kRefused, "value 2.5 is out of range for \"Gain\""},
        ValueCase{DelayTestPlugin::kGain, "abc", kRefused, "cannot read \"abc\""},
        ValueCase{DelayTestPlugin::kLevel, "-6", kMinus6Db, ""},
        ValueCase{DelayTestPlugin::kLevel, "-6 dB", kMinus6Db, ""},
        ValueCase{DelayTestPlugin::kLevel, "12", 1.0f, ""},
        ValueCase{DelayTestPlugin::kLevel, "13", kRefused, "value 13 is out of range"},
        ValueCase{DelayTestPlugin::kLevel, "-61", kRefused, "value -61 is out of range"},
        ValueCase{DelayTestPlugin::kMode, "Notch", 0.5f, ""},
        ValueCase{DelayTestPlugin::kMode, "band", 1.0f, ""}, ValueCase{DelayTestPlugin::kMode, "1", 0.5f, ""},
        ValueCase{DelayTestPlugin::kMode, "3", kRefused, "value 3 is out of range"},
        ValueCase{DelayTestPlugin::kMode, "Nope", kRefused, "cannot read \"Nope\""},
        ValueCase{DelayTestPlugin::kSwitch, "on", 1.0f, ""},
        ValueCase{DelayTestPlugin::kSwitch, "Off", 0.0f, ""},
        ValueCase{DelayTestPlugin::kSwitch, "maybe", kRefused, "cannot read"},
        ValueCase{DelayTestPlugin::kPlain, "0.3", 0.3f, ""},
        ValueCase{DelayTestPlugin::kPlain, "1.2", kRefused, "value 1.2 is out of range"},
        ValueCase{DelayTestPlugin::kDryWet, "50", 0.5f, ""},
        ValueCase{DelayTestPlugin::kDryWet, "150", kRefused, "value 150 is out of range for \"Dry/Wet\""},
        ValueCase{DelayTestPlugin::kReverbTime, "3.6", 1.0f, ""},
        ValueCase{DelayTestPlugin::kReverbTime, "0.9 s", 0.0f, ""},
        ValueCase{DelayTestPlugin::kReverbTime, "3.7", kRefused, "value 3.7 is out of range"},
        // A position between the sides: a side and a percentage, the centre, or a signed number.
        ValueCase{DelayTestPlugin::kBalance, "L 30", 0.35f, ""},
        ValueCase{DelayTestPlugin::kBalance, "R 30%", 0.65f, ""},
        ValueCase{DelayTestPlugin::kBalance, "30% L", 0.35f, ""},
        ValueCase{DelayTestPlugin::kBalance, "c", 0.5f, ""},
        ValueCase{DelayTestPlugin::kBalance, "-30", 0.35f, ""},
        ValueCase{DelayTestPlugin::kBalance, "L 30 dB", kRefused,
                  "\"L 30 dB\" is not in the unit of \"Balance\""},
        ValueCase{DelayTestPlugin::kBalance, "30 %", kRefused, "\"30 %\" is not in the unit of \"Balance\""},
        ValueCase{DelayTestPlugin::kBalance, "L 30 s", kRefused, "\"L 30 s\" is not in the unit"},
        ValueCase{DelayTestPlugin::kBalance, "R 30 L", kRefused, "\"R 30 L\" is not in the unit"},
        ValueCase{DelayTestPlugin::kBalance, "L 130", kRefused, "value L 130 is out of range"}));

} // namespace
} // namespace parameter_lookup_test
} // namespace halvo::tools
