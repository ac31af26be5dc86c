// Popup menus of the compiled editor script over the real plug-in, at backing scales 1 and 2: opening,
// hover, picks by mouse and keys, sub-menus, closing; and the menus of the product: the scale menu
// of the header, the filter types of the equaliser, its global switch and a section's context menu.

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace editor_menus_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

using namespace halvo::test::keys;

// The hover colour of the default menu style.
constexpr std::uint32_t kHoverColor = 0xFFF90047u;

class EditorMenusTest : public halvo::test::EditorScriptFixture {
  protected:
    // Opens a menu at (ux, uy) of the main window whose picks append their number to `picks`:
    // rows 0 "One", 1 separator, 2 "Two", 3 "Three" (checked), 4 "More" with "Four" and "Five".
    void openTestMenu(double ux, double uy) {
        run("picks := []; function pickOf(n) { return function() : (n) { ::picks.append(n); }; } "
            "testLayer := showPopupMenu(pluginWidget, [MenuItem(\"One\", pickOf(1)), null, "
            "MenuItem(\"Two\", pickOf(2)), CheckableMenuItem(\"Three\", true, pickOf(3)), "
            "SubMenuItem(\"More\", [MenuItem(\"Four\", pickOf(4)), MenuItem(\"Five\", pickOf(5))])], " +
            std::to_string(ux) + ", " + std::to_string(uy) + ");");
    }

    // The middle of row `row` of open menu `level` (0 the root menu), in window units.
    std::pair<double, double> rowCentre(int level, int row) {
        const std::string menu = "openMenuLayers.top().menus[" + std::to_string(level) + "]";
        const std::string r = std::to_string(row);
        return {std::stod(evaluate(menu + ".x + " + menu + ".width / 2.0")),
                std::stod(evaluate(menu + ".y + (" + menu + ".rowTops[" + r + "] + " + menu + ".rowTops[" +
                                   r + " + 1]) / 2.0"))};
    }
    void moveTo(double ux, double uy) { editor->mouseMove(0, px(ux), px(uy)); }
    void clickRow(int level, int row) {
        const auto [x, y] = rowCentre(level, row);
        moveTo(x, y);
        click(x, y);
    }
    int openLayers() { return evaluateInt("openMenuLayers.len()"); }
    // Let the double-click window of a previous press pass.
    void settle() {
        for (int t = 0; t < 30; ++t)
            editor->tick();
    }
    void expectNoScriptError() { EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors()); }
};

TEST_P(EditorMenusTest, APopupOpensModallyHighlightsTheHoveredRowAndAClickPicksOnce) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    openTestMenu(100, 120);
    ASSERT_EQ(openLayers(), 1);
    EXPECT_EQ(evaluate("modalWidget.top() == testLayer"), "true");
    EXPECT_EQ(evaluate("keyGrabber.top() == testLayer"), "true");
    EXPECT_EQ(evaluate("testLayer.menus[0].x"), "100");
    EXPECT_EQ(evaluate("testLayer.menus[0].y"), "120");

    const auto [x, y] = rowCentre(0, 2);
    moveTo(x, y);
    EXPECT_EQ(evaluateInt("testLayer.menus[0].hoverIndex"), 2);
    // Hover colour behind the row's left end, menu ground on the row above the separator's line.
    editor->paint(0);
    EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), 106, y), kHoverColor);
    const auto above = rowCentre(0, 0);
    EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), 106, above.second), 0xFF0B1A2Eu);
    // A separator takes no hover.
    moveTo(x, rowCentre(0, 1).second);
    EXPECT_EQ(evaluateInt("testLayer.menus[0].hoverIndex"), -1);

    clickRow(0, 2);
    EXPECT_EQ(evaluate("picks.len()"), "1");
    EXPECT_EQ(evaluate("picks[0]"), "2");
    EXPECT_EQ(openLayers(), 0);
    EXPECT_EQ(evaluate("modalWidget.len()"), "0");
    EXPECT_EQ(evaluate("keyGrabber.top() == widget"), "true");
    // The menu is gone from the picture: the row's place shows the page again.
    editor->paint(0);
    EXPECT_FALSE(nearColor(pixelAt(*editor, GetParam(), 106, y), kHoverColor));
    expectNoScriptError();
}

TEST_P(EditorMenusTest, APressOutsideClosesWithoutAPickAndReachesNothingBelow) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    openTestMenu(100, 120);
    ASSERT_EQ(openLayers(), 1);
    // On the fourth page button (550, 79), outside the menu.
    click(550, 79);
    EXPECT_EQ(openLayers(), 0);
    EXPECT_EQ(evaluate("picks.len()"), "0");
    EXPECT_EQ(evaluate("data.page"), "0");
    // closeAllMenus closes a menu from the script.
    openTestMenu(100, 120);
    run("closeAllMenus();");
    EXPECT_EQ(openLayers(), 0);
    EXPECT_EQ(evaluate("modalWidget.len()"), "0");
    expectNoScriptError();
}

TEST_P(EditorMenusTest, KeysMoveOverSelectableRowsAndReturnPicks) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        std::vector<int> keys;
        int hover;
    };
    openTestMenu(100, 120);
    // Down from nothing: the first row; the separator is skipped both ways; Up from the first wraps.
    const Case cases[] = {{{kKeyDown}, 0},       {{kKeyDown}, 2}, {{kKeyDown}, 3},
                          {{kKeyUp, kKeyUp}, 0}, {{kKeyUp}, 4},   {{kKeyDown}, 0}};
    for (const auto& c : cases) {
        for (int key : c.keys)
            EXPECT_TRUE(editor->keyDown(0, key));
        EXPECT_EQ(evaluateInt("testLayer.menus[0].hoverIndex"), c.hover);
    }
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_EQ(evaluateInt("testLayer.menus[0].hoverIndex"), 3);
    EXPECT_TRUE(editor->keyDown(0, kKeyReturn));
    EXPECT_EQ(evaluate("picks.len()"), "1");
    EXPECT_EQ(evaluate("picks[0]"), "3");
    EXPECT_EQ(openLayers(), 0);
    // Escape closes without a pick (the new menu starts a new list of picks).
    openTestMenu(100, 120);
    EXPECT_TRUE(editor->keyDown(0, kKeyDown));
    EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
    EXPECT_EQ(openLayers(), 0);
    EXPECT_EQ(evaluate("picks.len()"), "0");
    expectNoScriptError();
}

TEST_P(EditorMenusTest, ASubMenuOpensToTheSideByHoverAndByKeys) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    openTestMenu(100, 120);
    const auto [x, y] = rowCentre(0, 4);
    moveTo(x, y);
    ASSERT_EQ(evaluate("testLayer.menus.len()"), "2");
    EXPECT_EQ(evaluate("testLayer.menus[1].x == testLayer.menus[0].x + testLayer.menus[0].width - 2"),
              "true");
    EXPECT_EQ(evaluate("testLayer.menus[1].y == testLayer.menus[0].y + testLayer.menus[0].rowTops[4] - "
                       "testLayer.style.paddingTop"),
              "true");
    // Back over another row of the parent closes it.
    moveTo(x, rowCentre(0, 0).second);
    EXPECT_EQ(evaluate("testLayer.menus.len()"), "1");
    moveTo(x, y);
    ASSERT_EQ(evaluate("testLayer.menus.len()"), "2");
    clickRow(1, 1);
    EXPECT_EQ(evaluate("picks.len()"), "1");
    EXPECT_EQ(evaluate("picks[0]"), "5");
    EXPECT_EQ(openLayers(), 0);

    // Keys: Up to "More", Right opens with its first row, Left closes, Right and Return pick.
    settle();
    openTestMenu(100, 120);
    EXPECT_TRUE(editor->keyDown(0, kKeyUp));
    EXPECT_TRUE(editor->keyDown(0, kKeyRight));
    ASSERT_EQ(evaluate("testLayer.menus.len()"), "2");
    EXPECT_EQ(evaluateInt("testLayer.menus[1].hoverIndex"), 0);
    EXPECT_TRUE(editor->keyDown(0, kKeyLeft));
    EXPECT_EQ(evaluate("testLayer.menus.len()"), "1");
    EXPECT_TRUE(editor->keyDown(0, kKeyRight));
    EXPECT_TRUE(editor->keyDown(0, kKeyReturn));
    EXPECT_EQ(evaluate("picks.len()"), "1");
    EXPECT_EQ(evaluate("picks[0]"), "4");
    EXPECT_EQ(openLayers(), 0);
    expectNoScriptError();
}

TEST_P(EditorMenusTest, AMenuNearTheWindowsEdgeMovesInside) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    openTestMenu(950, 660);
    EXPECT_EQ(evaluate("testLayer.menus[0].x + testLayer.menus[0].width <= 960"), "true");
    EXPECT_EQ(evaluate("testLayer.menus[0].y + testLayer.menus[0].height <= 670"), "true");
    EXPECT_EQ(evaluate("testLayer.menus[0].x > 700 && testLayer.menus[0].y > 500"), "true");
    // Its sub-menu opens to the left where the right has no room.
    EXPECT_TRUE(editor->keyDown(0, kKeyUp));
    EXPECT_TRUE(editor->keyDown(0, kKeyRight));
    ASSERT_EQ(evaluate("testLayer.menus.len()"), "2");
    EXPECT_EQ(evaluate("testLayer.menus[1].x + testLayer.menus[1].width <= testLayer.menus[0].x + 2"),
              "true");
    EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
    EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
    EXPECT_EQ(openLayers(), 0);
    expectNoScriptError();
}

// A menu taller than the window fits it and scrolls by the wheel and by the keys.
TEST_P(EditorMenusTest, AMenuTallerThanTheWindowScrolls) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("picks := []; longItems := []; for (var i = 0; i < 40; ++i) { var n = i; "
        "longItems.append(MenuItem(\"Item \" + i, function() : (n) { ::picks.append(n); })); } "
        "testLayer := showPopupMenu(pluginWidget, longItems, 100, 50);");
    const std::string menu = "testLayer.menus[0]";
    EXPECT_EQ(evaluate(menu + ".y"), "0");
    EXPECT_EQ(evaluate(menu + ".height"), "670");
    EXPECT_EQ(evaluate(menu + ".scrollOffset"), "0");
    const double rowHeight = std::stod(evaluate("testLayer.style.itemHeight"));
    // One notch down the wheel: three rows.
    editor->mouseWheel(0, px(150), px(300), 0.0f, -1.0f);
    EXPECT_NEAR(std::stod(evaluate(menu + ".scrollOffset")), 3 * rowHeight, 1e-6);
    EXPECT_EQ(evaluate(menu + ".rowAt(10, testLayer.style.paddingTop + 1)"), "3");
    // End shows the last row at the bottom; Return picks it.
    EXPECT_TRUE(editor->keyDown(0, 35));
    EXPECT_EQ(evaluateInt(menu + ".hoverIndex"), 39);
    EXPECT_EQ(evaluate(menu + ".scrollOffset == " + menu + ".maxScroll()"), "true");
    EXPECT_TRUE(editor->keyDown(0, kKeyReturn));
    EXPECT_EQ(evaluate("picks.len() == 1 && picks[0] == 39"), "true");
    expectNoScriptError();
}

// The header's scale menu: each choice sets the window's zoom, its pixel size and the default scale.
TEST_P(EditorMenusTest, TheScaleMenuSetsTheZoomAndTheDefaultScale) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    ASSERT_EQ(evaluate("pluginWidget.titleWidget.scaleItems.len()"), "1");
    const std::string combo = "pluginWidget.titleWidget.scaleItems[0]";
    EXPECT_EQ(evaluate(combo + ".displayText()"), "100 %");
    struct Case {
        int row;
        const char* zoom;
        int width;
        const char* text;
    };
    const Case cases[] = {{2, "1.5", 1440, "150 %"},
                          {4, "2", 1920, "200 %"},
                          {1, "1.25", 1200, "125 %"},
                          {3, "1.75", 1680, "175 %"},
                          {0, "1", 960, "100 %"}};
    for (const auto& c : cases) {
        settle();
        // The combo's place in units of the window at its zoom now.
        const double zoom = std::stod(evaluate("windows[0].zoom"));
        const auto [cx, cy] = centreOf(combo);
        editor->mouseDown(0, px(cx * zoom), px(cy * zoom), 1);
        editor->mouseUp(0, px(cx * zoom), px(cy * zoom), 1);
        ASSERT_EQ(openLayers(), 1) << c.text;
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items.len()"), "5");
        const auto [rx, ry] = rowCentre(0, c.row);
        editor->mouseMove(0, px(rx * zoom), px(ry * zoom));
        editor->mouseDown(0, px(rx * zoom), px(ry * zoom), 1);
        editor->mouseUp(0, px(rx * zoom), px(ry * zoom), 1);
        EXPECT_EQ(openLayers(), 0) << c.text;
        EXPECT_EQ(evaluate("windows[0].zoom"), c.zoom);
        EXPECT_EQ(evaluate("data.zoom"), c.zoom);
        EXPECT_EQ(evaluate("getDoubleSetting(\"defaultScale\", 0.0)"), c.zoom);
        EXPECT_EQ(editor->getWidth(0), c.width * scale());
        EXPECT_EQ(editor->getMinWidth(0), 960 * scale());
        EXPECT_EQ(evaluate(combo + ".displayText()"), c.text);
    }
    run("setDoubleSetting(\"defaultScale\", 1.0);");
    expectNoScriptError();
}

// The equaliser: the type menu sets each of the seven filter types in one gesture, with its icon.
TEST_P(EditorMenusTest, TheTypeMenuSetsEachFilterType) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("getEQParams().len()") != "5")
        GTEST_SKIP() << "the equaliser is not bound in this build";
    click(550, 79);
    ASSERT_EQ(evaluate("widget.eq.isVisible()"), "true");
    const int typeIndex = evaluateInt("params.eq2type.index");
    const std::string combo = "widget.eq.strip.controls[2].typeCombo";
    for (int type : {3, 0, 6, 1, 5, 2, 4}) {
        settle();
        clickOn(combo);
        ASSERT_EQ(openLayers(), 1) << type;
        ASSERT_EQ(evaluate("openMenuLayers[0].menus[0].items.len()"), "7");
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[" + std::to_string(type) + "].icon != null"),
                  "true");
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[" + std::to_string(type) + "].text"),
                  evaluate("kEqTypeNames[" + std::to_string(type) + "]"));
        editor->paint(0);
        clickRow(0, type);
        EXPECT_EQ(openLayers(), 0);
        EXPECT_EQ(evaluateInt("params.eq2type.mappedValue()"), type);
        EXPECT_FALSE(plugin->isParameterEditing(typeIndex));
        // The open menu checks the type the band has.
        settle();
        clickOn(combo);
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[" + std::to_string(type) + "].checked"), "true");
        EXPECT_EQ(evaluateInt("openMenuLayers[0].menus[0].hoverIndex"), type);
        EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
    }
    // The wheel steps round: up from the first type gives the last.
    run("params.eq2type.setMappedValue(0);");
    const auto [cx, cy] = centreOf(combo);
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, 1.0f);
    EXPECT_EQ(evaluateInt("params.eq2type.mappedValue()"), 6);
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, -1.0f);
    EXPECT_EQ(evaluateInt("params.eq2type.mappedValue()"), 0);
    EXPECT_FALSE(plugin->isParameterEditing(typeIndex));
    expectNoScriptError();
}

// The switch of the whole equaliser toggles its parameter, one gesture per click.
TEST_P(EditorMenusTest, TheGlobalSwitchTogglesTheEqualizer) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    if (evaluate("eqEnabledParameter() != null") != "true")
        GTEST_SKIP() << "the equaliser is not bound in this build";
    click(550, 79);
    ASSERT_EQ(evaluate("widget.eq.enableSwitch != null"), "true");
    const int index = evaluateInt("params.eqEnabled.index");
    const float before = plugin->getParameterValue(index);
    for (int i = 1; i <= 2; ++i) {
        settle();
        clickOn("widget.eq.enableSwitch");
        const float expected = (i % 2 == 1) ? 1.0f - before : before;
        EXPECT_FLOAT_EQ(plugin->getParameterValue(index), expected) << i;
        EXPECT_FALSE(plugin->isParameterEditing(index));
        editor->tick();
        EXPECT_EQ(evaluate("widget.eq.enableSwitch.checked"), expected >= 0.5f ? "true" : "false");
        // The face near its left edge: the lit face when on, the panel colour when off.
        editor->paint(0);
        const auto [sx, sy] = centreOf("widget.eq.enableSwitch");
        EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), sx - 30, sy),
                     expected >= 0.5f ? 0xFFC70039u : 0xFF172C42u);
    }
    // A change from the host shows.
    plugin->setParameterValue(index, 0.0f);
    editor->tick();
    EXPECT_EQ(evaluate("widget.eq.enableSwitch.checked"), "false");
    expectNoScriptError();
}

// The right button on a section opens its menu; "Set as default position" stores its position.
TEST_P(EditorMenusTest, ASectionsContextMenuStoresTheDefaultPosition) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("setDoubleSetting(\"defaultPositionIndex\", 0.0); widget.showPage(0);");
    for (int i : {3, 8}) {
        const std::string dto = "orchestral_sections_DTOs[" + std::to_string(i) + "]";
        const int position = evaluateInt(dto + ".impulsePosition");
        // Stage origin in the window: viewport (0, 60), stage (30, 40).
        const int x = evaluateInt(dto + ".position[0]") + 30;
        const int y = evaluateInt(dto + ".position[1]") + 100;
        settle();
        click(x, y, 2);
        ASSERT_EQ(openLayers(), 1);
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[0].text"), "Set as default position");
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[0].checked"), "false");
        // At the press.
        EXPECT_EQ(evaluateInt("openMenuLayers[0].menus[0].x"), x);
        clickRow(0, 0);
        EXPECT_EQ(openLayers(), 0);
        EXPECT_EQ(evaluateInt("getDoubleSetting(\"defaultPositionIndex\", -1.0)"), position);
        settle();
        click(x, y, 2);
        EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].items[0].checked"), "true");
        EXPECT_TRUE(editor->keyDown(0, kKeyEscape));
        EXPECT_EQ(openLayers(), 0);
    }
    run("setDoubleSetting(\"defaultPositionIndex\", 0.0);");
    expectNoScriptError();
}

// The library's plain pieces: an exclusive row of buttons, a combo without a parameter, an
// animation and a parameter filter.
TEST_P(EditorMenusTest, ButtonRowComboAnimationAndFilterBehave) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("rowPicks := []; testRow := ButtonRow(widget, [\"A\", \"B\", \"C\"]); "
        "testRow.setGeometry(100, 300, 300, 30); testRow.onChange = function(i) { ::rowPicks.append(i); };");
    clickOn("testRow.buttons[1]");
    settle();
    clickOn("testRow.buttons[2]");
    EXPECT_EQ(evaluate("testRow.selectedIndex"), "2");
    EXPECT_EQ(evaluate("testRow.buttons[1].checked"), "false");
    EXPECT_EQ(evaluate("testRow.buttons[2].checked"), "true");
    EXPECT_EQ(evaluate("rowPicks.len() == 2 && rowPicks[0] == 1 && rowPicks[1] == 2"), "true");

    run("comboPicks := []; testCombo := ParamCombo(widget, null, [\"x\", \"y\", \"z\"]); "
        "testCombo.setGeometry(500, 300, 120, 24); testCombo.onChange = function(i) { "
        "::comboPicks.append(i); };");
    settle();
    clickOn("testCombo");
    ASSERT_EQ(openLayers(), 1);
    // Below the combo: its left edge, its bottom.
    EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].x == testCombo.positionInWindow()[0]"), "true");
    EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].y == testCombo.positionInWindow()[1] + 24"), "true");
    clickRow(0, 2);
    EXPECT_EQ(evaluate("testCombo.currentIndex()"), "2");
    const auto [cx, cy] = centreOf("testCombo");
    // Without wrapping the wheel stops at the ends.
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, -1.0f);
    EXPECT_EQ(evaluate("testCombo.currentIndex()"), "2");
    editor->mouseWheel(0, px(cx), px(cy), 0.0f, 1.0f);
    EXPECT_EQ(evaluate("testCombo.displayText()"), "y");
    EXPECT_EQ(evaluate("comboPicks.len() == 2 && comboPicks[0] == 2 && comboPicks[1] == 1"), "true");

    // Eased from 0 to 10 over 4 ticks: one step per tick, 10 at the end, then done.
    run("steps := []; animationDone := false; testAnimation := Animation(0.0, 10.0, 4, function(v) { "
        "::steps.append(v); }, function() { ::animationDone = true; }).start();");
    for (int t = 0; t < 6; ++t)
        editor->tick();
    EXPECT_EQ(evaluate("steps.len()"), "4");
    EXPECT_EQ(evaluate("steps[3]"), "10");
    EXPECT_NEAR(std::stod(evaluate("steps[1]")), 5.0, 1e-6);
    EXPECT_EQ(evaluate("animationDone"), "true");
    EXPECT_EQ(evaluate("testAnimation.isRunning()"), "false");

    if (evaluate("hasRootSlot(\"params\") && (\"dryWet\" in params)") == "true") {
        run("filterCalls := 0; testFilter := ParameterFilter([params.dryWet], function() { ++::filterCalls; "
            "});");
        editor->tick();
        EXPECT_EQ(evaluate("filterCalls"), "0");
        const int index = evaluateInt("params.dryWet.index");
        plugin->setParameterValue(index, plugin->getParameterValue(index) > 0.5f ? 0.25f : 0.75f);
        editor->tick();
        editor->tick();
        EXPECT_EQ(evaluate("filterCalls"), "1");
        run("testFilter.stop();");
    }
    expectNoScriptError();
}

// A menu bar's title opens its menu below it; a picture's double-size sibling is taken from 1.5
// pixels a unit on; a fade removes itself when done; a drag starts after a move of a few units; the
// palette widget paints its swatches.
TEST_P(EditorMenusTest, MenuBarMipMapFadeDragAndPaletteBehave) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("barPicks := []; testBar := MenuBar(widget); testBar.setGeometry(100, 280, 300, 24); "
        "testBar.addMenu(\"File\", [MenuItem(\"Open\", function() { ::barPicks.append(\"open\"); })]); "
        "testBar.addMenu(\"Edit\", function() { return [MenuItem(\"Undo\", function() { "
        "::barPicks.append(\"undo\"); })]; });");
    EXPECT_EQ(evaluate("testBar.labels[1].x > testBar.labels[0].x + testBar.labels[0].width"), "true");
    clickOn("testBar.labels[1]");
    ASSERT_EQ(openLayers(), 1);
    EXPECT_EQ(evaluate("testBar.labels[1].open"), "true");
    EXPECT_EQ(evaluate("openMenuLayers[0].menus[0].y == testBar.positionInWindow()[1] + 24"), "true");
    clickRow(0, 0);
    EXPECT_EQ(evaluate("barPicks.len() == 1 && barPicks[0] == \"undo\""), "true");
    EXPECT_EQ(evaluate("testBar.labels[1].open"), "false");

    if (evaluate("hasRootSlot(\"BitmapCache\")") == "true") {
        // The cache hands out new references: the pictures are told apart by their pixel widths.
        run("testMip := MipMap(\"product_logo\"); function pixelWidthOf(b) { return b.width() * b.scale(); "
            "}");
        const std::string one = evaluate("pixelWidthOf(BitmapCache.get(\"product_logo\"))");
        const std::string two = evaluate("pixelWidthOf(BitmapCache.get(\"product_logo@2x\"))");
        ASSERT_NE(one, two);
        EXPECT_EQ(evaluate("pixelWidthOf(testMip.bitmapFor(1.0))"), one);
        EXPECT_EQ(evaluate("pixelWidthOf(testMip.bitmapFor(1.5))"), two);
        EXPECT_EQ(evaluate("pixelWidthOf(testMip.bitmapOf(widget))"), GetParam() >= 1.5 ? two : one);
        EXPECT_EQ(evaluate("MipMap(\"no such picture\").bitmapFor(2.0)"), "null");
    }

    run("testFade := FadeOut(widget, 0xFFFFFFFF, 5);");
    EXPECT_EQ(evaluate("indexOf(widget.children, testFade) >= 0"), "true");
    for (int t = 0; t < 6; ++t)
        editor->tick();
    EXPECT_EQ(evaluate("indexOf(widget.children, testFade)"), "-1");
    EXPECT_EQ(evaluate("indexOf(tickObjects, testFade.animation)"), "-1");

    run("class TestDrag extends DragWidget { function dragValue() { return {type = \"text\", data = \"x\"}; "
        "} } "
        "testDrag := TestDrag(widget); testDrag.setGeometry(700, 300, 40, 40);");
    const auto [dx, dy] = centreOf("testDrag");
    editor->mouseDown(0, px(dx), px(dy), 1);
    editor->mouseMove(0, px(dx + 2), px(dy));
    EXPECT_EQ(evaluate("windows[0].dragData"), "null");
    editor->mouseMove(0, px(dx + 10), px(dy));
    EXPECT_EQ(evaluate("windows[0].dragData != null && windows[0].dragData.data == \"x\""), "true");
    editor->mouseUp(0, px(dx + 10), px(dy), 1);
    EXPECT_EQ(evaluate("windows[0].dragData"), "null");

    if (evaluate("hasRootSlot(\"Painter\")") == "true") {
        run("testPalette := DebugColorsWidget(widget); testPalette.setGeometry(100, 400, 360, 100); "
            "widget.update();");
        editor->paint(0);
        // The first swatch (mainBGColor) and the second (lightBGColor) beside it.
        EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), 110, 470), 0xFF010D21u);
        EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), 290, 470), 0xFF172C42u);
    }
    expectNoScriptError();
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorMenusTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_menus_test
