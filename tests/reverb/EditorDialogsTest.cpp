// Text fields and dialogs of the editor script at backing scales 1 and 2: typing and editing keys,
// UTF-8 kept whole, clipboard, the modal input and yes/no dialogs with remembered answers, word
// wrap, the help markup and spin boxes, all without a script error.

#include "EditorScriptFixture.h"

#include "platform/appkit/NSEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace editor_dialogs_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

// Virtual-key codes as the view hands them to the editor.
constexpr int kBackspace = 8;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kRight = 39;
constexpr int kDelete = 46;

// The dialog's shade (mainBGColor at alpha 179 of 255) blended over an opaque colour.
std::uint32_t shadeOver(std::uint32_t below) {
    const std::uint32_t shade = 0x010D21;
    std::uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const double top = (shade >> shift) & 0xFF;
        const double bottom = (below >> shift) & 0xFF;
        const double mixed = top * 179.0 / 255.0 + bottom * (1.0 - 179.0 / 255.0);
        out |= static_cast<std::uint32_t>(mixed + 0.5) << shift;
    }
    return out;
}

class EditorDialogsTest : public halvo::test::EditorScriptFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        run("okCount := 0; okText := \"\"; yesCount := 0; noCount := 0;");
    }
    void TearDown() override {
        if (opened())
            editor->paint(0);
        EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
    }

    void showNameDialog(const std::string& initial) {
        run("showInputDialog(\"Save Preset\", \"Name\", \"" + initial +
            "\", function(t) { ::okCount = ::okCount + 1; ::okText = t; });");
        ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
    }
    std::string fieldText() { return evaluate("openDialogs.top().editBox.text"); }
    int caret() { return evaluateInt("openDialogs.top().editBox.caret"); }
    void key(int code) { editor->keyDown(0, code); }
    // Ticks enough that the next press is no double click.
    void idle() {
        for (int i = 0; i < 30; ++i)
            editor->tick();
    }
    void type(const std::string& text) {
        if (!editor->keyDown(0, 0))
            editor->textInput(0, text.c_str());
    }
    // A key through the window system, with its modifier flags; the editor's view has the keyboard
    // as after a click into it.
    void systemKey(std::uint16_t macKeyCode, const std::u16string& characters, std::uint64_t flags) {
        const auto& views = host->contentView()->subviews();
        if (!views.empty())
            host->makeFirstResponder(views.front().get());
        headless->injectKey(host.get(), true, macKeyCode, characters, characters, flags);
        headless->injectKey(host.get(), false, macKeyCode, characters, characters, flags);
    }
};

TEST_P(EditorDialogsTest, TypingReplacesTheSelectedStartTextAndReturnGivesItOnce) {
    showNameDialog("Hall");
    EXPECT_EQ(evaluate("openDialogs.top().editBox.selectedText()"), "Hall") << "the start text is selected";
    EXPECT_EQ(evaluate("keyGrabber.top() == openDialogs.top().editBox"), "true");
    type("  Größe ♪ ");
    EXPECT_EQ(fieldText(), "  Größe ♪ ");
    key(kReturn);
    EXPECT_EQ(evaluateInt("okCount"), 1);
    EXPECT_EQ(evaluate("okText"), "Größe ♪") << "trimmed";
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
    EXPECT_EQ(evaluateInt("modalWidget.len()"), 0);
    EXPECT_EQ(evaluate("keyGrabber.top() == widget"), "true") << "the keyboard goes back to the main view";
    key(kReturn);
    EXPECT_EQ(evaluateInt("okCount"), 1) << "a closed dialog answers no more";
}

TEST_P(EditorDialogsTest, EditingKeysMoveAndDeleteWholeCharacters) {
    // Each case starts from "aöc♪" with the caret at its end (bytes: a 1, ö 2, c 1, ♪ 3).
    const struct {
        std::vector<int> keys;
        std::string typed;
        std::string text;
        int caret;
    } cases[] = {
        {{kBackspace}, "", "aöc", 4},
        {{kBackspace, kBackspace}, "", "aö", 3},
        {{kLeft, kLeft}, "", "aöc♪", 3},
        {{kLeft, kLeft, kBackspace}, "", "ac♪", 1},
        {{kHome, kDelete}, "", "öc♪", 0},
        {{kHome, kRight, kDelete}, "", "ac♪", 1},
        {{kHome, kRight, kRight}, "X", "aöXc♪", 4},
        {{kLeft, kEnd}, "!", "aöc♪!", 8},
        {{kHome, kBackspace}, "", "aöc♪", 0},
        {{kDelete}, "", "aöc♪", 7},
    };
    showNameDialog("");
    for (const auto& c : cases) {
        run("openDialogs.top().editBox.setText(\"aöc♪\");");
        for (int k : c.keys)
            key(k);
        if (!c.typed.empty())
            type(c.typed);
        EXPECT_EQ(fieldText(), c.text) << c.text;
        EXPECT_EQ(caret(), c.caret) << c.text;
    }
    key(kEscape);
}

TEST_P(EditorDialogsTest, EscapeCancelsAndAnInvalidNameKeepsOkDisabled) {
    showNameDialog("Hall");
    type("Changed");
    key(kEscape);
    EXPECT_EQ(evaluateInt("okCount"), 0);
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);

    run("showInputDialog(\"Save\", \"Name\", \"a/b\", function(t) { ::okCount = ::okCount + 1; }, "
        "isValidFileName);");
    EXPECT_EQ(evaluate("openDialogs.top().okButton.enabled"), "false");
    key(kReturn);
    EXPECT_EQ(evaluateInt("okCount"), 0) << "Return does nothing while the name is invalid";
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 1);
    key(kEnd);
    key(kLeft);
    key(kBackspace);
    EXPECT_EQ(fieldText(), "ab");
    EXPECT_EQ(evaluate("openDialogs.top().okButton.enabled"), "true");
    clickOn("openDialogs.top().okButton");
    EXPECT_EQ(evaluateInt("okCount"), 1);
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
}

TEST_P(EditorDialogsTest, ClipboardShortcutsCopyCutAndPaste) {
    showNameDialog("alpha beta");
    // Command + C with the whole text selected; then End and Command + V twice.
    systemKey(8, u"c", platform::kNSEventModifierFlagCommand);
    EXPECT_EQ(evaluate("os.getClipboardText()"), "alpha beta");
    key(kEnd);
    systemKey(9, u"v", platform::kNSEventModifierFlagCommand);
    EXPECT_EQ(fieldText(), "alpha betaalpha beta");
    // Shift + Left selects, Command + X cuts.
    for (int i = 0; i < 4; ++i)
        systemKey(123, u"\uF702", platform::kNSEventModifierFlagShift);
    EXPECT_EQ(evaluate("openDialogs.top().editBox.selectedText()"), "beta");
    systemKey(7, u"x", platform::kNSEventModifierFlagCommand);
    EXPECT_EQ(fieldText(), "alpha betaalpha ");
    EXPECT_EQ(evaluate("os.getClipboardText()"), "beta");
    // Command + A selects all; a pasted line break becomes a space.
    run("os.setClipboardText(\"one\\ntwo\");");
    systemKey(0, u"a", platform::kNSEventModifierFlagCommand);
    systemKey(9, u"v", platform::kNSEventModifierFlagCommand);
    EXPECT_EQ(fieldText(), "one two");
    key(kEscape);
}

TEST_P(EditorDialogsTest, TheMouseSetsTheCaretAndSelects) {
    showNameDialog("alpha beta");
    const double left = std::stod(evaluate("openDialogs.top().editBox.positionInWindow()[0]"));
    const double width = std::stod(evaluate("openDialogs.top().editBox.width"));
    const double y = centreOf("openDialogs.top().editBox").second;
    // A press left of the text puts the caret at its start, a drag to the right end selects it all.
    idle();
    editor->mouseDown(0, px(left + 2), px(y), 1);
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(evaluate("openDialogs.top().editBox.hasSelection()"), "false");
    editor->mouseMove(0, px(left + width - 2), px(y));
    editor->mouseUp(0, px(left + width - 2), px(y), 1);
    EXPECT_EQ(evaluate("openDialogs.top().editBox.selectedText()"), "alpha beta");
    // A press at the text's end; a second one there is a double click and selects everything.
    idle();
    const double end = left + 6 + std::stod(evaluate("measureText(\"Open Sans\", 13.0, \"alpha beta\")"));
    click(end + 20, y);
    EXPECT_EQ(caret(), 10);
    EXPECT_EQ(evaluate("openDialogs.top().editBox.hasSelection()"), "false");
    click(end + 20, y);
    EXPECT_EQ(evaluate("openDialogs.top().editBox.selectedText()"), "alpha beta");
    key(kEscape);
}

TEST_P(EditorDialogsTest, MultiLineInputDialogMakesLinesAndCommitsWithEnter) {
    run("showMultiLineInputDialog(\"Notes\", \"Text\", \"\", function(t) { ::okCount = ::okCount + 1; "
        "::okText = t; });");
    ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
    type("one");
    key(kReturn);
    type("two");
    EXPECT_EQ(fieldText(), "one\ntwo");
    // Up keeps the column as near as it can: after "two" the caret goes to the end of "one".
    key(38);
    EXPECT_EQ(caret(), 3);
    type("!");
    key(40);
    EXPECT_EQ(caret(), 8);
    key(108);
    EXPECT_EQ(evaluateInt("okCount"), 1);
    EXPECT_EQ(evaluate("okText"), "one!\ntwo");
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
}

TEST_P(EditorDialogsTest, MaxLengthCountsCharacters) {
    showNameDialog("");
    run("openDialogs.top().editBox.setMaxLength(4);");
    type("ab♪♪cd");
    EXPECT_EQ(fieldText(), "ab♪♪");
    type("x");
    EXPECT_EQ(fieldText(), "ab♪♪");
    key(kBackspace);
    type("éz");
    EXPECT_EQ(fieldText(), "ab♪é");
    key(kEscape);
}

TEST_P(EditorDialogsTest, YesNoAnswersAndRememberedChoices) {
    const struct {
        bool remember;
        bool yes;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string key = "question" + std::to_string(n++);
        const std::string call = "showYesNoDialog(\"Delete\", \"Delete the preset?\", " +
                                 (c.remember ? "\"" + key + "\"" : std::string("null")) +
                                 ", function() { ::yesCount = ::yesCount + 1; }, function() { ::noCount = "
                                 "::noCount + 1; })";
        run("yesCount = 0; noCount = 0; " + call + ";");
        ASSERT_EQ(evaluateInt("openDialogs.len()"), 1);
        EXPECT_EQ(evaluate("openDialogs.top().rememberBox != null"), c.remember ? "true" : "false");
        idle();
        if (c.remember)
            clickOn("openDialogs.top().rememberBox");
        idle();
        // Yes is the rightmost button, No the one left of it.
        clickOn(std::string("openDialogs.top().buttons[") + (c.yes ? "0" : "1") + "]");
        EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
        EXPECT_EQ(evaluateInt("yesCount"), c.yes ? 1 : 0);
        EXPECT_EQ(evaluateInt("noCount"), c.yes ? 0 : 1);
        EXPECT_EQ(evaluate("getBoolSetting(\"" + key + "Remembered\", false)"),
                  c.remember ? "true" : "false");

        // Asked again: a remembered answer runs at once without a dialog.
        EXPECT_EQ(evaluate(call + " == null"), c.remember ? "true" : "false");
        EXPECT_EQ(evaluateInt("openDialogs.len()"), c.remember ? 0 : 1);
        if (c.remember) {
            EXPECT_EQ(evaluateInt("yesCount"), c.yes ? 2 : 0);
            EXPECT_EQ(evaluateInt("noCount"), c.yes ? 0 : 2);
        } else {
            editor->keyDown(0, kEscape);
            EXPECT_EQ(evaluateInt("noCount"), c.yes ? 1 : 2) << "Escape answers No";
            EXPECT_EQ(evaluateInt("openDialogs.len()"), 0);
        }
    }
}

TEST_P(EditorDialogsTest, ADialogIsModalAndShadesTheWindow) {
    // The second page button: viewport (0, 60), button at (180, 6) 140 x 26.
    const double bx = 250;
    const double by = 79;
    editor->paint(0);
    const std::uint32_t before = pixelAt(*editor, GetParam(), bx - 60, by + 10);
    showNameDialog("x");
    for (int i = 0; i < 30; ++i)
        editor->tick();
    click(bx, by);
    EXPECT_EQ(evaluateInt("data.page"), 0) << "a press beside the dialog changes nothing";
    EXPECT_EQ(evaluateInt("openDialogs.len()"), 1);
    editor->paint(0);
    // The shade: the palette's ground (0x010D21) at alpha 179 over what was there (tolerance 2
    // of 255 per channel).
    const std::uint32_t shaded = pixelAt(*editor, GetParam(), bx - 60, by + 10);
    const std::uint32_t expected = shadeOver(before);
    EXPECT_FALSE(nearColor(before, expected)) << "the probe point is not the ground itself";
    EXPECT_TRUE(nearColor(shaded, expected)) << std::hex << shaded << " " << expected;
    // The panel's own colour, between its title and its field.
    const double panelX = evaluateInt("openDialogs.top().x") + 300;
    const double panelY = evaluateInt("openDialogs.top().y") + 48;
    EXPECT_TRUE(nearColor(pixelAt(*editor, GetParam(), panelX, panelY), 0xFF172C42));
    key(kEscape);
    for (int i = 0; i < 30; ++i)
        editor->tick();
    click(bx, by);
    EXPECT_EQ(evaluateInt("data.page"), 1) << "without the dialog the same press reaches the button";
    editor->paint(0);
    EXPECT_FALSE(nearColor(pixelAt(*editor, GetParam(), bx - 60, by + 10), expected)) << "shade gone";
}

TEST_P(EditorDialogsTest, MultiLineLabelWrapsBetweenWords) {
    // A width that holds "aaa bbb" and no more: four lines, the blank line kept.
    run("probeLabel := MultiLineLabel(widget, \"aaa bbb ccc ddd\\n\\neee\");"
        "probeLabel.setGeometry(300, 420, measureText(\"Open Sans\", 13.0, \"aaa bbb\") + 1, 100);");
    EXPECT_EQ(evaluateInt("probeLabel.lineCount()"), 4);
    EXPECT_EQ(evaluate("probeLabel.wrappedLines()[0] + \"|\" + probeLabel.wrappedLines()[1] + \"|\" + "
                       "probeLabel.wrappedLines()[2] + \"|\" + probeLabel.wrappedLines()[3]"),
              "aaa bbb|ccc ddd||eee");
    // A word wider than the line is broken between characters, never inside one.
    run("probeLabel.setText(\"ööööööööööööööööööööööööööööö\");"
        "probeLabel.setGeometry(300, 420, measureText(\"Open Sans\", 13.0, \"öööö\") + 0.5, 100);");
    EXPECT_EQ(evaluateInt("probeLabel.lineCount()"), 8);
    EXPECT_EQ(evaluate("probeLabel.wrappedLines()[0]"), "öööö");
    EXPECT_EQ(evaluate("probeLabel.wrappedLines()[7]"), "ö");
    EXPECT_NEAR(std::stod(evaluate("probeLabel.preferredHeight()")), 8 * 13.0 * 1.45, 1e-3);
    run("widget.removeChild(probeLabel);");
}

TEST_P(EditorDialogsTest, MarkupParsesIntoRunsAndLaysOutLinksAsButtons) {
    run("probeParser := ButtonParser(); probeParser.parse(\"Hello **bold** "
        "[site](https://example.com)\\nline\\n\\nNext\");");
    std::string all;
    const int count = evaluateInt("probeParser.objects.len()");
    for (int i = 0; i < count; ++i)
        all += evaluate("probeParser.objects[" + std::to_string(i) + "].tostring()") + ";";
    EXPECT_EQ(all, "text(Hello );bold(bold);text( );link(site|https://example.com);break();text(line);"
                   "paragraph();text(Next);");
    run("probeHolder := Widget(widget); probeHolder.setGeometry(300, 420, 400, 200);"
        "probeHeight := probeParser.layout(probeHolder, \"Hello **bold** "
        "[site](https://example.com)\\n\\nNext\", "
        "0, 0, 400);");
    EXPECT_EQ(evaluateInt("probeHolder.children.len()"), 4);
    EXPECT_EQ(evaluate("probeHolder.children[2] instanceof Button"), "true");
    EXPECT_EQ(evaluate("probeHolder.children[2].text"), "site");
    EXPECT_EQ(evaluate("probeHolder.children[2].y == probeHolder.children[0].y"), "true") << "one line";
    EXPECT_EQ(evaluate("probeHolder.children[1].fontName"), "Open Sans Bold");
    // Two lines and a paragraph gap of 0.6 lines.
    EXPECT_NEAR(std::stod(evaluate("probeHeight")), 13.0 * 1.45 * 2.6, 1e-3);
    run("widget.removeChild(probeHolder);");
}

TEST_P(EditorDialogsTest, EditLabelAndSpinBoxTakeTypedValues) {
    run("probeLabel := EditLabel(widget, \"Hall\"); probeLabel.setGeometry(300, 420, 120, 24);"
        "probeChanged := \"\"; probeLabel.onChange = function(t) { ::probeChanged = t; };");
    const double x = 360;
    const double y = 60 + 432;
    for (int i = 0; i < 30; ++i)
        editor->tick();
    click(x, y);
    editor->mouseDown(0, px(x), px(y), 1);
    editor->mouseUp(0, px(x), px(y), 1);
    ASSERT_EQ(evaluate("probeLabel.isEditing()"), "true");
    type("Room");
    key(kReturn);
    EXPECT_EQ(evaluate("probeLabel.isEditing()"), "false");
    EXPECT_EQ(evaluate("probeChanged"), "Room");
    EXPECT_EQ(evaluate("probeLabel.text"), "Room");
    run("probeLabel.startEditing();");
    type("Gone");
    key(kEscape);
    EXPECT_EQ(evaluate("probeLabel.text"), "Room") << "Escape keeps the old text";
    // A press outside keeps the typed text.
    run("probeLabel.startEditing();");
    type("Kept");
    for (int i = 0; i < 30; ++i)
        editor->tick();
    click(900, 650);
    EXPECT_EQ(evaluate("probeLabel.text"), "Kept");
    EXPECT_EQ(evaluate("mouseGrabber.len()"), "0");
    // A state load ends the editing without a change.
    run("probeLabel.startEditing();");
    type("Dropped");
    run("applyLoadedData();");
    EXPECT_EQ(evaluate("probeLabel.isEditing()"), "false");
    EXPECT_EQ(evaluate("probeLabel.text"), "Kept");
    EXPECT_EQ(evaluate("mouseGrabber.len()"), "0");
    // A label that leaves the window while editing gives the keyboard and the mouse back.
    run("probeLabel.startEditing(); probeEditor := probeLabel.editor; widget.removeChild(probeLabel);");
    EXPECT_FALSE(editor->keyDown(0, kLeft));
    EXPECT_EQ(evaluate("keyGrabber.top() == widget"), "true");
    EXPECT_EQ(evaluate("mouseGrabber.len()"), "0");
    EXPECT_EQ(evaluate("probeEditor.focused"), "false");

    // The multi-line kind: Return makes a line, Enter keeps the text.
    run("probeNotes := MultiLineEditLabel(widget, \"old\"); probeNotes.setGeometry(300, 420, 200, 80);"
        "probeNotes.onChange = function(t) { ::probeChanged = t; }; probeNotes.startEditing();");
    type("a");
    key(kReturn);
    type("b");
    key(108);
    EXPECT_EQ(evaluate("probeNotes.isEditing()"), "false");
    EXPECT_EQ(evaluate("probeNotes.text"), "a\nb");
    EXPECT_EQ(evaluate("probeChanged"), "a\nb");
    EXPECT_EQ(evaluateInt("probeNotes.lineCount()"), 2);
    run("widget.removeChild(probeNotes);");

    // Spin box from 0 to 10 in steps of 0.5.
    run("probeSpin := SpinBox(widget, 0, 10, 0.5, 3); probeSpin.decimals = 1; probeSpin.setValue(3);"
        "probeSpin.setGeometry(300, 420, 80, 24);");
    const struct {
        const char* typed;
        double value;
    } cases[] = {{"7.3", 7.5}, {"42", 10.0}, {"-3 dB", 0.0}, {"abc", 0.0}, {" 2.24 ", 2.0}};
    for (const auto& c : cases) {
        run(std::string("probeSpin.commitText(\"") + c.typed + "\");");
        EXPECT_DOUBLE_EQ(std::stod(evaluate("probeSpin.value")), c.value) << c.typed;
    }
    EXPECT_EQ(evaluate("probeSpin.text"), "2.0");
    editor->mouseWheel(0, px(340), px(492), 0, 1);
    EXPECT_DOUBLE_EQ(std::stod(evaluate("probeSpin.value")), 2.5);
    // Dragging 8 units up: two steps.
    for (int i = 0; i < 30; ++i)
        editor->tick();
    editor->mouseDown(0, px(340), px(492), 1);
    editor->mouseMove(0, px(340), px(484));
    editor->mouseUp(0, px(340), px(484), 1);
    EXPECT_DOUBLE_EQ(std::stod(evaluate("probeSpin.value")), 3.5);
    run("widget.removeChild(probeSpin);");
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorDialogsTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_dialogs_test
