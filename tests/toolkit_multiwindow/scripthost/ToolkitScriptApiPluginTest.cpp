#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include "support/FakePlugin.h"
#include "tests/script/sqrat/SqratHarness.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace toolkit_script_api_plugin_test {
namespace {

using halvo::test::FakePluginKit;
using halvo::test::FinalFakePlugin;

struct PluginDestroyer {
    void operator()(FinalFakePlugin* plugin) const { plugin->destroy(); }
};

// Records the ids of script notifications and the indices of value changes.
class RecordingObserver : public PluginObserver {
  public:
    bool notify(int what, void* data) override {
        if (what == ScriptNotification || what == ParameterValueChanged || what == ParameterEditChanged)
            seen.push_back(std::to_string(what) + ":" + std::to_string(*static_cast<int*>(data)));
        return false;
    }
    std::vector<std::string> seen;
};

// The plug-in side as the editor binds it: "ParameterFormat", "notifier", "Speaker", "dsp".
class ToolkitScriptApiPluginTest : public testing::Test {
  protected:
    void SetUp() override {
        plugin->setSampleRate(48000.0f);
        ToolkitScriptApi::bindParameterFormat(h.vm());
        ToolkitScriptApi::bindNotifier(h.vm(), plugin.get());
        ToolkitScriptApi::bindSpeakerTable(h.vm());
        ToolkitScriptApi::bindAudioPluginBase(h.vm(), plugin.get());
    }

    std::unique_ptr<FinalFakePlugin, PluginDestroyer> plugin{
        FakePluginKit::create(halvo::test::FakePluginConfig{})};
    Sqrat::test::SqratHarness h;
};

TEST_F(ToolkitScriptApiPluginTest, EveryDspMethodAnswersAsThePluginDoes) {
    const int gain = plugin->getParameterIndex("gain");
    const int mix = plugin->getParameterIndex("mix");
    ASSERT_GE(gain, 0);
    ASSERT_GE(mix, 0);
    const std::string g = std::to_string(gain);
    const std::string m = std::to_string(mix);
    struct Case {
        std::string call; // without the object
        std::string result;
    };
    const std::vector<Case> cases = {
        {"getProductText()", "Fake Plugin"},
        {"getManufacturerText()", "HALVO"},
        {"getVersionText()", "1.0.0"},
        {"getSampleRate()", "48000"},
        {"getParameterCount()", std::to_string(plugin->getParameterCount())},
        {"getParameterId(" + g + ")", "gain"},
        {"getParameterId(" + g + ".9)", "gain"},
        {"getParameterId(9999)", ""},
        {"getParameterIndex(\"mix\")", m},
        {"getParameterIndex(\"nothing\")", "-1"},
        {"getParameterIndexFromHostIndex(" + std::to_string(plugin->getParameterHostId(mix)) + ")", m},
        {"getParameterName(" + m + ")", "Mix"},
        {"getParameterDefaultValue(" + m + ")", "0.25"},
        {"getParameterValue(" + m + ")", "0.25"},
        {"getParameterValue(9999)", "0"},
        {"isParameterAutomatable(" + g + ")", "true"},
        {"isParameterAutomatable(" + m + ")", "false"},
        {"isParameterEditing(" + g + ")", "false"},
        {"getParameterFormat(9999)", "null"},
        {"getHostName()", plugin->getHostName()},
        {"getPluginFormat()", plugin->getPluginFormat()},
    };
    for (const char* prefix : {"dsp.", ""}) {
        for (const Case& c : cases) {
            const std::string expression = prefix + c.call;
            EXPECT_EQ(h.eval<std::string>("\"\" + " + expression), c.result) << expression;
        }
    }
}

TEST_F(ToolkitScriptApiPluginTest, ScriptChangesGoThroughThePluginAndReachItsObservers) {
    const int mix = plugin->getParameterIndex("mix");
    const std::string m = std::to_string(mix);
    RecordingObserver observer;
    for (int code : {ParameterEditChanged, ParameterValueChanged, ScriptNotification})
        plugin->addObserver(&observer, code);
    EXPECT_EQ(h.errorOf("dsp.setParameterValue(" + m + ", 0.75);"), "");
    EXPECT_FLOAT_EQ(plugin->getParameterValue(mix), 0.75f);
    EXPECT_EQ(h.errorOf("setParameterValue(" + m + ", 1);"), "");
    EXPECT_FLOAT_EQ(plugin->getParameterValue(mix), 1.0f);
    EXPECT_EQ(h.errorOf("dsp.setParameterMappedValue(" + m + ", 0.5);"), "");
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(mix), 0.5f);
    EXPECT_FLOAT_EQ(h.eval<float>("getParameterMappedValue(" + m + ")"),
                    plugin->getParameterMappedValue(mix));
    EXPECT_EQ(h.errorOf("dsp.setParameterEditing(" + m + ", \"yes\");"), "");
    EXPECT_TRUE(plugin->isParameterEditing(mix));
    EXPECT_TRUE(h.eval<bool>("isParameterEditing(" + m + ")"));
    EXPECT_EQ(h.errorOf("setParameterEditing(" + m + ", null);"), "");
    EXPECT_FALSE(plugin->isParameterEditing(mix));
    EXPECT_EQ(h.errorOf("notifier.postNotification(7); postNotification(8.9);"), "");
    const std::string scriptCode = std::to_string(ScriptNotification);
    EXPECT_EQ(observer.seen[observer.seen.size() - 2], scriptCode + ":7");
    EXPECT_EQ(observer.seen.back(), scriptCode + ":8");
    EXPECT_NE(std::find(observer.seen.begin(), observer.seen.end(),
                        std::to_string(ParameterValueChanged) + ":" + m),
              observer.seen.end());
    for (int code : {ParameterEditChanged, ParameterValueChanged, ScriptNotification})
        plugin->removeObserver(&observer, code);
}

TEST_F(ToolkitScriptApiPluginTest, ParameterFormatMembersCallThePluginsFormat) {
    const int gain = plugin->getParameterIndex("gain");
    const std::shared_ptr<PluginUtility::ParameterFormat> format = plugin->getParameterFormat(gain);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(h.errorOf("::f := dsp.getParameterFormat(" + std::to_string(gain) + ");"), "");
    EXPECT_TRUE(h.eval<bool>("::f instanceof ::ParameterFormat"));
    struct FloatCase {
        const char* call;
        float expected;
    };
    // Floats cross as 32-bit floats both ways: exact.
    const FloatCase floats[] = {
        {"::f.mapValue(0.5)", format->mapValue(0.5f)},
        {"::f.mapValue(1)", format->mapValue(1.0f)},
        {"::f.unmapValue(0.25)", format->unmapValue(0.25f)},
        {"::f.clampMappedValue(2)", format->clampMappedValue(2.0f)},
        {"::f.fromEditString(\"0.3\")", format->fromEditString("0.3")},
        {"::f.fromEditString(0.4)", format->fromEditString("0.4")},
        {"::f.fromEditString(\"junk\")", format->fromEditString("junk")},
    };
    for (const FloatCase& c : floats)
        EXPECT_EQ(h.eval<float>(c.call), c.expected) << c.call;
    struct TextCase {
        const char* call;
        std::string expected;
    };
    const TextCase texts[] = {
        {"::f.toEditString(0.5)", format->toEditString(0.5f)},
        {"::f.toDisplayString(0.25)", format->toDisplayString(0.25f)},
        {"::f.displaySuffix()", format->displaySuffix()},
        {"\"\" + ::f.decimals()", std::to_string(format->decimals())},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(h.eval<std::string>(c.call), c.expected) << c.call;
    EXPECT_EQ(format->displaySuffix(), " dB");
    EXPECT_EQ(h.errorOf("::f.setDecimals(3.7);"), "");
    EXPECT_EQ(format->decimals(), 3);
    EXPECT_EQ(h.eval<int>("::f.decimals()"), 3);
    // The script refers to the plug-in's own format.
    EXPECT_EQ(h.eval<std::string>("::f.toEditString(0.5)"), format->toEditString(0.5f));
}

TEST_F(ToolkitScriptApiPluginTest, SpeakerHoldsEveryBitAsHighAndLowHalves) {
    EXPECT_EQ(h.eval<int>("Speaker.count"), 51);
    for (int bit = 0; bit < kNumSpeakers; ++bit) {
        const auto mask = SpeakerLayoutMask{1} << bit;
        const std::string name = getSpeakerShortName(mask);
        EXPECT_EQ(h.eval<int>("Speaker." + name + ".len()"), 2) << name;
        EXPECT_EQ(h.eval<int>("Speaker." + name + "[0]"), static_cast<std::int32_t>(mask >> 32)) << name;
        EXPECT_EQ(h.eval<int>("Speaker." + name + "[1]"), static_cast<std::int32_t>(mask & 0xFFFFFFFFu))
            << name;
    }
    struct Case {
        const char* name;
        int high;
        int low;
    };
    const Case cases[] = {{"L", 0, 1},      {"LFE", 0, 8},  {"PL", 0, static_cast<int>(0x80000000u)},
                          {"PR", 1, 0},     {"ACN0", 2, 0}, {"ACN15", 131072 / 2, 0},
                          {"RW", 262144, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(h.eval<int>(std::string("Speaker.") + c.name + "[0]"), c.high) << c.name;
        EXPECT_EQ(h.eval<int>(std::string("Speaker.") + c.name + "[1]"), c.low) << c.name;
    }
    // Read through an instance too, as class statics are.
    EXPECT_EQ(h.eval<int>("Speaker().count"), 51);
}

TEST_F(ToolkitScriptApiPluginTest, MisuseFromScriptsIsAScriptError) {
    const char* misuses[] = {
        "dsp.getParameterId(\"gain\")",
        "dsp.getParameterId()",
        "dsp.setParameterValue(0)",
        "dsp.setParameterValue(0, \"x\")",
        "dsp.getProductText(1)",
        "AudioPluginBase.getProductText()",
        "AudioPluginBase()",
        "dsp.getProductText.call(notifier)",
        "notifier.postNotification()",
        "notifier.postNotification([])",
        "getroottable()[\"Toolkit::INotifier\"].postNotification(1)",
        "ParameterFormat()",
        "ParameterFormat.mapValue(0.5)",
        "dsp.getParameterFormat(0).mapValue()",
        "dsp.getParameterFormat(0).fromEditString()",
        "dsp.getParameterFormat(0).setDecimals(\"x\")",
        "dsp.getParameterFormat(0).mapValue.call(dsp, 1)",
        "Speaker.nothing",
    };
    for (const char* misuse : misuses)
        EXPECT_NE(h.errorOf(std::string(misuse) + ";"), "") << misuse;
    EXPECT_NE(h.errorOf("AudioPluginBase.getProductText();").find("This function isn't static"),
              std::string::npos);
    EXPECT_EQ(h.eval<std::string>("dsp.getProductText()"), "Fake Plugin");
}

// Every wrapped method with every kind of value in every argument, one too few and one too many:
// script errors or answers, never a crash (the ASan tree runs this too).
TEST_F(ToolkitScriptApiPluginTest, EveryMethodSurvivesEveryKindOfArgument) {
    const char* kinds[] = {"null", "[]", "{}", "\"x\"", "1.5", "true", "-1", "dsp", "Speaker"};
    struct Object {
        const char* name;
        const char* className;
        const std::vector<ToolkitScriptApi::WrappedMethod>& methods;
    };
    const Object objects[] = {{"dsp", "AudioPluginBase", ToolkitScriptApi::pluginMethods()},
                              {"notifier", "Toolkit::INotifier", ToolkitScriptApi::notifierMethods()}};
    for (const Object& o : objects) {
        for (const ToolkitScriptApi::WrappedMethod& method : o.methods) {
            const std::string call = std::string("::") + o.name + "." + method.name;
            for (const char* kind : kinds) {
                for (int count : {method.argumentCount - 1, method.argumentCount, method.argumentCount + 1}) {
                    if (count < 0)
                        continue;
                    std::string arguments;
                    for (int i = 0; i < count; ++i)
                        arguments += std::string(i > 0 ? ", " : "") + kind;
                    h.errorOf(call + "(" + arguments + ");");
                    const std::string error = h.errorOf(call + ".call(getroottable()[\"" + o.className +
                                                        "\"]" + (count > 0 ? ", " : "") + arguments + ");");
                    EXPECT_NE(error, "") << call;
                }
            }
        }
    }
    EXPECT_EQ(h.eval<std::string>("dsp.getProductText()"), "Fake Plugin");
}

TEST(ToolkitScriptApiPluginlessTest, WithoutThePluginSideNothingOfItExists) {
    Sqrat::test::SqratHarness h;
    for (const char* name : {"ParameterFormat", "notifier", "Speaker", "dsp", "getParameterValue"})
        EXPECT_NE(h.errorOf(std::string("::") + name + ";"), "") << name;
}

} // namespace
} // namespace toolkit_script_api_plugin_test
} // namespace Toolkit::test
