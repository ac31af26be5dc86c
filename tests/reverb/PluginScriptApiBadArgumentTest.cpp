// Every function the plug-in binds, called with what a careless or hostile script may pass: wrong
// types and counts, huge and negative numbers, text that is not UTF-8, tables that contain
// themselves or nest deeply, masks of the wrong shape. Each call ends in a script error with its
// text or in its defined answer; none reaches the host.

#include "PluginScriptFixture.h"

#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/scripthost/ScriptInt64.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvo::test {
namespace plugin_script_api_bad_argument_test {
namespace {

// The answers for errors the toolkit raises itself, written in the same "error: " form that the
// other expected answers use.
const std::string kShape = std::string("error: ") + Toolkit::ScriptInt64::kShapeError;
const std::string kCycle = std::string("error: ") + Toolkit::ScriptJson::kCycleError;
const std::string kTooDeep = std::string("error: ") + Toolkit::ScriptJson::kTooDeepError;

// Builds the engine's type-check message, with parameters counted from 1: invalidType(3, "string",
// "float|integer") is the answer when loadBitmapAsync gets text as its third argument.
std::string invalidType(int parameter, const char* given, const char* expected) {
    return "error: parameter " + std::to_string(parameter) + " has an invalid type '" + given +
           "' ; expected: '" + expected + "'";
}

// Defines ::selfTable, ::selfArray, ::deep (300 tables inside each other), ::huge (1e30) and
// ::bigText (1 KiB) in the engine.
constexpr char kHostileValues[] = R"(
::selfTable := {};
selfTable.me := selfTable;
::selfArray := [1];
selfArray.append(selfArray);
::deep := {};
var t = deep;
for (var i = 0; i < 300; ++i) {
    t.next := {};
    t = t.next;
}
::huge := 1000000.0 * 1000000.0 * 1000000.0 * 1000000.0 * 1000000.0;
::bigText := "";
for (var i = 0; i < 16; ++i)
    bigText += "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
)";

// Every test starts from the plain fixture plus the hostile globals, so any case can name
// selfTable, selfArray, deep, huge or bigText.
class PluginScriptApiBadArgumentTest : public PluginScriptFixture {
  protected:
    void SetUp() override {
        PluginScriptFixture::SetUp();
        // An empty answer means the setup script neither printed anything nor failed. A fatal
        // failure here keeps the test body from running against globals that were only half
        // defined.
        ASSERT_EQ(run(kHostileValues), "");
    }

    // Each case runs as its own script, wrapped in attempt so that a thrown error becomes the
    // printed answer. Globals and settings persist from one run to the next, so the cases that
    // read back (getClipboardData, loadPreferences, the get*Setting calls) depend on the case just
    // before them.
    void expectAnswers(const std::vector<std::pair<std::string, std::string>>& cases) {
        // Streaming the call text labels any mismatch with the case that produced it.
        for (const auto& [call, answer] : cases)
            EXPECT_EQ(run("print(attempt(function() { return " + call + "; }));"), answer) << call;
    }
};

TEST_F(PluginScriptApiBadArgumentTest, MasksOfTheWrongShapeAreScriptErrors) {
    // These are the entry points that take a speaker mask; the last one checks the method form on
    // plugin alongside the root wrappers.
    const std::vector<std::string> maskFunctions = {
        "getSpeakerName",  "getSpeakerShortName",   "getChannelConfigName", "isLeftSpeaker",
        "isRightSpeaker",  "speakerToIndex",        "rightFromLeftSpeaker", "leftFromRightSpeaker",
        "getSpeakerAngle", "plugin.getSpeakerAngle"};
    // Twelve values that are not a two-element array: scalars, text, empty and wrong-length
    // arrays, a table that contains itself, an instance and a class.
    const std::vector<std::string> badMasks = {"5",         "\"[0, 1]\"", "null",   "{}",      "[]",  "[1]",
                                               "[1, 2, 3]", "selfTable",  "plugin", "Channel", "1.5", "true"};
    std::vector<std::pair<std::string, std::string>> cases;
    // Every function is paired with every mask, giving 10 × 12 = 120 cases, and each one must
    // answer with the shape error.
    for (const std::string& function : maskFunctions)
        for (const std::string& mask : badMasks)
            cases.emplace_back(function + "(" + mask + ")", kShape);
    // getSpeakerAngle's root form of two masks is gone; the old two-mask form would now be a count error.
    cases.emplace_back("getSpeakerAngle([0, 1], [0, 3])", "error: wrong number of parameters");
    expectAnswers(cases);
}

TEST_F(PluginScriptApiBadArgumentTest, MaskElementsReadAsIntegersWhateverTheyAre) {
    // Once the array has two elements, each element is converted without a type check. Fractions
    // truncate, so 0.9 and 1.7 read as 0 and 1 and give Left. Text and null answer the same as 0,
    // true as 1. ±huge saturates, so huge reads as 2147483647 and -huge as -2147483648.
    expectAnswers({
        {"getSpeakerName([0.9, 1.7])", "Left"},
        {"getSpeakerName([\"x\", 1])", "Left"},
        {"getSpeakerName([null, true])", "Left"},
        {"getSpeakerName([false, selfArray])", "null"},
        {"speakerToIndex([selfArray, 4])", "2"},
        {"rightFromLeftSpeaker([huge, -huge])", "[2147483647, -2147483648]"},
        {"getChannelConfigName([huge, huge])", "Unknown"},
        {"isLeftSpeaker([-1, -1])", "true"},
        {"speakerToIndex([-2147483648, 0])", "-1"},
    });
}

// Scalar parameters accept integer, float or bool and reject anything else with the type message.
// Numbers out of range still get a defined answer, such as null from getChannel for ±huge.
TEST_F(PluginScriptApiBadArgumentTest, IntegersTextsAndNumbersOfEveryKind) {
    // getSpeakerIndexForOutputConfig takes any type and answers -1 for a table, non-UTF-8 bytes, 1
    // KiB of text or a cycle. The isn't-static cases show that instance methods refuse to run on a
    // class or on an instance of another class.
    expectAnswers({
        {"indexToSpeaker(huge)", "[-2147483648, 0]"},
        {"indexToSpeaker(-huge)", "[0, 1]"},
        {"indexToSpeaker(-2147483648)", "[0, 1]"},
        {"indexToSpeaker(null)", invalidType(1, "null", "integer|float|bool")},
        {"indexToSpeaker(\"3\")", invalidType(1, "string", "integer|float|bool")},
        {"indexToSpeaker([3])", invalidType(1, "array", "integer|float|bool")},
        {"plugin.getChannel(huge)", "null"},
        {"plugin.getChannel(-huge)", "null"},
        {"getChannel(\"0\")", invalidType(1, "string", "integer|float|bool")},
        {"getChannel({})", invalidType(1, "table", "integer|float|bool")},
        {"getSpeakerIndexForOutputConfig({})", "-1"},
        {"getSpeakerIndexForOutputConfig(\"\\xFF\\xFE\")", "-1"},
        {"getSpeakerIndexForOutputConfig(bigText)", "-1"},
        {"getSpeakerIndexForOutputConfig(selfTable)", "-1"},
        {"getChannel(0).getPeak(1)", "error: wrong number of parameters"},
        {"getChannel(0).getRmsSquared(null)", "error: wrong number of parameters"},
        {"Channel.getPeak()", "error: This function isn't static"},
        {"Channel.getPeak.call(plugin)", "error: This function isn't static"},
        {"Plugin.getChannelCount.call(getChannel(0))", "error: This function isn't static"},
        {"loadBitmapAsync(\"one\", \"a.png\", 1.0)", invalidType(1, "string", "integer|float|bool")},
        {"loadBitmapAsync(1, \"a.png\", \"big\")", invalidType(3, "string", "float|integer")},
        {"loadBitmapAsync(null, null, null)", invalidType(1, "null", "integer|float|bool")},
    });
}

// Serialising for preferences or the clipboard stops with an error on a cycle (including one
// nested inside an array) and on the 300-level nesting. Text that is not UTF-8 instead comes back
// as false and is not thrown.
TEST_F(PluginScriptApiBadArgumentTest, JsonValuesThatHaveNoFileForm) {
    // Several cases write a value and the next reads it back. A lone function gives null. The
    // plugin, the class and a channel become nulls next to the kept 1. The 1 KiB text comes back
    // unchanged.
    expectAnswers({
        {"savePreferences(selfTable)", kCycle},
        {"savePreferences(selfArray)", kCycle},
        {"setClipboardData([selfTable])", kCycle},
        {"savePreferences(deep)", kTooDeep},
        {"setClipboardData(deep)", kTooDeep},
        {"savePreferences(\"\\xFF\")", "false"},
        {"setClipboardData({[\"\\xC3\"] = 1})", "false"},
        // Functions, classes and instances have no JSON form: they are written as null.
        {"setClipboardData(function() {})", "true"},
        {"getClipboardData()", "null"},
        {"setClipboardData([plugin, Channel, getChannel(0), 1])", "true"},
        {"show(getClipboardData())", "[null, null, null, 1]"},
        {"savePreferences(bigText)", "true"},
        {"loadPreferences() == bigText", "true"},
        {"savePreferences()", "error: wrong number of parameters"},
    });
}

// Setters answer null. Keys of null and of 1 KiB are accepted and read back what was set, and a
// non-bool value such as selfTable is stored and read back as true.
TEST_F(PluginScriptApiBadArgumentTest, SettingsTakeAnyKeyAndTypedValues) {
    // Double settings type-check both the value and the default. -huge round-trips as -1e+30, and
    // a key that was never set answers its default, 7.
    expectAnswers({
        {"setBoolSetting(null, true)", "null"},
        {"getBoolSetting(null, false)", "true"},
        {"setBoolSetting(\"k\", selfTable)", "null"},
        {"getBoolSetting(\"k\", null)", "true"},
        {"setDoubleSetting(\"d\", \"1.5\")", invalidType(2, "string", "float|integer")},
        {"setDoubleSetting(\"d\", null)", invalidType(2, "null", "float|integer")},
        {"getDoubleSetting(\"d\", \"x\")", invalidType(2, "string", "float|integer")},
        {"setDoubleSetting(\"d\", -huge)", "null"},
        {"getDoubleSetting(\"d\", 0)", "-1e+30"},
        {"getDoubleSetting(\"missing\", 7)", "7"},
        {"setBoolSetting(bigText, true)", "null"},
        {"getBoolSetting(bigText, false)", "true"},
        {"getBoolSetting(\"\", true)", "true"},
        {"setBoolSetting()", "error: wrong number of parameters"},
    });
}

} // namespace
} // namespace plugin_script_api_bad_argument_test
} // namespace halvo::test
