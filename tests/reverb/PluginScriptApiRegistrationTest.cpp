// What the plug-in binds into the editor's engine: the root functions and the methods of "plugin"
// with their argument counts, the classes, the one-argument root getSpeakerAngle, the log as the
// engine's print function, a second engine bound anew, and a registration whose wrappers cannot
// be defined, which the plug-in logs and still answers true.

#include "support/CapturedLog.h"
#include "PluginScriptFixture.h"

#include "reverb/PluginScriptApi.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {
namespace plugin_script_api_registration_test {
namespace {

using tarrow::PluginScriptApi;

// "a, b, c" with `count` arguments, each a value every bound function accepts the type of.
std::string argumentsOf(int count) {
    // Repeats "[0, 1]" count times with commas between: argumentsOf(0) is empty and argumentsOf(2)
    // is "[0, 1], [0, 1]".
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i > 0 ? ", " : "") + std::string("[0, 1]");
    return list;
}

// Adds nothing of its own; each test uses the fixture's engine, plugin and run helpers as they
// are.
class PluginScriptApiRegistrationTest : public PluginScriptFixture {};

TEST_F(PluginScriptApiRegistrationTest, RootFunctionsAndPluginMethodsTakeTheirArgumentCounts) {
    // A bound name together with the exact argument count it must accept.
    struct Slot {
        std::string name;
        int arguments;
    };
    // Root functions checked directly; the plugin's method wrappers are appended to this list
    // below.
    std::vector<Slot> roots = {
        {"getSpeakerName", 1},       {"getSpeakerShortName", 1}, {"getChannelConfigName", 1},
        {"isLeftSpeaker", 1},        {"isRightSpeaker", 1},      {"indexToSpeaker", 1},
        {"speakerToIndex", 1},       {"getSpeakerAngle", 1},     {"rightFromLeftSpeaker", 1},
        {"leftFromRightSpeaker", 1}, {"getOpenFileName", 3},    {"getHallCondition", 0}};
    // The plug-in's own method table. Its order is asserted exactly, so adding or reordering an
    // entry means expectedOrder must change too.
    const auto& methods = PluginScriptApi::pluginMethods();
    const std::vector<std::string> expectedOrder = {"getChannelConfig", "getSpeakerIndexForOutputConfig",
                                                    "getSpeakerAngle",  "getChannelCount",
                                                    "getChannel",       "switchABState",
                                                    "copyABState",      "loadPreferences",
                                                    "savePreferences",  "setClipboardData",
                                                    "getClipboardData", "setBoolSetting",
                                                    "getBoolSetting",   "setDoubleSetting",
                                                    "getDoubleSetting", "loadBitmapAsync"};
    // Asserted first so that expectedOrder[i] stays in range inside the loop.
    ASSERT_EQ(methods.size(), expectedOrder.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
        EXPECT_EQ(methods[i].name, expectedOrder[i]);
        // Every method is also a root wrapper of the same count.
        if (methods[i].name != std::string("getSpeakerAngle"))
            roots.push_back({methods[i].name, methods[i].argumentCount});
    }
    const std::string wrongCount = "error: wrong number of parameters";
    // Every root must exist as a function and must refuse one argument too many.
    for (const Slot& slot : roots) {
        SCOPED_TRACE(slot.name);
        const std::string tooMany =
            "attempt(function() { return ::" + slot.name + "(" + argumentsOf(slot.arguments + 1) + "); })";
        EXPECT_EQ(run("say(typeof ::" + slot.name + "); print(" + tooMany + ");"), "function\n" + wrongCount);
        // Roots with no arguments, such as getHallCondition, have no too-few case.
        if (slot.arguments > 0) {
            const std::string tooFew = "attempt(function() { return ::" + slot.name + "(" +
                                       argumentsOf(slot.arguments - 1) + "); })";
            EXPECT_EQ(run("print(" + tooFew + ");"), wrongCount);
        }
    }
    // The same count check through the plugin instance; a negative count for a method with no
    // arguments is skipped.
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        const std::string name = method.name;
        for (int count : {method.argumentCount - 1, method.argumentCount + 1}) {
            if (count < 0)
                continue;
            EXPECT_EQ(run("print(attempt(function() { return ::plugin." + name + "(" + argumentsOf(count) +
                          "); }));"),
                      wrongCount);
        }
    }
}

// Each class shows up as a class and plugin as its instance, yet calling any class as a
// constructor throws. Scripts can therefore reach only the objects the plug-in hands out.
TEST_F(PluginScriptApiRegistrationTest, ClassesAreBoundWithoutConstructors) {
    const std::string script =
        "say(typeof Channel); say(typeof Plugin); say(typeof Notification);"
        "say(typeof plugin); say(plugin instanceof Plugin);"
        "say(Notification.ImpulseModelChanged);"
        "try { Plugin(); print(\"made\\n\"); } catch (e) { print(\"refused\\n\"); }"
        "try { Channel(); print(\"made\\n\"); } catch (e) { print(\"refused\\n\"); }"
        "try { Notification(); print(\"made\\n\"); } catch (e) { print(\"refused\\n\"); }";
    EXPECT_EQ(run(script), "class\nclass\nclass\ninstance\ntrue\n0\nrefused\nrefused\nrefused\n");
}

// Left and right angles taken from the toolkit for a stereo layout. They must differ, or the
// comparisons below could not tell mask [0, 1] from [0, 2].
TEST_F(PluginScriptApiRegistrationTest, RootSpeakerAngleTakesOneMaskAndTheCurrentOutput) {
    const float left = Toolkit::getSpeakerAngle(Toolkit::Speaker::L, Toolkit::SpeakerLayout::Stereo);
    const float right = Toolkit::getSpeakerAngle(Toolkit::Speaker::R, Toolkit::SpeakerLayout::Stereo);
    ASSERT_NE(left, right);
    // The root answer must match the method on plugin and, for the fixture's stereo output, the
    // toolkit's own value, which std::to_string writes into the script as a decimal literal.
    EXPECT_EQ(run("say(getSpeakerAngle([0, 1]) == plugin.getSpeakerAngle([0, 1]));"
                  "say(getSpeakerAngle([0, 2]) == plugin.getSpeakerAngle([0, 2]));"
                  "say(getSpeakerAngle([0, 1]) == " +
                  std::to_string(left) + "); say(getSpeakerAngle([0, 2]) == " + std::to_string(right) + ");"),
              "true\ntrue\ntrue\ntrue\n");
}

// The expected answers follow the fixture's plug-in: two channels, config [0, 3], "R" at index 1,
// and channel 1 on speaker [0, 2].
TEST_F(PluginScriptApiRegistrationTest, RootWrappersForwardToThePlugin) {
    EXPECT_EQ(
        run("say(getChannelCount()); say(getChannelConfig()); say(getSpeakerIndexForOutputConfig(\"R\"));"
            "say(getChannel(1).speaker);"),
        "2\n[0, 3]\n1\n[0, 2]\n");
}

TEST_F(PluginScriptApiRegistrationTest, ASecondEngineIsBoundAnewAndOutlivesTheFirst) {
    auto second = std::make_unique<script::test::ScriptHarness>();
    ASSERT_TRUE(registerInto(*second));
    // Registering into the second harness repoints the plug-in's script VM to that harness.
    EXPECT_EQ(static_cast<void*>(reverbPlugin().getScriptVm()), static_cast<void*>(second->vm()));
    EXPECT_EQ(
        runIn(*second,
              "say(getChannelCount()); say(getSpeakerAngle([0, 1]) == plugin.getSpeakerAngle([0, 1]));"),
        "2\ntrue\n");
    // Destroying the first engine must leave the second fully working, since the second was bound
    // on its own.
    engine.reset();
    EXPECT_EQ(runIn(*second, "say(getChannel(0).speaker); say(Notification.ImpulseModelChanged);"),
              "[0, 1]\n0\n");
    // Handing the second engine to the fixture lets its teardown release it the same way it
    // releases the original.
    engine = std::move(second);
}

TEST_F(PluginScriptApiRegistrationTest, TheEnginePrintsIntoThePluginLog) {
    std::vector<std::string> infos;
    script::test::ScriptRun result;
    {
        // The log capture and the harness live in this block so that both end before the checks;
        // only their results are kept.
        CapturedLog log;
        script::test::ScriptHarness harness;
        // Registers through the host property entry, the same entry the failing-registration test
        // uses.
        EXPECT_TRUE(plugin->queryProperty("registerSquirrel", harness.vm(), 0));
        result = harness.run("print(\"from the script \" + 42);");
        infos = log.lines(spdlog::level::info);
    }
    // Nothing reaches the harness's own print capture. The line arrives as an info entry in the
    // plug-in log instead, with 42 joined on as text.
    EXPECT_EQ(result.printed, "");
    EXPECT_NE(std::find(infos.begin(), infos.end(), "from the script 42"), infos.end());
}

// A root table that refuses new slots: the wrappers of "plugin" cannot be defined.
TEST_F(PluginScriptApiRegistrationTest, AFailingRegistrationIsLoggedAndAnsweredTrue) {
    script::test::ScriptHarness harness;
    // A table whose _newslot throws on every new key.
    ASSERT_EQ(runIn(harness, "::locked := { _newslot = function(k, v) { throw \"locked\"; } };"), "");
    HSQUIRRELVM v = harness.vm();
    const SQInteger top = sq_gettop(v);
    // Pushes the root table and fetches locked by key, with sq_get replacing the key on the stack
    // by its value. sq_setdelegate then pops that table and makes it the root table's delegate, so
    // any new root slot now throws.
    sq_pushroottable(v);
    sq_pushstring(v, "locked", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    // Restores the stack to the recorded top, which the check after registration compares against.
    sq_settop(v, top);

    // Captures the error the plug-in logs while it registers into the locked engine.
    const CapturedLog log;
    EXPECT_TRUE(plugin->queryProperty("registerSquirrel", v, 0));
    const std::vector<std::string> errors = log.errors();
    // Exactly one error is expected, carrying the wrapper-failure text after the "registerSquirrel
    // failed: " prefix.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("registerSquirrel failed: ") + PluginScriptApi::kPluginWrapperFailure);
    // Pins the constant's text, so any change to the logged message shows up here.
    EXPECT_STREQ(PluginScriptApi::kPluginWrapperFailure,
                 "Method to root function script execution for class Plugin failed!");
    // The engine's stack is as it was; the plug-in still serves the next editor.
    EXPECT_EQ(sq_gettop(v), top);
    // run uses the fixture's own engine, not the locked harness.
    EXPECT_EQ(run("say(getChannelCount());"), "2\n");
}

} // namespace
} // namespace plugin_script_api_registration_test
} // namespace halvo::test
