// Whether the small texts of the compiled editor script can be read: the figures of the meter
// scale never run into each other (backing scales 1 and 2), and small grey and coloured texts stand
// out from what lies around them: the WCAG contrast of a text's colour with its ground reaches
// 4.5:1, the level for text of this size. The colour is the text's strongest pixel at scale 2,
// where the strokes of 9- to 11-unit text cover whole pixels (at 1 smoothing leaves only a part of
// it); the ground is read inside the text's box, beside the text.

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace editor_readability_test {

namespace {

using halvo::test::contrastRatio;
using halvo::test::nearColor;
using halvo::test::pixelAt;
using halvo::test::textContrastIn;

constexpr double kLeast = 4.5;

struct TextCase {
    const char* what;
    // Shows the page.
    const char* show;
    // Once it is drawn, leaves `box` ([x, y, width, height] in window units) and `ground` ([x, y], a
    // point of the box off the text) at the root.
    const char* place;
    bool needsImpulseModel;
};

const TextCase kCases[] = {
    {"EQ frequency label 1k", "widget.showPage(kEqPage);",
     "var c = widget.eq.curve; var o = c.positionInWindow();"
     "::box := [o[0] + c.frequencyToX(1000) - 20, o[1] + c.plotY + c.plotH + 2, 40, 18];"
     "::ground := [box[0] + 1, box[1] + 1];",
     false},
    {"EQ gain label -12", "widget.showPage(kEqPage);",
     "var c = widget.eq.curve; var o = c.positionInWindow();"
     "::box := [o[0], o[1] + c.dbToY(-12) - 9, c.plotX - 6, 18];"
     "::ground := [box[0] + 2, box[1] + 1];",
     false},
    // The channel editors are read-only, under their shade, unless presets are being made.
    {"delay value of a microphone strip",
     "setBoolSetting(\"presetCreation\", false); data.advancedView = true; widget.layoutViews(); "
     "updateFromModel();",
     "var s = impulseEditor.inputs[0].content.strips[0]; var o = s.positionInWindow();"
     "::box := [o[0], o[1] + s.delay.y - 12, s.width, 12];"
     "::ground := [box[0] + 2, box[1] + 1];",
     true},
    {"impulse state of the position",
     "setBoolSetting(\"presetCreation\", false); data.advancedView = true; widget.layoutViews(); "
     "updateFromModel();",
     "var e = impulseEditor.inputs[0].content; var o = e.positionInWindow();"
     "::box := [o[0] + 340, o[1], 200, 24];"
     "::ground := [box[0] + 198, box[1] + 1];",
     true},
};

// A 9-unit figure's ink (digits, signs) is at most 7 units tall, one more where the edge pixels
// of a small scale are shaded; two figures that touch give twice that.
constexpr double kFigureInk = 8.0;

class EditorReadabilityTest : public halvo::test::EditorScriptFixture {
  protected:
    void SetUp() override { ASSERT_TRUE(opened()) << creationError << capture->text(); }
    double number(const std::string& expression) { return std::stod(evaluate(expression)); }
};

class EditorTextContrastTest : public EditorReadabilityTest {};

TEST_P(EditorReadabilityTest, TheMeterScalesFiguresStayApart) {
    run("showMeters(true);");
    editor->tick();
    editor->paint(0);
    // The scale's column beside the first bar, from a figure's half above the bar to one below.
    const std::string bar = "widget.meters.strips[0].bar";
    const double left = number("widget.meters.positionInWindow()[0] + 4");
    const double top = number("widget.meters.positionInWindow()[1] + " + bar + ".y") - 6;
    const double bottom = top + number(bar + ".height") + 12;
    const double width = number("kMeterScaleWidth");
    const std::uint32_t ground = pixelAt(*editor, GetParam(), left, top);
    // Rows with ink form one run per figure; figures that touch or overlap make taller runs.
    const double scale = GetParam();
    std::vector<double> runs;
    double runTop = -1;
    for (int y = static_cast<int>(top * scale); y <= static_cast<int>(bottom * scale); ++y) {
        bool ink = false;
        for (int x = static_cast<int>(left * scale); x < static_cast<int>((left + width) * scale) && !ink;
             ++x)
            ink = !nearColor(pixelAt(*editor, 1.0, x, y), ground);
        if (ink && runTop < 0)
            runTop = y;
        if (!ink && runTop >= 0) {
            runs.push_back((y - runTop) / scale);
            runTop = -1;
        }
    }
    ASSERT_EQ(runTop, -1) << "a figure runs past the column";
    for (const double run : runs)
        EXPECT_LE(run, kFigureInk) << "figures run into each other";
    // 0 dB, the bottom and the steps between are written; the figures follow the scale downwards.
    EXPECT_GE(runs.size(), 4u);
    const int shown = static_cast<int>(number("meterScaleMarksShown(" + bar + ").len()"));
    EXPECT_EQ(static_cast<int>(runs.size()), shown);
    std::vector<std::string> texts;
    for (int i = 0; i < shown; ++i)
        texts.push_back(
            evaluate("meterScaleText(meterScaleMarksShown(" + bar + ")[" + std::to_string(i) + "][0])"));
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0"), texts.end());
    EXPECT_EQ(texts.back(), "-60");
}

TEST_P(EditorTextContrastTest, SmallTextsReachTheLeastContrastForTheirSize) {
    // The splash of the first open lies over the middle of the stage.
    run("pluginWidget.dismissSplash();");
    const bool impulseModel = evaluate("hasImpulseModel()") == "true";
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.needsImpulseModel && !impulseModel)
            continue;
        run(c.show);
        for (int i = 0; i < 3; ++i)
            editor->tick();
        editor->paint(0);
        run(c.place);
        const std::uint32_t ground = pixelAt(*editor, GetParam(), number("ground[0]"), number("ground[1]"));
        const double contrast = textContrastIn(*editor, GetParam(), number("box[0]"), number("box[1]"),
                                               number("box[2]"), number("box[3]"), ground);
        EXPECT_GE(contrast, kLeast) << "box "
                                    << evaluate("box[0] + \" \" + box[1] + \" \" + box[2] + \" \" + box[3]")
                                    << std::hex << ", ground 0x" << ground;
        // A box that shows no text would pass with nothing to read.
        EXPECT_GT(contrast, 1.5) << "no text in the box";
        run("data.advancedView = false; widget.showPage(0);");
    }
    EXPECT_DOUBLE_EQ(contrastRatio(0xFF000000u, 0xFFFFFFFFu), 21.0);
}

// The lit buttons under their white labels, each lit and then also under the mouse (a lit face
// brightens there). The ground is the face beside the label; the box stays inside the face's
// rounded edge.
struct LitButtonCase {
    const char* what;
    const char* show;
    const char* button;
};

const LitButtonCase kLitButtons[] = {
    {"the shown page's tab", "widget.showPage(0);", "widget.pageButtons[0]"},
    {"A", "widget.showPage(0);", "pluginWidget.titleWidget.aButton"},
    {"EQ On", "widget.showPage(kEqPage);", "widget.eq.enableSwitch"},
    {"Meters", "widget.showPage(0); showMeters(true);", "metersHeader.toggle"},
};

TEST_P(EditorTextContrastTest, WhiteLabelsOnLitButtonsReachTheLeastContrast) {
    run("pluginWidget.dismissSplash();");
    for (const LitButtonCase& c : kLitButtons) {
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hovered ? ", hovered" : ""));
            run(c.show);
            for (int i = 0; i < 3; ++i)
                editor->tick();
            const std::string b = "(" + std::string(c.button) + ")";
            run(b + ".setChecked(true); " + b + ".setHovered(" + (hovered ? "true" : "false") + ");");
            editor->paint(0);
            const double x = number(b + ".positionInWindow()[0]");
            const double y = number(b + ".positionInWindow()[1]");
            const double w = number(b + ".width");
            const double h = number(b + ".height");
            const std::uint32_t face = pixelAt(*editor, GetParam(), x + 3, y + h / 2);
            // Inside the rounded edge: the ground around the face is no part of the label.
            const double contrast = textContrastIn(*editor, GetParam(), x + 5, y + 4, w - 10, h - 8, face);
            EXPECT_GE(contrast, kLeast) << std::hex << "face 0x" << face;
            EXPECT_GT(contrast, 1.5) << "no label on the face";
            run(b + ".setHovered(false);");
        }
    }
    run("showMeters(false); widget.showPage(0);");
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorReadabilityTest, testing::Values(1.0, 2.0));
INSTANTIATE_TEST_SUITE_P(Scales, EditorTextContrastTest, testing::Values(2.0));

} // namespace

} // namespace editor_readability_test
