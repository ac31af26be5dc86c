// The advanced impulse editor of the compiled editor script over the real plug-in, at backing scales
// 1 and 2: the "Advanced" switch, the read-only normal mode, edits in preset-creation mode written
// as whole position records (one write per gesture step), positions added, removed and stepped with
// the keyboard, a channel's settings copied, pasted and dragged to another channel, and the view
// following the model. Settings and the clipboard file live in the fixture's redirected folders.

#include "EditorScriptFixture.h"

#include "platform/PanelRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace editor_advanced_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kReturn = 13;

constexpr std::uint32_t kMainBackground = 0xFF010D21;
constexpr std::uint32_t kSwitchOn = 0xFFF90047;
constexpr std::uint32_t kSwitchOff = 0xFF172C42;
// A page button lit and dark, above its title.
constexpr std::uint32_t kTabLit = 0xFFC70039;
constexpr std::uint32_t kTabDark = 0xFF172C42;

// Matrix cells are single precision in the record.
constexpr double kCellTolerance = 1e-6;

class EditorAdvancedTest : public halvo::test::EditorScriptFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        if (evaluate("hasImpulseModel()") != "true")
            GTEST_SKIP() << "the impulse model is not bound in this build";
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            editor->tick();
    }

    void showAdvanced(bool creationMode) {
        run(std::string("setBoolSetting(\"presetCreation\", ") + (creationMode ? "true" : "false") +
            "); data.advancedView = true; widget.layoutViews(); updateFromModel();");
        ticks(2);
    }

    // The record of the current position as JSON text.
    std::string currentRecord() {
        return evaluate(
            "nodeToString(impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()), false)");
    }

    // Whether the current record equals a JSON record apart from one cell of channel 0's gains.
    bool sameApartFromCell(const std::string& json, int row, int column) {
        const std::string at = "[" + std::to_string(row) + "][" + std::to_string(column) + "]";
        return evaluate(
                   "(function() { var now = impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()); "
                   "var then = stringToNode(" +
                   verbatim(json) + "); now.impulses[0].wetGainMatrix" + at +
                   " = 0.0; then.impulses[0].wetGainMatrix" + at +
                   " = 0.0; return nodeToString(now, false) == nodeToString(then, false); })()") == "true";
    }

    // A text as a verbatim script string.
    static std::string verbatim(const std::string& text) {
        std::string quoted = "@\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }

    double cell(int channel, int row, int column) {
        return std::stod(
            evaluate("impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()).impulses[" +
                     std::to_string(channel) + "].wetGainMatrix[" + std::to_string(row) + "][" +
                     std::to_string(column) + "]"));
    }

    // The centre of a cell of channel 0's matrix, in window units.
    std::pair<double, double> cellCentre(int row, int column) {
        const std::string m = "impulseEditor.inputs[0].content.matrix";
        const double x = std::stod(evaluate(m + ".positionInWindow()[0] + kMatrixLabelWidth + (" +
                                            std::to_string(column) + " + 0.5) * " + m + ".cellWidth()"));
        const double y = std::stod(evaluate(m + ".positionInWindow()[1] + kMatrixHeaderHeight + (" +
                                            std::to_string(row) + " + 0.5) * " + m + ".cellHeight()"));
        return {x, y};
    }

    // Drags vertically from a point, in steps of `step` units.
    void dragUp(double ux, double uy, int steps, double step) {
        editor->mouseDown(0, px(ux), px(uy), 1);
        for (int i = 1; i <= steps; ++i)
            editor->mouseMove(0, px(ux), px(uy - i * step));
        editor->mouseUp(0, px(ux), px(uy - steps * step), 1);
    }

    // The centre of a position's cell in the creator's grid, in window units.
    std::pair<double, double> gridCellCentre(int index) {
        const std::string g = "impulseEditor.creator.grid";
        const std::string i = std::to_string(index);
        const double x = std::stod(evaluate(g + ".positionInWindow()[0] + (" + i + " % " + g +
                                            ".columns + 0.5) * " + g + ".cellSize()[0]"));
        const double y = std::stod(evaluate(g + ".positionInWindow()[1] + (" + i + " / " + g +
                                            ".columns + 0.5) * " + g + ".cellSize()[1]"));
        return {x, y};
    }

    void expectNoScriptError() { EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors()); }

    int litPageButtons() {
        int lit = 0;
        for (int i = 0; i < 4; ++i)
            lit += evaluate("widget.pageButtons[" + std::to_string(i) + "].checked") == "true";
        return lit;
    }
};

TEST_P(EditorAdvancedTest, TheSwitchShowsAndHidesTheEditorAndIsSavedWithTheEditorData) {
    ticks(2);
    editor->paint(0);
    EXPECT_EQ(evaluate("impulseEditor.isVisible()"), "false");
    // Switch track, 3 units inside its left end, at its middle (window units).
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 893, 79), kSwitchOff));

    clickOn("advancedEnabler");
    ticks(2);
    editor->paint(0);
    EXPECT_EQ(evaluate("data.advancedView"), "true");
    EXPECT_EQ(evaluate("saveData().advancedView"), "true");
    EXPECT_EQ(evaluate("impulseEditor.isVisible()"), "true");
    EXPECT_EQ(evaluate("widget.selection.isVisible()"), "false");
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 893, 79), kSwitchOn));
    // The page's button is dark while the impulse editor stands in the page's place.
    EXPECT_EQ(litPageButtons(), 0);
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 100, 72), kTabDark));
    // The editor's own background between the creator and the channel editors.
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 237, 300), kMainBackground));

    clickOn("advancedEnabler");
    ticks(2);
    editor->paint(0);
    EXPECT_EQ(evaluate("saveData().advancedView"), "false");
    EXPECT_EQ(evaluate("impulseEditor.isVisible()"), "false");
    EXPECT_EQ(evaluate("widget.selection.isVisible()"), "true");
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 893, 79), kSwitchOff));
    EXPECT_EQ(litPageButtons(), 1);
    EXPECT_EQ(evaluate("widget.pageButtons[data.page].checked"), "true");
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), 100, 72), kTabLit));

    // A loaded state brings the view back.
    run("loadData({advancedView = true});");
    ticks(2);
    EXPECT_EQ(evaluate("impulseEditor.isVisible()"), "true");
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, NormalModeIsReadOnlyWithAHint) {
    showAdvanced(false);
    editor->paint(0);
    EXPECT_EQ(evaluate("impulseEditor.creator.modeSwitch.checked"), "false");
    EXPECT_EQ(evaluate("impulseEditor.creator.grid.isVisible()"), "false");
    EXPECT_EQ(evaluate("kPresetCreationOffHint.find(\"Preset creation mode is off\") == 0"), "true");
    const std::string before = currentRecord();
    const auto [x, y] = cellCentre(2, 1);
    dragUp(x, y, 5, 10.0);
    editor->mouseWheel(0, px(x), px(y), 0.0f, 1.0f);
    ticks(2);
    EXPECT_EQ(currentRecord(), before);
    EXPECT_EQ(evaluateInt("impulseEditor.commits"), 0);
    expectNoScriptError();
}

struct CellGesture {
    const char* name;
    int steps;        // drag steps of 10 units up; 0 for the other gestures
    float wheel;      // wheel steps; 0 for none
    bool doubleClick; // a double click restores the default
    double expected;  // the cell afterwards (started at 0.5)
    int writes;       // records written
};

TEST_P(EditorAdvancedTest, InCreationModeACellGestureChangesExactlyThatCellOneWritePerStep) {
    // The cell of microphone R (row 2) to the right output starts at 0.5 in a new plug-in; a cell's
    // range 0..2 spans 200 units of drag and 50 wheel steps.
    const CellGesture gestures[] = {
        {"drag", 5, 0.0f, false, 1.0, 5},
        {"wheel", 0, 1.0f, false, 0.54, 1},
        {"double click", 0, 0.0f, true, 0.0, 1},
    };
    showAdvanced(true);
    ASSERT_NEAR(cell(0, 2, 1), 0.5, kCellTolerance);
    const std::string original = currentRecord();
    for (const auto& g : gestures) {
        SCOPED_TRACE(g.name);
        run("impulse_vm.setPositionDTO(impulse_vm.getCurrentPositionIndex(), stringToNode(" +
            verbatim(original) + ")); impulseEditor.commits = 0;");
        ticks(30);
        const auto [x, y] = cellCentre(2, 1);
        if (g.steps > 0)
            dragUp(x, y, g.steps, 10.0);
        if (g.wheel != 0.0f)
            editor->mouseWheel(0, px(x), px(y), 0.0f, g.wheel);
        if (g.doubleClick) {
            click(x, y);
            click(x, y);
        }
        ticks(2);
        EXPECT_EQ(evaluateInt("impulseEditor.commits"), g.writes);
        EXPECT_NEAR(cell(0, 2, 1), g.expected, kCellTolerance);
        EXPECT_TRUE(sameApartFromCell(original, 2, 1));
        // The view shows the model's value.
        EXPECT_NEAR(std::stod(evaluate("impulseEditor.inputs[0].content.matrix.values[2][1]")), g.expected,
                    1e-5);
    }
    expectNoScriptError();
}

struct StripEdit {
    const char* name;
    const char* action;   // on `strip` (channel 0, microphone C) and `input` (channel 0)
    const char* readBack; // a number of `c`, channel 0 of the record written
    double expected;
};

TEST_P(EditorAdvancedTest, StripAndDryControlsWriteTheirFieldsOfTheRecord) {
    // Microphone C (row 1) starts at 0.7071 to both outputs; the fader's taper and the float record
    // keep values within 1e-5.
    const StripEdit edits[] = {
        {"level halves the row", "strip.fader.setValue(gainToFader(0.5));", "c.wetGainMatrix[1][0]", 0.5},
        {"level keeps the balance", "strip.fader.setValue(gainToFader(0.5));", "c.wetGainMatrix[1][1]", 0.5},
        {"pan right keeps the level right", "strip.pan.setValue(1.0);", "c.wetGainMatrix[1][1]", 0.70710677},
        {"pan right silences the left", "strip.pan.setValue(1.0);", "c.wetGainMatrix[1][0]", 0.0},
        {"typed pan", "strip.pan.setTypedValue(\"0.25\");", "c.wetGainMatrix[1][1]", 0.35355338},
        {"solo", "strip.solo.clicked();", "c.wetSolos[1] ? 1 : 0", 1.0},
        {"cut-off", "strip.cutOff.setValue(0.2);", "c.cutOffOverrides[1]", 0.1},
        {"delay of the row", "strip.delay.setValue(0.5);", "c.delayMatrix[1][1]", 0.1},
        {"dry gain", "input.dryGains[1].setValue(gainToFader(1.0));", "c.dryGainVector[1]", 1.0},
        {"dry mute", "input.dryMute.clicked();", "c.dryMute ? 1 : 0", 1.0},
        {"angle", "input.angle.stepBy(2);", "c.angle", 10.0},
        {"recorded position", "input.position.stepBy(3);", "c.positionIndex", 3.0},
    };
    showAdvanced(true);
    const std::string original = currentRecord();
    ASSERT_EQ(
        evaluateInt(
            "impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()).impulses[0].positionIndex"),
        0);
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        run("impulse_vm.setPositionDTO(impulse_vm.getCurrentPositionIndex(), stringToNode(" +
            verbatim(original) + ")); updateFromModel(); impulseEditor.commits = 0;");
        run(std::string("var input = impulseEditor.inputs[0].content; var strip = input.strips[1]; ") +
            e.action);
        EXPECT_EQ(evaluateInt("impulseEditor.commits"), 1);
        EXPECT_NEAR(
            std::stod(evaluate(std::string("(function() { var c = impulse_vm.getPositionDTO("
                                           "impulse_vm.getCurrentPositionIndex()).impulses[0]; return ") +
                               e.readBack + "; })()")),
            e.expected, 1e-5);
    }
    // The position's level is a member of the record itself.
    run("impulseEditor.inputs[0].content.level.setValue(gainToFader(0.5));");
    EXPECT_NEAR(std::stod(evaluate("impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()).gain")),
                0.5, 1e-5);
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, TheModeSwitchAsksBeforeTurningTheModeOn) {
    showAdvanced(false);
    clickOn("impulseEditor.creator.modeSwitch");
    ticks(2);
    if (evaluate("hasRootSlot(\"showYesNoDialog\")") == "true") {
        // Asked, not yet on; Return answers yes.
        EXPECT_EQ(evaluate("getBoolSetting(\"presetCreation\", false)"), "false");
        editor->keyDown(0, kReturn);
        ticks(2);
    }
    EXPECT_EQ(evaluate("getBoolSetting(\"presetCreation\", false)"), "true");
    EXPECT_EQ(evaluate("impulseEditor.creator.grid.isVisible()"), "true");
    // Off again without a question.
    clickOn("impulseEditor.creator.modeSwitch");
    ticks(2);
    EXPECT_EQ(evaluate("getBoolSetting(\"presetCreation\", true)"), "false");
    EXPECT_EQ(evaluate("impulseEditor.creator.grid.isVisible()"), "false");
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, PositionsAreAddedAndRemoved) {
    showAdvanced(true);
    const int count = evaluateInt("impulse_vm.getNumberOfAvailablePositions()");
    clickOn("impulseEditor.creator.addButton");
    ticks(2);
    EXPECT_EQ(evaluateInt("impulse_vm.getNumberOfAvailablePositions()"), count + 1);
    // The new last position is removed and the current one moves to the last left.
    run("impulse_vm.setCurrentPositionIndex(impulse_vm.getNumberOfAvailablePositions() - 1);");
    ticks(30);
    clickOn("impulseEditor.creator.removeButton");
    ticks(2);
    EXPECT_EQ(evaluateInt("impulse_vm.getNumberOfAvailablePositions()"), count);
    EXPECT_EQ(evaluateInt("impulse_vm.getCurrentPositionIndex()"), count - 1);
    EXPECT_EQ(evaluateInt("impulseEditor.positionIndex"), count - 1);
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, ExportAsksForAFolderForTheShownChannel) {
    showAdvanced(true);
    std::vector<platform::PanelRequest> requests;
    platform::PanelRunner::setRunner([&requests](const platform::PanelRequest& request) {
        requests.push_back(request);
        return platform::PanelAnswer{};
    });
    clickOn("impulseEditor.tabs[1]");
    ticks(30);
    clickOn("impulseEditor.creator.exportButton");
    platform::PanelRunner::setRunner({});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Choose Folder to export Impulses");
    EXPECT_TRUE(requests[0].chooseFolders);
    expectNoScriptError();
}

struct KeyCase {
    int start;
    int key;
    int expected;
};

TEST_P(EditorAdvancedTest, ArrowKeysMoveThroughTheGridOfPositions) {
    showAdvanced(true);
    ASSERT_EQ(evaluateInt("impulse_vm.getNumberOfAvailablePositions()"), 37);
    ASSERT_EQ(evaluateInt("impulseEditor.creator.grid.columns"), 6);
    // 37 positions in rows of 6: the last row holds 36 only.
    const KeyCase cases[] = {
        {0, kLeft, 0},   {0, kUp, 0},   {0, kRight, 1},  {0, kDown, 6},   {5, kRight, 6},
        {6, kLeft, 5},   {10, kUp, 4},  {30, kDown, 36}, {32, kDown, 32}, {36, kRight, 36},
        {36, kDown, 36}, {36, kUp, 30}, {7, kReturn, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " key " + std::to_string(c.key));
        ticks(30);
        const auto [x, y] = gridCellCentre(c.start);
        click(x, y);
        ASSERT_EQ(evaluateInt("impulse_vm.getCurrentPositionIndex()"), c.start);
        EXPECT_TRUE(editor->keyDown(0, c.key));
        EXPECT_EQ(evaluateInt("impulse_vm.getCurrentPositionIndex()"), c.expected);
    }
    // Hidden, the grid hands the keys back to the stage.
    run("data.advancedView = false; widget.layoutViews();");
    EXPECT_EQ(evaluate("indexOf(keyGrabber, impulseEditor.creator.grid)"), "-1");
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, ChannelSettingsAreCopiedAndPastedAndDraggedBetweenInputs) {
    showAdvanced(true);
    ASSERT_EQ(evaluateInt("impulseEditor.inputs.len()"), 2);
    const std::string channel0 =
        "impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()).impulses[0]";
    const std::string channel1 =
        "impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()).impulses[1]";
    const std::string pristine = currentRecord();
    ASSERT_NE(evaluate("nodeToString(" + channel0 + ".wetGainMatrix, false)"),
              evaluate("nodeToString(" + channel1 + ".wetGainMatrix, false)"));

    // Copy on the first channel, paste on the second.
    clickOn("impulseEditor.inputs[0].copyButton");
    EXPECT_EQ(evaluate("getClipboardData().type"), "impulseChannel");
    ticks(30);
    clickOn("impulseEditor.tabs[1]");
    EXPECT_EQ(evaluate("impulseEditor.inputs[1].isVisible()"), "true");
    ticks(30);
    clickOn("impulseEditor.inputs[1].pasteButton");
    ticks(2);
    EXPECT_EQ(evaluate("nodeToString(" + channel1 + ".wetGainMatrix, false)"),
              evaluate("nodeToString(" + channel0 + ".wetGainMatrix, false)"));
    EXPECT_EQ(evaluateInt("impulseEditor.commits"), 1);

    // Back to the start; the first channel's grip dragged onto the second channel's tab.
    run("impulse_vm.setPositionDTO(impulse_vm.getCurrentPositionIndex(), stringToNode(" + verbatim(pristine) +
        ")); impulseEditor.showChannel(0);");
    ticks(30);
    const double gripX = std::stod(evaluate("impulseEditor.inputs[0].positionInWindow()[0] + 30"));
    const double gripY = std::stod(evaluate("impulseEditor.inputs[0].positionInWindow()[1] + 10"));
    const auto [tabX, tabY] = centreOf("impulseEditor.tabs[1]");
    editor->mouseDown(0, px(gripX), px(gripY), 1);
    editor->mouseMove(0, px((gripX + tabX) / 2), px((gripY + tabY) / 2));
    editor->mouseMove(0, px(tabX), px(tabY));
    editor->mouseUp(0, px(tabX), px(tabY), 1);
    ticks(2);
    EXPECT_EQ(evaluate("nodeToString(" + channel1 + ".wetGainMatrix, false)"),
              evaluate("nodeToString(" + channel0 + ".wetGainMatrix, false)"));
    // A foreign clipboard (solos that are not flags) is refused and the record stays as it was.
    const std::string beforeForeign = currentRecord();
    run("setClipboardData({type = \"impulseChannel\", settings = {wetSolos = [\"x\", 3]}});");
    ticks(30);
    clickOn("impulseEditor.inputs[0].pasteButton");
    ticks(2);
    EXPECT_EQ(currentRecord(), beforeForeign);
    EXPECT_NE(capture->text().find("The impulse settings were not taken."), std::string::npos);
    // A channel dropped on itself changes nothing.
    EXPECT_EQ(evaluate("impulseEditor.inputs[0].dropData(0, 0, impulseEditor.inputs[0].dragNode())"),
              "false");
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, TheViewFollowsTheModelWhenItChanges) {
    showAdvanced(true);
    run("var d = impulse_vm.getPositionDTO(impulse_vm.getCurrentPositionIndex()); "
        "d.impulses[0].wetGainMatrix[2][1] = 1.5; d.impulses[0].angle = 45; "
        "impulse_vm.setPositionDTO(impulse_vm.getCurrentPositionIndex(), d);");
    ticks(1);
    EXPECT_NEAR(std::stod(evaluate("impulseEditor.inputs[0].content.matrix.values[2][1]")), 1.5, 1e-5);
    EXPECT_EQ(evaluateInt("impulseEditor.inputs[0].content.angle.value"), 45);
    // Another current position brings its record.
    run("impulse_vm.setCurrentPositionIndex(5);");
    ticks(1);
    EXPECT_EQ(evaluateInt("impulseEditor.positionIndex"), 5);
    EXPECT_EQ(evaluate("impulseEditor.dto.impulseTitle"),
              evaluate("impulse_vm.getPositionDTO(5).impulseTitle"));
    editor->paint(0);
    expectNoScriptError();
}

TEST_P(EditorAdvancedTest, BothModesTickAndPaintWithoutAScriptError) {
    for (bool creation : {false, true}) {
        showAdvanced(creation);
        for (int channel = 0; channel < evaluateInt("impulseEditor.inputs.len()"); ++channel) {
            run("impulseEditor.showChannel(" + std::to_string(channel) +
                "); impulseEditor.inputs[impulseEditor.currentChannel].content.toggleMatrixView();");
            ticks(10);
            editor->paint(0);
        }
    }
    view.reset();
    expectNoScriptError();
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorAdvancedTest, testing::Values(1.0, 2.0));

// The slider on its own: drags by the distance moved, double click, wheel and the gesture hooks.
class EditorSliderTest : public halvo::test::EditorScriptFixture {};

TEST_P(EditorSliderTest, DragWheelAndDoubleClickReportEveryChangeInsideOneGesture) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        const char* name;
        const char* vertical;
        const char* gesture;
        double expected; // the value afterwards, started at 0.2, default 0.7
        int changes;
    };
    // The track is the slider's length less the 10-unit handle: 100 units for the whole range.
    const Case cases[] = {
        {"horizontal drag", "false",
         "s.mouseDown(10, 5, 1); s.mouseDrag(30, 5); s.mouseDrag(60, 5); s.mouseUp(60, 5, 1);", 0.7, 2},
        {"vertical drag", "true", "s.mouseDown(5, 50, 1); s.mouseDrag(5, 25); s.mouseUp(5, 25, 1);", 0.45, 1},
        {"drag past the end", "false", "s.mouseDown(0, 5, 1); s.mouseDrag(500, 5); s.mouseUp(500, 5, 1);",
         1.0, 1},
        {"double click", "false", "s.doubleClick(5, 5, 1);", 0.7, 1},
        {"wheel", "true", "s.mouseWheel(5, 5, 0, 2);", 0.24, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string("sliderProbe := {changes = 0, begins = 0, ends = 0, last = -1.0}; "
                        "var s = Slider(null, ") +
            c.vertical +
            "); if (s.vertical) s.setGeometry(0, 0, 10, 110); else s.setGeometry(0, 0, 110, 10); "
            "s.showValue(0.2); s.defaultValue = 0.7; "
            "s.onChange = function(v) { sliderProbe.changes += 1; sliderProbe.last = v; }; "
            "s.onBegin = function() { sliderProbe.begins += 1; }; "
            "s.onEnd = function() { sliderProbe.ends += 1; }; " +
            c.gesture + " sliderProbe.value := s.value;");
        EXPECT_NEAR(std::stod(evaluate("sliderProbe.value")), c.expected, 1e-5);
        EXPECT_NEAR(std::stod(evaluate("sliderProbe.last")), c.expected, 1e-5);
        EXPECT_EQ(evaluateInt("sliderProbe.changes"), c.changes);
        EXPECT_EQ(evaluateInt("sliderProbe.begins"), 1);
        EXPECT_EQ(evaluateInt("sliderProbe.ends"), 1);
    }
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorSliderTest, testing::Values(1.0));

} // namespace

} // namespace editor_advanced_test
