// The editor script's "interplugin_vm" over two real instances: a drag in one moves the other by
// the same amount from its own start, and each host sees one edit gesture per drag.

#include "PluginTestSupport.h"
#include "ReverbScriptEngine.h"

#include "reverb/PluginParameters.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include "GestureRecorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvo::test {
namespace inter_plugin_script_api_test {
namespace {

using tarrow::PluginParameters;

struct Link {
    const char* name;
    int parameter;
    const char* editing;
    const char* value;
};

const Link kLinks[] = {
    {"DryWet", PluginParameters::kDryWet, "setDryWetEditing", "setDryWetValue"},
    {"ReverbTime", PluginParameters::kReverbTime, "setReverbTailTimeEditing", "setReverbTailTimeValue"},
};

constexpr float kTolerance = 1e-6f;

class InterPluginScriptApiTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        installPreset();
        first = makePlugin();
        second = makePlugin();
        engine.emplace(reverb(*first));
    }
    void TearDown() override {
        engine.reset();
        second.reset();
        first.reset();
    }

    std::string call(const char* function, const std::string& argument) {
        return engine->run(std::string(function) + "(" + argument + ");");
    }

    PluginPointer first;
    PluginPointer second;
    std::optional<ReverbScriptEngine> engine;
};

TEST_F(InterPluginScriptApiTest, EveryMethodHasItsRootWrapper) {
    EXPECT_EQ(
        engine->run("foreach (n in [\"setDryWetEditing\", \"setDryWetValue\", \"setReverbTailTimeEditing\","
                    " \"setReverbTailTimeValue\"]) print(typeof ::getroottable()[n] + \" \");"
                    "print(interplugin_vm instanceof InterPluginViewModel);"),
        "function function function function true");
}

TEST_F(InterPluginScriptApiTest, ADragMovesTheOtherInstanceByTheSameAmount) {
    for (const Link& link : kLinks) {
        first->setParameterValue(link.parameter, 0.2f);
        second->setParameterValue(link.parameter, 0.5f);
        GestureRecorder firstHost(*first, link.parameter);
        GestureRecorder secondHost(*second, link.parameter);
        // One run per call, in order, as the editor's events would come.
        for (const auto& [function, argument] :
             {std::pair{link.editing, "true"}, std::pair{link.value, "0.25"}, std::pair{link.value, "0.3"},
              std::pair{link.editing, "false"}})
            EXPECT_EQ(call(function, argument), "") << link.name << " " << function;
        EXPECT_NEAR(first->getParameterValue(link.parameter), 0.3f, kTolerance) << link.name;
        EXPECT_NEAR(second->getParameterValue(link.parameter), 0.6f, kTolerance) << link.name;
        EXPECT_EQ(firstHost.seen, (std::vector<std::string>{"begin", "end"})) << link.name;
        EXPECT_EQ(secondHost.seen, (std::vector<std::string>{"begin", "end"})) << link.name;
    }
}

TEST_F(InterPluginScriptApiTest, AValueBeforeAnyGestureStartsFromZero) {
    first->setParameterValue(PluginParameters::kDryWet, 0.9f);
    second->setParameterValue(PluginParameters::kDryWet, 0.1f);
    EXPECT_EQ(call("setDryWetValue", "0.3"), "");
    EXPECT_NEAR(first->getParameterValue(PluginParameters::kDryWet), 0.3f, kTolerance);
    EXPECT_NEAR(second->getParameterValue(PluginParameters::kDryWet), 0.3f, kTolerance);
}

TEST_F(InterPluginScriptApiTest, BadArgumentsGiveAScriptErrorOrAClampedValue) {
    struct Case {
        const char* script;
        bool error;
        float dryWet; // after the script, when it runs through
    };
    const Case cases[] = {
        {"setDryWetValue(\"x\");", true, 0.2f},
        {"setDryWetValue(null);", true, 0.2f},
        {"interplugin_vm.setDryWetValue();", true, 0.2f},
        {"interplugin_vm.setDryWetValue(0.1, 0.2);", true, 0.2f},
        {"setDryWetEditing(\"yes\"); setDryWetValue(1000000000000.0); setDryWetEditing(null);", false, 1.0f},
        {"setDryWetEditing([]); setDryWetValue(-1000000000000.0); setDryWetEditing(0);", false, 0.0f},
        {"setDryWetEditing(true); setDryWetValue(sqrt(-1.0)); setDryWetEditing(false);", false, 0.2f},
        {"interplugin_vm.setDryWetValue.call(impulse_vm, 0.5);", true, 0.2f},
    };
    for (const Case& c : cases) {
        first->setParameterValue(PluginParameters::kDryWet, 0.2f);
        // The start values of the last gesture: 0.2 on both.
        ASSERT_EQ(engine->run("setDryWetEditing(true); setDryWetEditing(false);"), "");
        const std::string out = engine->run(c.script);
        EXPECT_EQ(out.rfind("error: ", 0) == 0, c.error) << c.script << " -> " << out;
        const float value = first->getParameterValue(PluginParameters::kDryWet);
        EXPECT_NEAR(value, c.dryWet, kTolerance) << c.script;
        EXPECT_FALSE(first->isParameterEditing(PluginParameters::kDryWet)) << c.script;
    }
}

} // namespace
} // namespace inter_plugin_script_api_test
} // namespace halvo::test
