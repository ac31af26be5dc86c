// The header's presets in the real editor over the real plug-in, in the fixture's own folders: the
// browser lists the factory "init" preset; saving through the name dialog, loading (parameters come
// back), renaming, new folders, deleting with a remembered answer, previous/next order, refused
// names and the browser's keys, all without a script error.

#include "EditorScriptFixture.h"

#include "support/ReverbTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace editor_presets_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

namespace fs = std::filesystem;

using namespace halvo::test::keys;

class EditorPresetsTest : public halvo::test::EditorScriptFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        ASSERT_EQ(evaluate("presetStoreOrNull() != null"), "true");
    }

    fs::path userFolder() { return fs::path(evaluate("presetStoreOrNull().userPresetsPath()")); }

    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            editor->tick();
    }

    // Types into the focused field of the top dialog and presses Return.
    void answerTopDialog(const std::string& text) {
        ASSERT_GT(evaluateInt("openDialogs.len()"), 0);
        editor->textInput(0, text.c_str());
        editor->keyDown(0, kKeyReturn);
    }

    // The browser's row (index in its rows) whose text is `text`, or -1.
    int rowOf(const std::string& text) {
        const int rows = evaluateInt("presetBrowser.items.rows.len()");
        for (int i = 0; i < rows; ++i)
            if (evaluate("presetBrowser.items.rows[" + std::to_string(i) + "].node.text") == text)
                return i;
        return -1;
    }

    void clickRow(const std::string& text, int button = 1) {
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text;
        clickOn("presetBrowser.items.rows[" + std::to_string(row) + "]", button);
    }

    // The plug-in's Dry/Wet, a continuous parameter the presets carry: its index as text, or "-1".
    std::string dryWet() {
        return evaluate("(function() { for (var i = 0; i < dsp.getParameterCount(); ++i) "
                        "if (dsp.getParameterName(i) == \"Dry/Wet\") return i; return -1; })()");
    }
    void setDryWet(double value) {
        run("dsp.setParameterValue(" + dryWet() + ", " + std::to_string(value) + ");");
    }
    double dryWetValue() { return std::stod(evaluate("dsp.getParameterValue(" + dryWet() + ")")); }

    void expectNoScriptError() { EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors()); }
};

class EditorPresetsPixelTest : public EditorPresetsTest {};

TEST_P(EditorPresetsTest, TheBrowserListsTheFactoryInitAsASystemPreset) {
    EXPECT_EQ(evaluate("indexOf(presetListing(true), \"init\") >= 0"), "true");
    EXPECT_EQ(evaluate("presetListing(false).len()"), "0");
    clickOn("presetButton");
    ASSERT_EQ(evaluate("isPresetBrowserOpen()"), "true");
    EXPECT_EQ(evaluate("presetBrowser.systemFolder.children[0].text"), "init");
    EXPECT_EQ(evaluate("presetBrowser.systemFolder.children[0].data.user"), "false");
    EXPECT_GE(rowOf("init"), 0);
    // A press outside closes it.
    click(900, 600);
    EXPECT_EQ(evaluate("isPresetBrowserOpen()"), "false");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, SavedThroughTheNameDialogAndLoadedFromTheBrowserRestoresParameters) {
    ASSERT_NE(dryWet(), "-1");
    setDryWet(0.25);
    const double saved = dryWetValue();
    run("widget.showPage(0);");
    clickOn("presetSaveButton");
    answerTopDialog("Mine");
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Mine"));
    EXPECT_EQ(evaluate("data.presetName"), "Mine");
    EXPECT_EQ(evaluate("data.presetIsUser"), "true");

    setDryWet(0.75);
    const double changed = dryWetValue();
    ASSERT_GT(std::abs(changed - saved), 0.1);
    run("data.presetName = \"\"; widget.showPage(2);");
    clickOn("presetButton");
    clickRow("Mine");
    // The preset's editor data is taken at once; the views follow on the next tick.
    EXPECT_EQ(evaluate("data.page"), "0");
    EXPECT_EQ(evaluate("widget.pageButtons[2].checked"), "true");
    ticks(1);
    EXPECT_EQ(evaluate("widget.pageButtons[0].checked"), "true");
    ticks(2);
    // Tolerance: the value goes through the state text as a float; 1e-5.
    EXPECT_NEAR(dryWetValue(), saved, 1e-5);
    EXPECT_EQ(evaluate("data.presetName"), "Mine");
    EXPECT_EQ(evaluate("isPresetBrowserOpen()"), "false");
    expectNoScriptError();
}

// A user preset "short" (Reverb Time 0.9 s, Width 0) loaded from the browser while the plug-in
// plays other values is what plays: the impulse response is the one the saving instance had (T30
// within 0.05 s, samples within 1e-5), rendered offline at the recordings' rate.
TEST_P(EditorPresetsTest, AUserPresetsReverbTimeAndWidthArePlayed) {
    constexpr float kRate = 44100.0f;
    constexpr std::size_t kImpulseAt = 4410;
    const auto edit = [&](const char* id, float plain) {
        const int index = plugin->getParameterIndex(id);
        plugin->setParameterEditing(index, true);
        plugin->setParameterMappedValue(index, plain);
        plugin->setParameterEditing(index, false);
    };
    // A faint click lets the newest chain in and its fade end; a reset then clears what it left.
    const auto impulseResponse = [&] {
        halvo::test::Planar prime(2, std::vector<float>(static_cast<std::size_t>(0.1 * kRate), 0.0f));
        for (auto& channel : prime)
            channel[0] = 1e-4f;
        halvo::test::processAll(*plugin, prime);
        plugin->reset();
        halvo::test::Planar input(2, std::vector<float>(kImpulseAt + 35280, 0.0f));
        for (auto& channel : input)
            channel[kImpulseAt] = 1.0f;
        halvo::test::Planar output = halvo::test::processAll(*plugin, input);
        for (auto& channel : output)
            channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(kImpulseAt));
        return output;
    };
    const auto reverbTime = [&](const halvo::test::Planar& response) {
        return halvo::test::reverbTimeOf(response, kRate, static_cast<std::size_t>(0.01 * kRate));
    };

    edit("reverbTime", 0.9f);
    edit("width", 0.0f);
    halvo::test::startPlugin(*plugin, kRate);
    const halvo::test::Planar saved = impulseResponse();
    ASSERT_GT(reverbTime(saved), 0.0);
    EXPECT_EQ(evaluate("savePresetNamed(\"\", \"short\")"), "true");

    edit("reverbTime", 1.8f);
    edit("width", 1.0f);
    clickOn("presetButton");
    clickRow("short");
    EXPECT_EQ(evaluate("data.presetName"), "short");
    const halvo::test::Planar loaded = impulseResponse();
    EXPECT_NEAR(reverbTime(loaded), reverbTime(saved), 0.05);
    for (std::size_t c = 0; c < saved.size(); ++c) {
        float worst = 0.0f;
        for (std::size_t i = 0; i < saved[c].size(); ++i)
            worst = std::max(worst, std::fabs(loaded[c][i] - saved[c][i]));
        EXPECT_LE(worst, 1e-5f) << "channel " << c;
    }
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, SavingOverAnExistingPresetAsksFirst) {
    ASSERT_NE(dryWet(), "-1");
    setDryWet(0.25);
    const double first = dryWetValue();
    run("savePresetNamed(\"\", \"Take\");");
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "Take"));
    setDryWet(0.75);
    const double changed = dryWetValue();
    EXPECT_EQ(evaluate("savePresetNamed(\"\", \"Take\")"), "true");
    ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
    // No: the preset stays as it was.
    run("openDialogs.top().close();");
    run("loadPreset(\"Take\", true);");
    // Tolerance: a float through the state text; 1e-5.
    EXPECT_NEAR(dryWetValue(), first, 1e-5);
    // Yes replaces it.
    setDryWet(0.75);
    run("savePresetNamed(\"\", \"Take\");");
    editor->keyDown(0, kKeyReturn);
    setDryWet(0.25);
    run("loadPreset(\"Take\", true);");
    EXPECT_NEAR(dryWetValue(), changed, 1e-5);
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, NewFolderSaveInsideItAndRenameThroughTheBrowser) {
    clickOn("presetButton");
    ASSERT_EQ(evaluate("isPresetBrowserOpen()"), "true");
    clickRow("User Presets");
    clickOn("presetBrowser.newFolderButton");
    answerTopDialog("Strings");
    EXPECT_TRUE(fs::is_directory(userFolder() / "Strings"));
    EXPECT_GE(rowOf("Strings"), 0);

    // With the folder selected, "Save" saves into it.
    clickRow("Strings");
    clickOn("presetBrowser.saveHereButton");
    answerTopDialog("Warm");
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Strings" / "Warm"));
    EXPECT_EQ(evaluate("data.presetName"), "Strings/Warm");

    clickRow("Warm");
    // The click loaded it and closed the browser; open it again to rename.
    clickOn("presetButton");
    clickRow("Warm", 2);
    run("closeAllMenus();");
    ASSERT_EQ(evaluate("presetBrowser.selectedNode.data.name"), "Strings/Warm");
    clickOn("presetBrowser.renameButton");
    answerTopDialog("Cold");
    EXPECT_FALSE(fs::exists(userFolder() / "Strings" / "Warm"));
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Strings" / "Cold"));
    // The loaded preset follows its new name.
    EXPECT_EQ(evaluate("data.presetName"), "Strings/Cold");
    EXPECT_GE(rowOf("Cold"), 0);

    // A folder renamed carries the loaded preset's name along.
    EXPECT_EQ(evaluate("renameUserPreset(\"Strings/\", \"Brass\")"), "true");
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Brass" / "Cold"));
    EXPECT_EQ(evaluate("data.presetName"), "Brass/Cold");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, DeleteAsksAndARememberedYesDeletesWithoutAsking) {
    run("savePresetNamed(\"\", \"One\"); savePresetNamed(\"\", \"Two\");");
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "One"));
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "Two"));
    run("promptDeletePreset(\"One\");");
    ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
    EXPECT_TRUE(fs::exists(userFolder() / "One"));
    clickOn("openDialogs.top().rememberBox");
    ASSERT_EQ(evaluate("openDialogs.top().rememberBox.checked"), "true");
    editor->keyDown(0, kKeyReturn);
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
    EXPECT_FALSE(fs::exists(userFolder() / "One"));

    run("promptDeletePreset(\"Two\");");
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
    EXPECT_FALSE(fs::exists(userFolder() / "Two"));
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, DeletingAFolderRemovesWhatItHolds) {
    run("createUserPresetFolder(\"\", \"Kit\"); savePresetNamed(\"Kit/\", \"Snare\");");
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "Kit" / "Snare"));
    run("promptDeletePreset(\"Kit/\");");
    editor->keyDown(0, kKeyReturn);
    EXPECT_FALSE(fs::exists(userFolder() / "Kit"));
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, NextAndPreviousStepThroughSystemThenUserPresetsAndWrapAround) {
    run("savePresetNamed(\"\", \"B\"); savePresetNamed(\"\", \"A\"); data.presetName = \"\";");
    // Expected order: the system's presets, then the user's, each sorted.
    const std::vector<std::string> order = {"init", "A", "B"};
    for (std::size_t i = 0; i < order.size() + 1; ++i) {
        clickOn("presetNextButton");
        EXPECT_EQ(evaluate("data.presetName"), order[i % order.size()]) << i;
        ticks(1);
    }
    clickOn("presetPrevButton");
    EXPECT_EQ(evaluate("data.presetName"), "B");
    clickOn("presetPrevButton");
    EXPECT_EQ(evaluate("data.presetName"), "A");
    EXPECT_EQ(evaluate("data.presetIsUser"), "true");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, InvalidNamesAreRefusedAndNothingIsWritten) {
    const char* names[] = {"", ".", "..", "a/b", "bad:name", "trailing.", "trailing ", ".hidden", "que?"};
    for (const char* name : names) {
        const std::string quoted = std::string("\"") + name + "\"";
        EXPECT_EQ(evaluate("isValidPresetName(" + quoted + ")"), "false") << name;
        EXPECT_EQ(evaluate("savePresetNamed(\"\", " + quoted + ")"), "false") << name;
        // The refusal is told in a message; close it.
        run("while (openDialogs.len() > 0) openDialogs.top().close();");
    }
    EXPECT_EQ(evaluate("createUserPresetFolder(\"\", \"x/y\")"), "false");
    run("while (openDialogs.len() > 0) openDialogs.top().close();");
    EXPECT_EQ(evaluate("presetListing(false).len()"), "0");
    EXPECT_TRUE(!fs::exists(userFolder()) || fs::is_empty(userFolder()));
    // The name dialog keeps OK disabled for such a name.
    clickOn("presetSaveButton");
    ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
    editor->textInput(0, "no/slash");
    editor->keyDown(0, kKeyReturn);
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 1);
    EXPECT_EQ(evaluate("presetListing(false).len()"), "0");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, KeysMoveOpenCloseAndLoadInTheBrowser) {
    run("createUserPresetFolder(\"\", \"Dir\"); savePresetNamed(\"Dir/\", \"Inner\");"
        "data.presetName = \"\";");
    clickOn("presetButton");
    ASSERT_EQ(evaluate("isPresetBrowserOpen()"), "true");
    // Rows: Factory Presets, init, User Presets, Dir (closed).
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "Factory Presets");
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "init");
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "Dir");
    EXPECT_EQ(rowOf("Inner"), -1);
    EXPECT_TRUE(editor->keyDown(0, kKeyRight));
    EXPECT_GE(rowOf("Inner"), 0);
    EXPECT_TRUE(editor->keyDown(0, kKeyRight));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "Inner");
    EXPECT_TRUE(editor->keyDown(0, kKeyLeft));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "Dir");
    EXPECT_TRUE(editor->keyDown(0, kKeyLeft));
    EXPECT_EQ(rowOf("Inner"), -1);
    EXPECT_TRUE(editor->keyDown(0, kKeyUp));
    EXPECT_TRUE(editor->keyDown(0, kKeyUp));
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "init");
    EXPECT_TRUE(editor->keyDown(0, kKeyReturn));
    EXPECT_EQ(evaluate("data.presetName"), "init");
    EXPECT_EQ(evaluate("data.presetIsUser"), "false");
    EXPECT_EQ(evaluate("isPresetBrowserOpen()"), "false");
    ticks(2);
    clickOn("presetButton");
    EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
    EXPECT_EQ(evaluate("isPresetBrowserOpen()"), "false");
    // The main view has the keys again.
    EXPECT_EQ(evaluate("keyGrabber.top() == widget"), "true");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, APresetLoadKeepsTheWindowsZoom) {
    run("savePresetNamed(\"\", \"Zoomed\");");
    run("pluginWidget.setZoom(1.5);");
    ASSERT_EQ(evaluate("data.zoom"), "1.5");
    run("loadPreset(\"Zoomed\", true);");
    ticks(2);
    EXPECT_EQ(evaluate("data.zoom"), "1.5");
    EXPECT_EQ(evaluate("pluginWidget.zoom"), "1.5");
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, ALongListScrollsAndTheSelectionStaysInView) {
    run("for (var i = 0; i < 40; ++i) writeUserPreset(format(\"P%02d\", i));");
    ASSERT_EQ(evaluate("presetListing(false).len()"), "40");
    clickOn("presetButton");
    ASSERT_EQ(evaluate("isPresetBrowserOpen()"), "true");
    EXPECT_EQ(evaluate("presetBrowser.area.scrollBar._visible"), "true");
    // The loaded preset (the last one written) is scrolled into view.
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "P39");
    const auto rowInView = [this]() {
        const std::string row =
            std::to_string(evaluateInt("presetBrowser.rowIndexOf(presetBrowser.selectedNode)"));
        const std::string top = "(" + row + " * presetBrowser.rowHeight)";
        return evaluate(
            top + " >= presetBrowser.area.offset() && " + top +
            " + presetBrowser.rowHeight <= presetBrowser.area.offset() + presetBrowser.area.height");
    };
    EXPECT_EQ(rowInView(), "true");
    const double bottom = std::stod(evaluate("presetBrowser.area.offset()"));
    EXPECT_GT(bottom, 0.0);
    // The wheel scrolls by 24 units a step, within the range.
    const auto [cx, cy] = centreOf("presetBrowser.area");
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, 2.0f);
    EXPECT_DOUBLE_EQ(std::stod(evaluate("presetBrowser.area.offset()")), bottom - 48.0);
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, 1000.0f);
    EXPECT_DOUBLE_EQ(std::stod(evaluate("presetBrowser.area.offset()")), 0.0);
    // Keys walking down keep the selection in view.
    for (int i = 0; i < 50; ++i)
        editor->keyDown(0, kKeyDown);
    EXPECT_EQ(evaluate("presetBrowser.selectedNode.text"), "P39");
    EXPECT_EQ(rowInView(), "true");
    // Dragging the thumb to the top scrolls to the start.
    const auto [tx, ty] = centreOf("presetBrowser.area.scrollBar");
    const double thumbTop = std::stod(evaluate("presetBrowser.area.scrollBar.thumbSpan()[0]"));
    const double barTop = std::stod(evaluate("presetBrowser.area.scrollBar.positionInWindow()[1]"));
    const double grab = barTop + thumbTop + 4;
    editor->mouseDown(0, px(tx), px(grab), 1);
    editor->mouseMove(0, px(tx), px(grab - 2000));
    editor->mouseUp(0, px(tx), px(grab - 2000), 1);
    EXPECT_DOUBLE_EQ(std::stod(evaluate("presetBrowser.area.offset()")), 0.0);
    expectNoScriptError();
}

TEST_P(EditorPresetsTest, AListWidgetSelectsScrollsAndActivates) {
    run("listActivated := -1; testList := ListWidget(pluginWidget); testList.setGeometry(100, 100, 300, 120);"
        "testList.setColumns([\"Name\", \"Kind\"], [2.0, 1.0]);"
        "testList.setRows([[\"a\", \"x\"], [\"b\", \"y\"], [\"c\", \"z\"], [\"d\", \"w\"], [\"e\", \"v\"],"
        "[\"f\", \"u\"], [\"g\", \"t\"], [\"h\", \"s\"]]);"
        "testList.onActivate = function(i) { ::listActivated = i; };");
    EXPECT_EQ(evaluate("testList.header.labels[1].text"), "Kind");
    EXPECT_EQ(evaluate("testList.area.scrollBar._visible"), "true");
    // Row 2's middle: the header (22) and 2.5 rows of 22 below the list's top.
    click(150, 100 + 22 + 2.5 * 22);
    EXPECT_EQ(evaluate("testList.selectedIndex"), "2");
    EXPECT_EQ(evaluate("listActivated"), "-1");
    // A second press at once is a double click: it activates.
    click(150, 100 + 22 + 2.5 * 22);
    EXPECT_EQ(evaluate("listActivated"), "2");
    run("keyGrabber.append(testList);");
    for (int i = 0; i < 10; ++i)
        editor->keyDown(0, kKeyDown);
    EXPECT_EQ(evaluate("testList.selectedIndex"), "7");
    EXPECT_GT(std::stod(evaluate("testList.area.offset()")), 0.0);
    editor->keyDown(0, kKeyReturn);
    EXPECT_EQ(evaluate("listActivated"), "7");
    run("keyGrabber.pop(); pluginWidget.removeChild(testList);");
    expectNoScriptError();
}

TEST_P(EditorPresetsPixelTest, TheBrowserDropsDownBelowThePresetName) {
    const std::string background = evaluate("presetBrowser == null");
    ASSERT_EQ(background, "true");
    clickOn("presetButton");
    ASSERT_EQ(evaluate("isPresetBrowserOpen()"), "true");
    EXPECT_EQ(evaluateInt("presetBrowser.positionInWindow()[0]"), 200);
    EXPECT_EQ(evaluateInt("presetBrowser.positionInWindow()[1]"), 52);
    ticks(1);
    editor->paint(0);
    // Inside the footer, left of its first button: the browser's panel colour (tolerance 2 of 255).
    const double x = 202;
    const double y = evaluateInt("presetBrowser.positionInWindow()[1] + presetBrowser.height") - 3;
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), x, y), 0xFF0A1A2Eu))
        << std::hex << pixelAt(*editor, GetParam(), x, y);
    // The selected row of the loaded preset is drawn in the selection colour.
    run("presetBrowser.select(presetBrowser.systemFolder.children[0]);");
    editor->paint(0);
    const auto [rx, ry] = centreOf("presetBrowser.items.rows[" + std::to_string(rowOf("init")) + "]");
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), rx + 100, ry - 8), 0xFF25334Du))
        << std::hex << pixelAt(*editor, GetParam(), rx + 100, ry - 8);
    expectNoScriptError();
}

INSTANTIATE_TEST_SUITE_P(Scale1, EditorPresetsTest, testing::Values(1.0));
INSTANTIATE_TEST_SUITE_P(Scales, EditorPresetsPixelTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_presets_test
