// The compiled editor script over the real plug-in, in the headless window layer at backing scales
// 1 and 2: the editor opens, ticks, paints and closes without a script error; the root functions the
// editor object calls keep their contract (scales, data, windows, notifications, presses).

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor_script_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

// Each test gets, from the fixture's constructor, a fresh plug-in, editor, headless host window
// and attached view at the backing scale of its parameter (1 or 2, from the instantiation at the
// end); the fixture's destructor takes them down again in reverse.
class EditorScriptTest : public halvo::test::EditorScriptFixture {};

TEST_P(EditorScriptTest, OpensTicksPaintsAndClosesWithoutAScriptError) {
    // creationError holds the message of a failing script "init", and the captured log shows what
    // the script printed before it failed.
    ASSERT_TRUE(opened()) << creationError << capture->text();
    for (int i = 0; i < 600; ++i)
        editor->tick();
    editor->paint(0);
    // The counter must equal exactly the 600 ticks above, so opening the editor must leave it at
    // zero.
    EXPECT_EQ(evaluateInt("tickCounter"), 600);
    // The view goes first so that errors raised while the editor closes are in the capture checked
    // below; the fixture's destructor then finds an empty view.
    view.reset();
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

TEST_P(EditorScriptTest, WindowSizesAreUnitsTimesTheWindowScaleOnce) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // The window's size in pixels is units times backing scale: 960 × 670 units at scale 2 is 1920
    // × 1340 pixels, with the minimum equal to the opening size and the maximum twice it.
    EXPECT_EQ(editor->getWidth(0), 960 * scale());
    EXPECT_EQ(editor->getHeight(0), 670 * scale());
    EXPECT_EQ(editor->getMinWidth(0), 960 * scale());
    EXPECT_EQ(editor->getMinHeight(0), 670 * scale());
    EXPECT_EQ(editor->getMaxWidth(0), 1920 * scale());
    EXPECT_EQ(editor->getMaxHeight(0), 1340 * scale());
    // Even when the editor's own scale factor differs from the window's backing scale.
    editor->setScaleFactor(3.0f);
    // Still 960 × scale, not 960 × scale × 3: the editor's own factor must not multiply a window
    // that has a backing scale of its own.
    EXPECT_EQ(editor->getMinWidth(0), 960 * scale());
    // The view reports points, so it stays at 960 whatever either scale is.
    EXPECT_EQ(view->getWidth(), 960);
}

TEST_P(EditorScriptTest, RootValuesAndPaletteAreThere) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Sixty-four bits so that colours such as 0xFF010D21 fit as positive literals next to small
    // counts.
    struct Case {
        const char* name;
        std::int64_t value;
    };
    const Case cases[] = {
        {"MinWidth", 960},
        {"MinHeight", 670},
        {"EqBandCount", 5},
        {"spacing", 5},
        {"spacing2", 10},
        {"windowIdCounter", 1},
        {"mainBGColor", 0xFF010D21},
        {"lightBGColor", 0xFF172C42},
        {"brightBGColor", 0xFFBBDAFF},
        {"secondaryBGColor", 0xFF172C42},
        {"separatorColor", 0xFF25334D},
        {"primaryControlColor", 0xFFF90047},
        {"primaryControlColorShadeMid", 0xFFBF1F49},
        {"primaryControlColorShadeDark", 0xFF370E2C},
        {"litFaceColor", 0xFFC70039},
        {"secondaryControlColor", 0xFFBBDAFF},
        {"stringsColor", 0xFFF90047},
        {"brassColor", 0xFFF9C432},
        {"percussionColor", 0xFF05E0A7},
        {"woodwindColor", 0xFF3869FF},
        {"harpColor", 0xFFFFA261},
        {"pianoColor", 0xFFFFFFFF},
        {"vocalColor", 0xFF67CCFA},
        {"meterColor", 0xFFCCCCCC},
        {"meterBarRMSColor", 0xFFABCAEF},
        {"meterBarPeakColor", 0xFFBBDAFF},
        {"meterBarOverColor", 0xFFF9C432},
        {"meterPeakColor", 0xFFF90047},
        {"eqWindowBackgroundColor", 0xFF666666},
        {"eqWindowGraphBackgroundColor", 0xFF444444},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluateInt(c.name), static_cast<std::int32_t>(static_cast<std::uint32_t>(c.value)))
            << c.name;
    for (const char* array :
         {"mouseGrabber", "modalWidget", "tickObjects", "tickOnceObjects", "modifiersChangedObjects"})
        EXPECT_EQ(evaluate(std::string("typeof ") + array), "array") << array;
    EXPECT_EQ(evaluate("typeof observers"), "table");
    EXPECT_EQ(evaluate("data instanceof Data"), "true");
    EXPECT_EQ(evaluate("widget instanceof MainWidget"), "true");
    // Compared as text: the script's scaleFactor must print as the bare integer, "1" or "2".
    EXPECT_EQ(evaluate("scaleFactor"), std::to_string(scale()));
}

TEST_P(EditorScriptTest, WindowIdsStartAtZeroAndTheMainWindowHasNoParent) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Zero-filled, so entries the editor does not write stay 0.
    int ids[Toolkit::PluginGuiInterface::kMaxWindowIds] = {};
    // The count returned, not the buffer, says how many ids are real: only the main window is open
    // after start.
    ASSERT_EQ(editor->getWindowIds(ids), 1);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(editor->getParentWindowId(0), -1);
    EXPECT_TRUE(editor->isWindowVisible(0));
    // Zero-filled, so std::string stops at the first zero byte even when the title fills only part
    // of the buffer.
    char title[Toolkit::PluginGuiInterface::kMaxTitleBytes] = {};
    editor->getWindowTitle(0, title);
    EXPECT_EQ(std::string(title), "Ostrell Tarrow Reverb Vemo");
    EXPECT_FLOAT_EQ(editor->getWindowAlpha(0), 1.0f);
    // Four bytes per pixel over the pixel width: 4 × 960 × 2 = 7680 at scale 2.
    EXPECT_EQ(editor->getBytesPerRow(0), 4 * 960 * scale());
}

TEST_P(EditorScriptTest, WindowPositionsArePointsBothWays) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Setting and reading the same position three times must give 120, 80 each time; scaling by
    // the backing scale on only one side would show up as a growing or shrinking position.
    for (int round = 0; round < 3; ++round) {
        editor->setWindowGeometry(0, 120, 80, 960 * scale(), 670 * scale());
        EXPECT_EQ(editor->getWindowX(0), 120);
        EXPECT_EQ(editor->getWindowY(0), 80);
    }
    // A larger size within the limits zooms; the aspect stays.
    editor->setWindowGeometry(0, 0, 0, 1440 * scale(), 1005 * scale());
    EXPECT_EQ(evaluate("windows[0].zoom"), "1.5");
    EXPECT_EQ(editor->getWidth(0), 1440 * scale());
    EXPECT_EQ(editor->getHeight(0), 1005 * scale());
    // The zoom is kept in the editor data as well, so it is saved with the state.
    EXPECT_EQ(evaluate("data.zoom"), "1.5");
}

TEST_P(EditorScriptTest, EventsAreDividedByTheirWindowsScale) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // No backing scale of its own: the editor's scale factor applies.
    run("setScaleFactor(2.0); windows[0].scale = null;");
    editor->mouseDown(0, 200, 100, 1);
    editor->mouseUp(0, 200, 100, 1);
    EXPECT_EQ(evaluate("lastPress.x"), "100");
    EXPECT_EQ(evaluate("lastPress.y"), "50");
    // A window of backing scale 1 on an editor of scale factor 2: its own scale.
    editor->setWindowScale(0, 1.0f);
    // Thirty ticks keep the next press further apart than the 24 ticks within which the
    // double-click test pairs two presses.
    for (int i = 0; i < 30; ++i)
        editor->tick();
    editor->mouseDown(0, 200, 100, 1);
    editor->mouseUp(0, 200, 100, 1);
    EXPECT_EQ(evaluate("lastPress.x"), "200");
    EXPECT_EQ(evaluate("lastPress.y"), "100");
}

TEST_P(EditorScriptTest, AnEventForAnUnknownWindowRaisesInsideTheScript) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Inside the script the unknown window raises an exception carrying "does not exist", which
    // the probe function catches and returns as text.
    EXPECT_EQ(
        evaluate(
            "(function() { try { mouseDown(99, 0, 0, 1); return \"none\"; } catch (e) { return e; } })()")
                .find("does not exist") != std::string::npos,
        true);
    // Through the host entry point the same call returns false, and the failure is logged where
    // PrintCapture's error filter keeps it.
    EXPECT_FALSE(editor->mouseDown(99, 0, 0, 1));
    EXPECT_FALSE(capture->errors().empty());
}

TEST_P(EditorScriptTest, NotificationsReachTheirObserversOnly) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Two observers for the same word: the first always throws, the second records a hit.
    run("hits := []; addObserver(12345, null, function() { throw \"broken\"; });"
        "addObserver(12345, this, function() { hits.append(1); });");
    // A word nobody registered for is ignored.
    run("sendNotification(777);");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
    // A failing observer does not stop the next one.
    run("sendNotification(12345);");
    // One hit: the throw of the first observer does not keep the second from running.
    EXPECT_EQ(evaluateInt("hits.len()"), 1);
    // Posted words arrive through tick.
    run("notifier.postNotification(12345 & 0xFFFF);");
    editor->tick();
    EXPECT_EQ(evaluateInt("hits.len()"), 1);
    // Registered under scriptNotificationWord(5), the observer does receive the posted word 5 on
    // the next tick.
    run("addObserver(scriptNotificationWord(5), this, function() { hits.append(5); });");
    run("notifier.postNotification(5);");
    editor->tick();
    EXPECT_EQ(evaluate("hits.top()"), "5");
}

TEST_P(EditorScriptTest, TickRunsItsListsAndCounts) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("calls := []; executeLater(function() { calls.append(\"once\"); });"
        "enableTick(function() { calls.append(\"every\"); });");
    const int before = evaluateInt("tickCounter");
    editor->tick();
    editor->tick();
    EXPECT_EQ(evaluateInt("tickCounter"), before + 2);
    // Two ticks give "once,every,every": the once-list runs before the every-list on the first
    // tick and is empty on the second.
    EXPECT_EQ(evaluate("joined(calls, \",\")"), "once,every,every");
}

TEST_P(EditorScriptTest, SavedDataRoundTripsWithItsFlow) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("widget.showPage(2); data.flow.step := 3;");
    EXPECT_EQ(evaluate("saveData().page"), "2");
    EXPECT_EQ(evaluate("saveData().flow.step"), "3");
    run("loadData({page = 1, flow = {step = 4}});");
    EXPECT_EQ(evaluate("data.page"), "1");
    EXPECT_EQ(evaluate("data.flow.step"), "4");
    // Loading also rebuilds the view, so the selection follows the loaded page, not only the data.
    EXPECT_EQ(evaluate("widget.selection.page"), "1");
    // Names the table lacks take their defaults.
    run("loadData({});");
    // An empty table resets every name to its default: page 0 and A/B letter "A".
    EXPECT_EQ(evaluate("data.page"), "0");
    EXPECT_EQ(evaluate("data.abLetter"), "A");
}

// A host saves the state with the editor open and loads it into a second instance: its editor opens
// on the same views.
TEST_P(EditorScriptTest, AStateLoadedIntoASecondInstanceReopensTheSameViews) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Page, meters, advanced view and zoom are changed in the first editor so the saved state
    // carries values that differ from the defaults.
    run("widget.showPage(1); data.meters = true; data.advancedView = true; widget.layoutViews(); "
        "pluginWidget.setZoom(1.5);");
    char* bytes = nullptr;
    // The plug-in allocates the state; it is copied and handed back to freeState before use.
    const int size = plugin->getState(&bytes);
    const std::vector<char> saved(bytes, bytes + std::max(size, 0));
    plugin->freeState(bytes);

    // A second plug-in instance is given the saved bytes before its own editor is created, as a
    // host does when restoring a session.
    halvo::test::PluginPointer second = halvo::test::makePlugin();
    ASSERT_TRUE(second->setState(saved.data(), static_cast<int>(saved.size())));
    auto* secondEditor = dynamic_cast<Toolkit::PluginGuiSquirrel*>(createPluginGui());
    ASSERT_NE(secondEditor, nullptr);
    auto secondHost = platform::NSWindow::windowWithNativeParent(headless->createHostWindow({960, 670}));
    auto secondView = std::make_unique<ToolkitViewCocoa>(secondEditor, second.get());
    secondView->attach(secondHost->contentView());
    secondEditor->tick();
    const struct {
        const char* expression;
        const char* expected;
    } views[] = {
        {"data.page", "1"},
        {"widget.selection.page", "1"},
        {"data.meters", "true"},
        {"data.advancedView", "true"},
        {"windows[0].zoom", "1.5"},
        {"widget.meters == null || widget.meters.isVisible()", "true"},
        {"widget.advanced == null || widget.advanced.isVisible()", "true"},
    };
    // Here view is the row of the table above, not the fixture's view member.
    for (const auto& view : views)
        EXPECT_EQ(halvo::test::evaluateIn(secondEditor, view.expression), view.expected) << view.expression;
    // The restored zoom sizes the window: 960 × 1.5 × 2 = 2880 pixels at scale 2.
    EXPECT_EQ(secondEditor->getWidth(0), static_cast<int>(960 * 1.5 * GetParam()));
    // The second view goes before its host window, the same order the fixture's destructor keeps.
    secondView.reset();
    secondHost.reset();
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

TEST_P(EditorScriptTest, LoadedDataIsCheckedAgainstEachDefault) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        const char* table;
        const char* name;
        const char* expected;
    };
    // Page takes only whole numbers in its range (2.0 passes as 2, 1.5 and 7 fall back to 0); zoom
    // 5.0 is out of range while the integer 2 passes; the letter takes only A or B; meters and
    // advancedView take only bools; a bad flow does not stop a good page.
    const Case cases[] = {
        {"{page = \"two\"}", "page", "0"},
        {"{page = 7}", "page", "0"},
        {"{page = 1.5}", "page", "0"},
        {"{page = 2.0}", "page", "2"},
        {"{zoom = 5.0}", "zoom", "1"},
        {"{zoom = 2}", "zoom", "2"},
        {"{abLetter = \"C\"}", "abLetter", "A"},
        {"{abLetter = \"B\"}", "abLetter", "B"},
        {"{meters = 1}", "meters", "false"},
        {"{meters = true}", "meters", "true"},
        {"{advancedView = [1, 2]}", "advancedView", "false"},
        {"{flow = 3, page = 1}", "page", "1"},
    };
    for (const Case& c : cases) {
        run(std::string("loadData(") + c.table + ");");
        EXPECT_EQ(evaluate(std::string("data.") + c.name), c.expected) << c.table;
    }
    run("loadData({unknown = {deep = [[[1]]]}});");
    // Names without a default are dropped, so they are not written back on save.
    EXPECT_EQ(evaluate("\"unknown\" in saveData()"), "false");
    // The rejected flow leaves flow a table.
    EXPECT_EQ(evaluate("typeof saveData().flow"), "table");
    // Data that is not a table at all resets to the defaults.
    run("loadData(42);");
    EXPECT_EQ(evaluate("data.page"), "0");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

TEST_P(EditorScriptTest, ALoadInsideAnInputEventRebuildsOnTheNextTick) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // inputDepth 1 makes the load look as if it came inside an input event: the data changes at
    // once, the widgets keep their page until the next tick.
    run("widget.showPage(0); inputDepth = 1; loadData({page = 2}); inputDepth = 0;");
    EXPECT_EQ(evaluate("data.page"), "2");
    EXPECT_EQ(evaluate("widget.selection.page"), "0");
    editor->tick();
    EXPECT_EQ(evaluate("widget.selection.page"), "2");
}

TEST_P(EditorScriptTest, DoubleClickNeedsTimeDistanceAndButton) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        int ticks;
        int dx;
        int dy;
        int secondButton;
        bool isDouble;
    };
    // Up to 24 ticks apart and at most 5 units off on each axis, with the same button, makes a
    // double click; 25 ticks, 6 units on either axis, or a second button 2 does not.
    const Case cases[] = {
        {0, 0, 0, 1, true},  {24, 0, 0, 1, true},  {25, 0, 0, 1, false}, {3, 5, 5, 1, true},
        {3, 6, 0, 1, false}, {3, 0, -6, 1, false}, {3, 0, 0, 2, false},  {3, -5, 0, 1, true},
    };
    // An empty spot of the header.
    const double x = 600;
    const double y = 20;
    for (const Case& c : cases) {
        // Forty ticks, more than the 24-tick limit, keep each case's first click from pairing with
        // the last click of the case before.
        for (int i = 0; i < 40; ++i)
            editor->tick();
        click(x, y);
        for (int i = 0; i < c.ticks; ++i)
            editor->tick();
        click(x + c.dx, y + c.dy, c.secondButton);
        // A double click forgets the press; a single one remembers it.
        EXPECT_EQ(evaluate("lastPress.tick == -1000"), c.isDouble ? "true" : "false")
            << c.ticks << " ticks, " << c.dx << ", " << c.dy << ", button " << c.secondButton;
    }
}

TEST_P(EditorScriptTest, SectionTablesCoverEveryPositionOnce) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // One counter per position 0 to 36; the three tables together must name each exactly once.
    std::vector<int> seen(37, 0);
    for (const char* table :
         {"orchestral_sections_DTOs", "drums_vocals_sections_DTOs", "general_sections_DTOs"}) {
        const int count = evaluateInt(std::string(table) + ".len()");
        for (int i = 0; i < count; ++i) {
            const int index = evaluateInt(std::string(table) + "[" + std::to_string(i) + "].impulsePosition");
            // Checked before seen is indexed, so a bad position fails the test instead of writing
            // outside the vector.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 37);
            ++seen[static_cast<std::size_t>(index)];
        }
    }
    for (int index = 0; index < 37; ++index)
        EXPECT_EQ(seen[static_cast<std::size_t>(index)], 1) << index;
    EXPECT_EQ(evaluate("orchestral_sections_DTOs[11].name"), "Mallets");
    EXPECT_EQ(evaluate("drums_vocals_sections_DTOs[5].name"), "Large Choir");
    EXPECT_EQ(evaluate("general_sections_DTOs[8].name"), "Back Right");
}

TEST_P(EditorScriptTest, ClickingASectionSetsItsPosition) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("hasImpulseModel()") != "true")
        GTEST_SKIP() << "the impulse model is not bound in this build";
    const int available = evaluateInt("impulse_vm.getNumberOfAvailablePositions()");
    // An expectation, not an assertion: with fewer positions the loop below goes on and skips the
    // sections the model lacks.
    EXPECT_EQ(available, 37);
    const char* tables[] = {"orchestral_sections_DTOs", "drums_vocals_sections_DTOs",
                            "general_sections_DTOs"};
    for (int page = 0; page < 3; ++page) {
        run("widget.showPage(" + std::to_string(page) + ");");
        const std::string table = tables[page];
        const int count = evaluateInt(table + ".len()");
        for (int i = 0; i < count; ++i) {
            const std::string dto = table + "[" + std::to_string(i) + "]";
            const int index = evaluateInt(dto + ".impulsePosition");
            if (index >= available)
                continue;
            // Stage origin in the window: viewport (0, 60), stage (30, 40).
            const int x = evaluateInt(dto + ".position[0]") + 30;
            const int y = evaluateInt(dto + ".position[1]") + 100;
            // Thirty ticks between clicks keep two sections' clicks from pairing as a double
            // click.
            for (int t = 0; t < 30; ++t)
                editor->tick();
            click(x, y);
            EXPECT_EQ(evaluateInt("impulse_vm.getCurrentPositionIndex()"), index) << evaluate(dto + ".name");
        }
    }
}

TEST_P(EditorScriptTest, ArrowKeysStepThroughThePagesSections) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("hasImpulseModel()") != "true")
        GTEST_SKIP() << "the impulse model is not bound in this build";
    constexpr int kRight = 39;
    constexpr int kLeft = 37;
    run("widget.showPage(0); "
        "impulse_vm.setCurrentPositionIndex(orchestral_sections_DTOs[0].impulsePosition);");
    // Right from the first section moves to the table's second entry; keyDown returns true when
    // the key is used.
    EXPECT_TRUE(editor->keyDown(0, kRight));
    EXPECT_EQ(evaluate("impulse_vm.getCurrentPositionIndex()"),
              evaluate("orchestral_sections_DTOs[1].impulsePosition"));
    EXPECT_TRUE(editor->keyDown(0, kLeft));
    // Two steps left from the second entry pass the first and wrap to the last.
    EXPECT_TRUE(editor->keyDown(0, kLeft));
    // Past the first section the last one follows.
    EXPECT_EQ(evaluate("impulse_vm.getCurrentPositionIndex()"),
              evaluate("orchestral_sections_DTOs.top().impulsePosition"));
    // A key the stage does not use returns false, so the host can pass it on.
    EXPECT_FALSE(editor->keyDown(0, 'Q'));
}

TEST_P(EditorScriptTest, AKnobDragIsOneGestureAndTheHostFindsItsParameter) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("widget.controls.knobs.len()") == "0")
        GTEST_SKIP() << "no parameters bound";
    const int index = evaluateInt("widget.controls.knobs[0].parameterIndex");
    EXPECT_EQ(evaluate("dsp.getParameterId(" + std::to_string(index) + ")"), "dryWet");
    // A point 36 units right and 30 down from the knob's corner lies inside the knob.
    const int x = evaluateInt("widget.controls.knobs[0].positionInWindow()[0] + 36");
    const int y = evaluateInt("widget.controls.knobs[0].positionInWindow()[1] + 30");
    EXPECT_EQ(editor->getParameterIndexAt(0, px(x), px(y)), index);
    // The empty header spot belongs to no parameter and gives -1.
    EXPECT_EQ(editor->getParameterIndexAt(0, px(600), px(20)), -1);
    if (evaluate("hasInterPluginLink()") == "true") {
        EXPECT_EQ(evaluate("widget.controls.knobs[0].link != null"), "true");
    }
    // Starting at the top of the range makes the drag's effect a known fall.
    run("dsp.setParameterValue(" + std::to_string(index) + ", 1.0);");
    editor->mouseDown(0, px(x), px(y), 1);
    // The press alone opens the parameter's host gesture.
    EXPECT_TRUE(plugin->isParameterEditing(index));
    editor->mouseMove(0, px(x), px(y + 50));
    editor->mouseMove(0, px(x), px(y + 100));
    editor->mouseUp(0, px(x), px(y + 100), 1);
    EXPECT_FALSE(plugin->isParameterEditing(index));
    // Dragging 100 units down from 1.0 lands at 0.5: half the range over those 100 units.
    EXPECT_NEAR(plugin->getParameterValue(index), 0.5f, 1e-4f);
    // The knob follows a change from outside.
    plugin->setParameterValue(index, 0.25f);
    // A value set from outside reaches the knob on the next tick.
    editor->tick();
    EXPECT_EQ(evaluate("widget.controls.knobs[0].value"), "0.25");
}

TEST_P(EditorScriptTest, AStateLoadDuringADragEndsItsGesture) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("widget.controls.knobs.len()") == "0")
        GTEST_SKIP() << "no parameters bound";
    const int index = evaluateInt("widget.controls.knobs[0].parameterIndex");
    const int x = evaluateInt("widget.controls.knobs[0].positionInWindow()[0] + 36");
    const int y = evaluateInt("widget.controls.knobs[0].positionInWindow()[1] + 30");
    editor->mouseDown(0, px(x), px(y), 1);
    ASSERT_TRUE(plugin->isParameterEditing(index));
    // As the host would deliver a loaded state while the button is still down.
    run("inputDepth = 1; loadData({page = 1}); inputDepth = 0;");
    // The gesture stays open until the deferred rebuild on the next tick ends it.
    EXPECT_TRUE(plugin->isParameterEditing(index));
    editor->tick();
    EXPECT_FALSE(plugin->isParameterEditing(index));
    EXPECT_EQ(evaluate("widget.selection.page"), "1");
    // The rest of the drag reaches nobody.
    editor->mouseMove(0, px(x), px(y + 50));
    // The widget that had the press is gone, so the rest of the drag opens no new gesture.
    editor->mouseUp(0, px(x), px(y + 50), 1);
    EXPECT_FALSE(plugin->isParameterEditing(index));
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

TEST_P(EditorScriptTest, HeaderButtonsSwitchABAndZoom) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    clickOn("pluginWidget.titleWidget.bButton");
    EXPECT_EQ(evaluate("data.abLetter"), "B");
    EXPECT_EQ(evaluate("pluginWidget.titleWidget.bButton.checked"), "true");
    // Thirty ticks so the next click is not paired with this one as a double click.
    for (int i = 0; i < 30; ++i)
        editor->tick();
    clickOn("pluginWidget.titleWidget.aButton");
    EXPECT_EQ(evaluate("data.abLetter"), "A");
    for (int i = 0; i < 30; ++i)
        editor->tick();
    // The plain zoom button stands in the header only while no scale menu does.
    const bool scaleMenu = evaluate("pluginWidget.titleWidget.scaleItems.len() > 0") == "true";
    // The zoom button is visible only while the header has no scale menu.
    EXPECT_EQ(evaluate("pluginWidget.titleWidget.zoomButton.isVisible()"), scaleMenu ? "false" : "true");
    // Zoom steps: 1.25 of the editor's units, limits unchanged, kept as the default scale.
    if (scaleMenu)
        run("pluginWidget.titleWidget.zoomButton.clicked();");
    else
        clickOn("pluginWidget.titleWidget.zoomButton");
    EXPECT_EQ(evaluate("windows[0].zoom"), "1.25");
    // One zoom step from 1 is 1.25: 1200 × scale pixels, while the minimum stays at 960 × scale.
    EXPECT_EQ(editor->getWidth(0), 1200 * scale());
    EXPECT_EQ(editor->getMinWidth(0), 960 * scale());
    EXPECT_EQ(evaluate("getDoubleSetting(\"defaultScale\", 1.0)"), "1.25");
    // The zoom step wrote defaultScale; it is set back to 1.0 here.
    run("setDoubleSetting(\"defaultScale\", 1.0);");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

TEST_P(EditorScriptTest, PaintsTheGroundAndTheActiveSection) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("hasRootSlot(\"Painter\")") != "true")
        GTEST_SKIP() << "the painter is not bound in this build";
    editor->paint(0);
    ASSERT_NE(editor->getPixels(0), nullptr);
    // The point (190, 5) in units shows the ground, mainBGColor, within nearColor's tolerance of 2
    // per channel.
    EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), 190, 5), 0xFF010D21u);
    if (evaluate("hasImpulseModel()") == "true" &&
        evaluateInt("impulse_vm.getNumberOfAvailablePositions()") > 0) {
        // Section 0 of the first page is made the active position and the stage is redrawn before
        // painting.
        run("widget.showPage(0); impulse_vm.setCurrentPositionIndex(0); widget.update();");
        editor->paint(0);
        const int x = evaluateInt("orchestral_sections_DTOs[0].position[0]") + 30;
        const int y = evaluateInt("orchestral_sections_DTOs[0].position[1]") + 100;
        // Twenty-two units right of the section's position, on its row, the active section is
        // drawn in primaryControlColor.
        EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), x + 22, y), 0xFFF90047u);
    }
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// The equaliser page: the page button shows it in the stage's place.

TEST_P(EditorScriptTest, TheEqButtonShowsTheEqualizerInTheStagesPlace) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // Fourth page button: (30 + 3 * 150, 6) in the viewport at (0, 60), 140 x 26.
    click(550, 79);
    EXPECT_EQ(evaluate("data.page"), "3");
    EXPECT_EQ(evaluate("widget.eq.isVisible()"), "true");
    EXPECT_EQ(evaluate("widget.selection.isVisible()"), "false");
    EXPECT_EQ(evaluate("getEQParams().len()"), "5");
    // Arrows belong to the stage only.
    EXPECT_FALSE(editor->keyDown(0, 39));
    // The first page button spans 30 to 170, centre 100, on the same row.
    click(100, 79);
    EXPECT_EQ(evaluate("data.page"), "0");
    EXPECT_EQ(evaluate("widget.eq.isVisible()"), "false");
    EXPECT_EQ(evaluate("widget.selection.isVisible()"), "true");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// The mean row (units) of the sum curve's white pixels in a column of window 0 between two rows,
// or -1 when the column has none.
double eqview_whiteRow(Toolkit::PluginGuiSquirrel& editor, double scale, double ux, double top,
                       double bottom) {
    // The caller must keep the column and both rows inside window 0's painted buffer.
    const auto* bytes = static_cast<const unsigned char*>(editor.getPixels(0));
    const auto x = static_cast<std::size_t>(ux * scale);
    double sum = 0;
    int count = 0;
    for (auto y = static_cast<std::size_t>(top * scale); y < static_cast<std::size_t>(bottom * scale); ++y) {
        const unsigned char* p = bytes + y * static_cast<std::size_t>(editor.getBytesPerRow(0)) + x * 4;
        // White means R, G and B each at least 0xE0, in the buffer's R, G, B, A byte order.
        if (p[0] >= 0xE0 && p[1] >= 0xE0 && p[2] >= 0xE0) {
            // The centre of each pixel row is summed, so at scale 2 white rows 100 and 101 give
            // (100.5 + 101.5) / 2 / 2 = 50.5 units.
            sum += static_cast<double>(y) + 0.5;
            ++count;
        }
    }
    return count > 0 ? sum / count / scale : -1.0;
}

TEST_P(EditorScriptTest, DraggingABandHandleSetsFrequencyAndGainInOneGesture) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("getEQParams().len()") != "5" || evaluate("hasEqualizer()") != "true")
        GTEST_SKIP() << "the equaliser is not bound in this build";
    click(550, 79);
    ASSERT_EQ(evaluate("widget.eq.isVisible()"), "true");
    // Band 2 on through its button.
    const std::string button = "widget.eq.strip.controls[1].enableButton";
    click(evaluateInt(button + ".positionInWindow()[0] + 18"),
          evaluateInt(button + ".positionInWindow()[1] + 11"));
    // The click must have switched the band on before its handle can be dragged.
    ASSERT_EQ(evaluate("params.eq1enabled.mappedValue()"), "1");
    editor->tick();
    editor->paint(0);

    const std::string curve = "widget.eq.curve";
    const double originX = std::stod(evaluate(curve + ".positionInWindow()[0]"));
    const double originY = std::stod(evaluate(curve + ".positionInWindow()[1]"));
    const double top = originY + std::stod(evaluate(curve + ".plotY"));
    const double bottom = top + std::stod(evaluate(curve + ".plotH"));
    const double zeroRow = originY + std::stod(evaluate(curve + ".dbToY(0)"));
    // A column right of the target frequency, clear of the handle.
    const double probeX = originX + std::stod(evaluate(curve + ".frequencyToX(1000)")) + 20;
    const double before = eqview_whiteRow(*editor, GetParam(), probeX, top, bottom);
    // With the band at 0 dB the sum curve lies on the 0 dB row, within 1.5 units.
    EXPECT_NEAR(before, zeroRow, 1.5);

    const int frequencyIndex = evaluateInt("params.eq1frequency.index");
    const int gainIndex = evaluateInt("params.eq1gain.index");
    const int hx =
        evaluateInt("widget.eq.overlay.positionInWindow()[0] + widget.eq.overlay.handlePosition(1)[0]");
    const int hy =
        evaluateInt("widget.eq.overlay.positionInWindow()[1] + widget.eq.overlay.handlePosition(1)[1]");
    const double tx = originX + std::stod(evaluate(curve + ".frequencyToX(1000)"));
    const double ty = originY + std::stod(evaluate(curve + ".dbToY(12)"));
    // One press on the handle opens gestures for both frequency and gain.
    editor->mouseDown(0, px(hx), px(hy), 1);
    EXPECT_TRUE(plugin->isParameterEditing(frequencyIndex));
    EXPECT_TRUE(plugin->isParameterEditing(gainIndex));
    for (int step = 1; step <= 4; ++step) {
        // Four equal steps from handle to target: step 2 is halfway, (hx + tx) / 2 and (hy + ty) /
        // 2.
        editor->mouseMove(0, px(hx + (tx - hx) * step / 4), px(hy + (ty - hy) * step / 4));
        // One gesture: it stays open over every move.
        EXPECT_TRUE(plugin->isParameterEditing(frequencyIndex)) << step;
        EXPECT_TRUE(plugin->isParameterEditing(gainIndex)) << step;
    }
    editor->mouseUp(0, px(tx), px(ty), 1);
    EXPECT_FALSE(plugin->isParameterEditing(frequencyIndex));
    EXPECT_FALSE(plugin->isParameterEditing(gainIndex));
    // Pixel rounding of the point: within 2 % in frequency and 0.3 dB in gain (one pixel at scale 1).
    EXPECT_NEAR(std::stod(evaluate("params.eq1frequency.mappedValue()")), 1000.0, 20.0);
    EXPECT_NEAR(std::stod(evaluate("eqGainToDb(params.eq1gain.mappedValue())")), 12.0, 0.3);

    editor->tick();
    editor->paint(0);
    const double after = eqview_whiteRow(*editor, GetParam(), probeX, top, bottom);
    // The probe column is mapped onto the curve's points and rounded by adding 0.5 before
    // tointeger: a column at half plotW right of plotX lands on the middle point.
    const int point = evaluateInt("((" + std::to_string(probeX - originX) + " - " + curve + ".plotX) / " +
                                  curve + ".plotW * (kEqCurvePoints - 1) + 0.5)");
    const double expectedDb = std::stod(evaluate(curve + ".sumCurve[" + std::to_string(point) + "]"));
    // More than 6 dB at the probe shows the boost reaches that column, so the test below can see
    // it.
    EXPECT_GT(expectedDb, 6.0);
    EXPECT_NEAR(after, originY + std::stod(evaluate(curve + ".dbToY(" + std::to_string(expectedDb) + ")")),
                1.5);
    // Smaller rows are higher: the curve must have risen at least 10 units from where it lay
    // before the drag.
    EXPECT_LT(after, before - 10);
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// The type menu has its own tests; here the wheel over a handle sets Q as a one-step gesture.
TEST_P(EditorScriptTest, TheWheelOverABandHandleSetsQ) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("getEQParams().len()") != "5" || evaluate("hasEqualizer()") != "true")
        GTEST_SKIP() << "the equaliser is not bound in this build";
    // Band 1 is switched on so its handle is there to receive the wheel.
    run("widget.showPage(kEqPage); params.eq0enabled.setMappedValue(1.0);");
    editor->tick();
    const double q = std::stod(evaluate("params.eq0q.mappedValue()"));
    const int hx =
        evaluateInt("widget.eq.overlay.positionInWindow()[0] + widget.eq.overlay.handlePosition(0)[0]");
    const int hy =
        evaluateInt("widget.eq.overlay.positionInWindow()[1] + widget.eq.overlay.handlePosition(0)[1]");
    editor->mouseWheel(0, px(hx), px(hy), 0.0f, 1.0f);
    // One wheel step up multiplies Q by 1.1, within one percent of the old Q.
    EXPECT_NEAR(std::stod(evaluate("params.eq0q.mappedValue()")), q * 1.1, q * 0.01);
    const int qIndex = evaluateInt("params.eq0q.index");
    // The wheel change is a one-step gesture, so nothing is left open afterwards.
    EXPECT_FALSE(plugin->isParameterEditing(qIndex));
    editor->tick();
    editor->paint(0);
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// Every test of this suite runs at backing scales 1 and 2.
INSTANTIATE_TEST_SUITE_P(Scales, EditorScriptTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_script_test
