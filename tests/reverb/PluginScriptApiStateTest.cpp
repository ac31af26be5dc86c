// What the script keeps outside its own data: the A/B comparison in normal and in preset-creation
// mode, the two editor files (their bytes, strict reading, a failed save that keeps the old file)
// and the typed settings, all through "plugin" and its root wrappers.

#include "PluginScriptFixture.h"

#include "common/utils/Settings.h"
#include "reverb/EditorFiles.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace halvo::test {
namespace plugin_script_api_state_test {
namespace {

using tarrow::PluginParameters;

// The whole file as raw bytes, for exact comparison.
std::string fileBytes(const std::filesystem::path& path) {
    return script::test::readFile(path);
}

class PluginScriptApiStateTest : public PluginScriptFixture {
  protected:
    // Where both editor files land under this fixture's own folder root; the file checks depend on
    // it matching the plug-in's path.
    std::filesystem::path editorFolder() const {
        return std::filesystem::path(folders.root()) /
               "user/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo";
    }

    // ASSERT_EQ inside a void helper returns only from the helper, so a failure here does not stop
    // the test.
    void setPresetCreation(bool on) {
        ASSERT_EQ(run(std::string("setBoolSetting(\"presetCreation\", ") + (on ? "true" : "false") + ");"),
                  "");
    }

    float dryWet() { return plugin->getParameterMappedValue(PluginParameters::kDryWet); }
    // An edit as the editor makes it: a gesture around the new value.
    void edit(int index, float plain) {
        plugin->setParameterEditing(index, true);
        plugin->setParameterMappedValue(index, plain);
        plugin->setParameterEditing(index, false);
    }
    int position() { return reverbPlugin().getImpulseViewModel().getCurrentPositionIndex(); }
    // Sets the mix without a gesture and fails the helper if the position index is refused.
    void setState(float mix, int index) {
        plugin->setParameterMappedValue(PluginParameters::kDryWet, mix);
        ASSERT_TRUE(reverbPlugin().getImpulseViewModel().setCurrentPositionIndex(index));
    }
};

// A switch also hands the engine the description of what it brings back, Reverb Time and Width
// included (the description is the whole of what a chain is built from).
TEST_F(PluginScriptApiStateTest, ABSwitchesAndCopiesInBothModes) {
    auto& viewModel = reverbPlugin().getImpulseAudioViewModel();
    // Both modes run the same sequence from wherever the previous pass left the two sides.
    for (const bool presetCreation : {false, true}) {
        SCOPED_TRACE(presetCreation ? "preset creation" : "normal");
        setPresetCreation(presetCreation);
        setState(0.5f, 2);
        edit(PluginParameters::kReverbTime, 0.9f);
        edit(PluginParameters::kWidth, 0.0f);
        // The description sent for the state about to be copied: mix 0.5, position 2, Reverb Time
        // 0.9, Width 0.
        const auto copied = viewModel.getLastSent();
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(run("copyABState();"), "");
        setState(0.25f, 5);
        edit(PluginParameters::kReverbTime, 1.8f);
        edit(PluginParameters::kWidth, 1.0f);
        // The first switch goes to the other side, the second comes back.
        EXPECT_EQ(run("switchABState();"), "");
        EXPECT_EQ(dryWet(), 0.5f);
        EXPECT_EQ(position(), 2);
        // Matching the whole description shows the switch also brought back Reverb Time and Width,
        // not just the mix and position.
        EXPECT_TRUE(viewModel.getLastSent() == copied);
        EXPECT_EQ(run("plugin.switchABState();"), "");
        EXPECT_EQ(dryWet(), 0.25f);
        EXPECT_EQ(position(), 5);
        EXPECT_EQ(viewModel.getLastSent()->timeStretch, 1.0);

        // A copy makes both sides the same: a switch changes nothing.
        EXPECT_EQ(run("copyABState(); switchABState();"), "");
        EXPECT_EQ(dryWet(), 0.25f);
        EXPECT_EQ(position(), 5);

        // Copy, change, switch: back to what was copied, the position included.
        EXPECT_EQ(run("plugin.copyABState();"), "");
        setState(0.75f, 7);
        EXPECT_EQ(run("switchABState();"), "");
        EXPECT_EQ(dryWet(), 0.25f);
        EXPECT_EQ(position(), 5);
        EXPECT_EQ(run("switchABState();"), "");
        EXPECT_EQ(dryWet(), 0.75f);
        EXPECT_EQ(position(), 7);
    }
}

// Before any copy, the other side holds the start-up state: mix 1.0 and position 0. Switching back
// restores what was set, and switchABState returns null.
TEST_F(PluginScriptApiStateTest, TheFirstSwitchAppliesTheStartUpState) {
    setState(0.5f, 3);
    EXPECT_EQ(run("switchABState();"), "");
    EXPECT_EQ(dryWet(), 1.0f);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(run("say(switchABState());"), "null\n");
    EXPECT_EQ(dryWet(), 0.5f);
    EXPECT_EQ(position(), 3);
}

// The saved bytes show keys sorted (b, a, c becomes a, b, c), four-space indentation, an empty
// object kept on one line, an integer key written as "1", and a bare value written as just its
// JSON text.
TEST_F(PluginScriptApiStateTest, EditorFilesAreWrittenAsTheirExactBytes) {
    struct Case {
        std::string value;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"{a = 1}", "{\n    \"a\": 1\n}"},
        {"null", "null"},
        {"{b = [1, 2.5, true], a = \"h\\xC3\\xA4ll\", c = {}}",
         "{\n    \"a\": \"h\xC3\xA4ll\",\n    \"b\": [\n        1,\n        2.5,\n        true\n    ],\n"
         "    \"c\": {}\n}"},
        {"[]", "[]"},
        {"\"text\"", "\"text\""},
        {"-3", "-3"},
        {"{[1] = \"one\"}", "{\n    \"1\": \"one\"\n}"},
    };
    // The same cases run for each save/load pair and its file.
    for (const auto& [save, load, file] :
         {std::tuple{"savePreferences", "loadPreferences", "Preferences.json"},
          std::tuple{"setClipboardData", "getClipboardData", "Clipboard.json"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(run(std::string("say(") + load + "());"), "null\n"); // no file yet
        for (const Case& c : cases) {
            EXPECT_EQ(run(std::string("say(") + save + "(" + c.value + "));"), "true\n") << c.value;
            EXPECT_EQ(fileBytes(editorFolder() / file), c.bytes) << c.value;
        }
        // A root value saved through "plugin." and read back through the root wrapper; len()
        // counts its two keys.
        EXPECT_EQ(run(std::string("::kept := {a = 1, b = [\"x\", 0.5]}; say(plugin.") + save +
                      "(kept));"
                      "var back = " +
                      load + "(); say(back.a); say(back.b); say(back.len());"),
                  "true\n1\n[x, 0.5]\n2\n");
    }
}

// Whitespace around a single value is accepted. Trailing text, comments, a second value, empty or
// blank text, a cut-off value, bytes that are not UTF-8, and 300-deep nesting each read as null.
// 4294967297 is 2^32 + 1, which keeps 1.
TEST_F(PluginScriptApiStateTest, EditorFilesAreReadStrictly) {
    struct Case {
        std::string text;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"  [1, 2]  \n", "[1, 2]"},
        {"{\"a\": 1} x", "null"},
        {"{\"a\": 1} // note", "null"},
        {"/* note */ 1", "null"},
        {"{\"a\": 1}{\"b\": 2}", "null"},
        {"", "null"},
        {"   ", "null"},
        {"{\"a\": ", "null"},
        {"[\"\xFF\"]", "null"},
        {"null", "null"},
        {"4294967297", "1"}, // the low 32 bits
        {std::string(300, '[') + std::string(300, ']'), "null"},
    };
    // No save has run in this test, so the folder may not exist yet.
    std::filesystem::create_directories(editorFolder());
    for (const Case& c : cases) {
        // trunc makes each case replace the previous text entirely.
        std::ofstream(editorFolder() / "Clipboard.json", std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(run("say(getClipboardData());"), c.read + "\n") << c.text;
    }
}

TEST_F(PluginScriptApiStateTest, ASaveThatCannotBeWrittenKeepsTheOldFile) {
    ASSERT_EQ(run("say(savePreferences({kept = true}));"), "true\n");
    const std::string old = fileBytes(editorFolder() / "Preferences.json");
    // Text that is not UTF-8 has no JSON form.
    EXPECT_EQ(run("say(savePreferences({a = \"\\xFF\\xFE\"}));"), "false\n");
    EXPECT_EQ(run("say(savePreferences([\"ok\", {b = \"\\xC3\"}]));"), "false\n");
    EXPECT_EQ(fileBytes(editorFolder() / "Preferences.json"), old);
    // A folder where the file should be.
    std::filesystem::create_directories(editorFolder() / "Clipboard.json" / "inside");
    EXPECT_EQ(run("say(setClipboardData(1));"), "false\n");
    EXPECT_TRUE(std::filesystem::is_directory(editorFolder() / "Clipboard.json" / "inside"));
    EXPECT_EQ(run("say(getClipboardData());"), "null\n");
    EXPECT_EQ(run("say(loadPreferences().kept);"), "true\n");
}

// Cases run in order in one engine, so later cases see earlier writes. A missing key gives the
// default. A bool set from 0 reads false, and from "text" reads true. A bool reads as the double
// 1, and the double 0.5 reads as true. "a/b" and "a.b" reach one key, the empty key stores
// nothing, and both setters return null.
TEST_F(PluginScriptApiStateTest, SettingsAreTypedAndReadBackAtOnce) {
    struct Case {
        std::string script;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"say(getBoolSetting(\"missing\", true)); say(getBoolSetting(\"missing\", false));", "true\nfalse\n"},
        {"say(getDoubleSetting(\"missing\", 2.5));", "2.5\n"},
        {"setBoolSetting(\"flag\", true); say(getBoolSetting(\"flag\", false)); say(getBoolSetting(\"flag\", "
         "true));",
         "true\ntrue\n"},
        {"setBoolSetting(\"flag\", 0); say(plugin.getBoolSetting(\"flag\", true));", "false\n"},
        {"setBoolSetting(\"flag\", \"text\"); say(getBoolSetting(\"flag\", false));", "true\n"},
        {"setDoubleSetting(\"scale\", 1.25); say(getDoubleSetting(\"scale\", 0.0));", "1.25\n"},
        {"setDoubleSetting(\"scale\", 3); say(getDoubleSetting(\"scale\", 0.0));", "3\n"},
        {"setBoolSetting(\"both\", true); say(getDoubleSetting(\"both\", 0.0));", "1\n"},
        {"setDoubleSetting(\"both\", 0.5); say(getBoolSetting(\"both\", false));", "true\n"},
        {"setBoolSetting(\"a/b\", true); say(getBoolSetting(\"a.b\", false));", "true\n"},
        {"setBoolSetting(\"\", true); say(getBoolSetting(\"\", false));", "false\n"},
        {"say(setBoolSetting(\"x\", true)); say(setDoubleSetting(\"y\", 1));", "null\nnull\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.printed) << c.script;
    // The store the plug-in reads is the one the script wrote.
    EXPECT_EQ(reverbPlugin().getSettings().readValue("scale").doubleValue(), 3.0);
    EXPECT_EQ(reverbPlugin().getSettings().readValue("a.b").boolValue(), true);
}

} // namespace
} // namespace plugin_script_api_state_test
} // namespace halvo::test
