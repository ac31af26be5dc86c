// The editor's output meters, bypass and meters buttons over the real plug-in and the compiled
// editor: levels after audio through the plug-in against the analytic RMS of a sine and against
// the channel's own mean square, the bar in pixels, peak hold and the over mark, and the
// parameters that the buttons and fields edit.

#include "EditorScriptFixture.h"

#include "reverb/PluginParameters.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include "GestureRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo::test {
namespace editor_meters_test {

using tarrow::PluginParameters;

constexpr double kPi = 3.14159265358979323846;
constexpr float kSampleRate = 48000.0f;
constexpr int kBlock = 512;
// 1 kHz at 48 kHz: 48 samples a period, so the mean square of amplitude a is a * a / 2 exactly.
constexpr double kSineHz = 1000.0;
// 10 log10(1/2).
constexpr double kFullScaleSineRmsDb = -3.0103;

// A sine on both inputs, or of its own amplitude on each.
Planar sine(double left, double right, std::size_t length) {
    Planar out(2, std::vector<float>(length));
    for (std::size_t i = 0; i < length; ++i) {
        const double v =
            std::sin(2.0 * kPi * kSineHz * static_cast<double>(i) / static_cast<double>(kSampleRate));
        out[0][i] = static_cast<float>(left * v);
        out[1][i] = static_cast<float>(right * v);
    }
    return out;
}

Planar sine(double amplitude, std::size_t length) {
    return sine(amplitude, amplitude, length);
}

class EditorMetersTest : public EditorScriptFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        // Bypassed from the start, the outputs carry the input unchanged, late by the latency: the
        // gain path is 1.
        plugin->setParameterValue(PluginParameters::kBypass, 1.0f);
        startPlugin(*plugin, kSampleRate, kBlock);
    }
    void TearDown() override { EXPECT_EQ(joinedLines(capture->errors()), ""); }

    double number(const std::string& expression) { return std::stod(evaluate(expression)); }
    std::string strip(int i) { return "widget.meters.strips[" + std::to_string(i) + "]"; }

    // One block of audio, then one editor tick (the meters read once a tick).
    void blockAndTick(double amplitude) {
        processAll(*plugin, sine(amplitude, kBlock), kBlock);
        editor->tick();
    }

    void showMetersAndPaint() {
        run("showMeters(true);");
        editor->tick();
        editor->paint(0);
    }

    std::uint32_t pixel(double ux, double uy) { return pixelAt(*editor, GetParam(), ux, uy); }
};

// Tolerance: 1 dB for levels; the bar top in pixels within one bar step (1 unit) and a pixel.
TEST_P(EditorMetersTest, AFullScaleSineShowsItsRmsLevel) {
    ASSERT_TRUE(reverb(*plugin).isGuiOpen());
    ASSERT_EQ(evaluateInt("widget.meters.strips.len()"), 2);
    EXPECT_EQ(evaluate(strip(0) + ".label.speakerName"), "L");
    EXPECT_EQ(evaluate(strip(1) + ".label.speakerName"), "R");

    // 1.5 s: the plug-in's 300 ms mean square has settled to within 0.01 dB.
    processAll(*plugin, sine(1.0, 72000), kBlock);
    editor->tick();
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(number(strip(c) + ".bar.rmsDb"), kFullScaleSineRmsDb, 1.0) << "channel " << c;
        EXPECT_NEAR(number(strip(c) + ".bar.peakDb"), 0.0, 0.1) << "channel " << c;
    }
    // Against the channel's own reading of the next blocks.
    const double shown = number(strip(0) + ".bar.rmsDb");
    processAll(*plugin, sine(1.0, 4 * kBlock), kBlock);
    EXPECT_NEAR(number("meanSquareToDb(getChannel(0).getRmsSquared())"), shown, 1.0);

    showMetersAndPaint();
    const std::string bar = strip(0) + ".bar";
    const double left = number(bar + ".positionInWindow()[0]");
    const double top = number(bar + ".positionInWindow()[1]");
    const double width = number(bar + ".width");
    const double height = number(bar + ".height");
    const double expected = top + number(bar + ".levelToY(" + std::to_string(kFullScaleSineRmsDb) + ")");
    const std::uint32_t rmsColor = 0xFFABCAEF;
    double found = -1.0;
    const double step = 1.0 / GetParam();
    for (double y = top; y < top + height; y += step)
        if (nearColor(pixel(left + width / 2, y), rmsColor)) {
            found = y;
            break;
        }
    ASSERT_GE(found, 0.0) << "no RMS bar";
    EXPECT_NEAR(found, expected, 1.0 + step);
    // The bar reaches the bottom and is the same below its top.
    EXPECT_TRUE(nearColor(pixel(left + width / 2, top + height - 1), rmsColor));
}

TEST_P(EditorMetersTest, PeaksAreHeldThenFallAndTheOverMarkStaysUntilClicked) {
    showMetersAndPaint();
    const std::string bar = strip(0) + ".bar";
    // +6.02 dBFS.
    processAll(*plugin, sine(2.0, 6 * kBlock), kBlock);
    editor->tick();
    const double loud = 20.0 * std::log10(2.0);
    EXPECT_NEAR(number(bar + ".heldDb"), loud, 0.05);
    EXPECT_EQ(evaluate(bar + ".over"), "true");
    EXPECT_EQ(evaluate(strip(0) + ".label.shownText"), "6.0");
    // The sine's last samples leave the plug-in one latency later, in the next block.
    blockAndTick(0.0);

    struct Stage {
        int silentTicks;
        double held;
        double peak;
    };
    // Held for kMeterHoldTicks (60) ticks, then 0.3 dB a tick; the peak bar falls 1 dB a tick.
    const Stage stages[] = {{30, loud, loud - 30.0}, {30, loud, loud - 60.0}, {10, loud - 3.0, loud - 70.0}};
    int total = 0;
    for (const Stage& s : stages) {
        for (int i = 0; i < s.silentTicks; ++i)
            blockAndTick(0.0);
        total += s.silentTicks;
        EXPECT_NEAR(number(bar + ".heldDb"), s.held, 0.05) << total << " silent ticks";
        EXPECT_GE(number(bar + ".peakDb"), s.peak - 0.05) << total << " silent ticks";
        EXPECT_LE(number(bar + ".peakDb"), s.peak + 0.05) << total << " silent ticks";
        EXPECT_EQ(evaluate(bar + ".over"), "true");
    }
    // The label keeps the highest peak.
    EXPECT_EQ(evaluate(strip(0) + ".label.shownText"), "6.0");

    editor->paint(0);
    const double left = number(bar + ".positionInWindow()[0]");
    const double top = number(bar + ".positionInWindow()[1]");
    const double middle = left + number(bar + ".width") / 2;
    EXPECT_TRUE(nearColor(pixel(middle, top + 3), 0xFFF9C432)) << std::hex << pixel(middle, top + 3);

    clickOn(bar);
    editor->tick();
    editor->paint(0);
    EXPECT_EQ(evaluate(bar + ".over"), "false");
    EXPECT_EQ(evaluate(strip(0) + ".label.shownText"), "-inf");
    EXPECT_TRUE(nearColor(pixel(middle, top + 3), 0xFF172C42)) << std::hex << pixel(middle, top + 3);

    // Half scale passes no over.
    blockAndTick(0.5);
    EXPECT_EQ(evaluate(bar + ".over"), "false");
    EXPECT_NEAR(number(bar + ".heldDb"), 20.0 * std::log10(0.5), 0.05);
}

TEST_P(EditorMetersTest, TheBypassButtonTogglesTheBypassAsOneGesture) {
    plugin->setParameterValue(PluginParameters::kBypass, 0.0f);
    editor->tick();
    const std::string button = "metersHeader.bypass";
    ASSERT_EQ(evaluate(button + " != null"), "true");
    EXPECT_EQ(evaluateInt(button + ".parameterIndex"), PluginParameters::kBypass);
    EXPECT_EQ(evaluate(button + ".checked"), "false");
    for (float expected : {1.0f, 0.0f}) {
        GestureRecorder host(*plugin, PluginParameters::kBypass);
        clickOn(button);
        EXPECT_EQ(plugin->getParameterValue(PluginParameters::kBypass), expected);
        EXPECT_EQ(host.seen, (std::vector<std::string>{"begin", "end"}));
        EXPECT_EQ(evaluate(button + ".checked"), expected > 0.5f ? "true" : "false");
        // Two clicks in a row must not count as a double click.
        for (int i = 0; i < 30; ++i)
            editor->tick();
    }
    // The host's change reaches the button.
    plugin->setParameterValue(PluginParameters::kBypass, 1.0f);
    editor->tick();
    EXPECT_EQ(evaluate(button + ".checked"), "true");
}

TEST_P(EditorMetersTest, TheMetersToggleShowsTheMetersAndIsSaved) {
    const std::string toggle = "metersHeader.toggle";
    ASSERT_EQ(evaluate(toggle + " != null"), "true");
    struct Step {
        bool meters;
        double controlsWidth;
    };
    for (const Step& s : {Step{true, 600.0}, Step{false, 900.0}}) {
        clickOn(toggle);
        const std::string on = s.meters ? "true" : "false";
        EXPECT_EQ(evaluate("data.meters"), on);
        EXPECT_EQ(evaluate("saveData().meters"), on);
        EXPECT_EQ(evaluate("widget.meters.isVisible()"), on);
        EXPECT_EQ(evaluate(toggle + ".checked"), on);
        EXPECT_DOUBLE_EQ(number("widget.controls.width"), s.controlsWidth);
        for (int i = 0; i < 30; ++i)
            editor->tick();
    }
    // Loaded editor data: the panel and the toggle follow.
    run("loadData({meters = true});");
    editor->tick();
    EXPECT_EQ(evaluate("widget.meters.isVisible()"), "true");
    EXPECT_EQ(evaluate(toggle + ".checked"), "true");
}

TEST_P(EditorMetersTest, SoloAndOutputGainEditTheirSpeakersParameters) {
    showMetersAndPaint();
    // Speaker 0 is L, 1 is R.
    {
        GestureRecorder host(*plugin, PluginParameters::soloIndex(0));
        clickOn(strip(0) + ".solo");
        EXPECT_EQ(plugin->getParameterValue(PluginParameters::soloIndex(0)), 1.0f);
        EXPECT_EQ(plugin->getParameterValue(PluginParameters::soloIndex(1)), 0.0f);
        EXPECT_EQ(host.seen, (std::vector<std::string>{"begin", "end"}));
        EXPECT_EQ(evaluate(strip(0) + ".solo.checked"), "true");
    }
    const int gain = PluginParameters::outputIndex(1);
    EXPECT_EQ(evaluateInt(strip(1) + ".gain.parameterIndex"), gain);
    const float before = plugin->getParameterValue(gain);
    {
        GestureRecorder host(*plugin, gain);
        const auto [ux, uy] = centreOf(strip(1) + ".gain");
        editor->mouseWheel(0, px(ux), px(uy), 0.0f, -1.0f);
        EXPECT_NEAR(plugin->getParameterValue(gain), before - 0.02f, 1e-4f);
        EXPECT_EQ(host.seen, (std::vector<std::string>{"begin", "end"}));
        // A vertical drag of 20 units is a tenth of the range.
        editor->mouseDown(0, px(ux), px(uy), 1);
        editor->mouseMove(0, px(ux), px(uy - 20));
        editor->mouseUp(0, px(ux), px(uy - 20), 1);
        EXPECT_NEAR(plugin->getParameterValue(gain), before - 0.02f + 0.1f, 1e-4f);
    }
    for (int i = 0; i < 30; ++i)
        editor->tick();
    // A double click gives the default back.
    clickOn(strip(1) + ".gain");
    clickOn(strip(1) + ".gain");
    EXPECT_NEAR(plugin->getParameterValue(gain), plugin->getParameterDefaultValue(gain), 1e-6f);
    EXPECT_FALSE(plugin->isParameterEditing(gain));
    // The field shows the parameter's text and unit.
    char text[256] = {};
    plugin->getParameterDisplayString(gain, plugin->getParameterValue(gain), text);
    EXPECT_EQ(evaluate(strip(1) + ".gain.valueText()"),
              std::string(text) + plugin->getParameterDisplaySuffix(gain));
}

// A tick invalidates a bar only when its picture changes (the window's dirty area, pixels
// [x0, y0, x1, y1], against each bar's rectangle).
TEST_P(EditorMetersTest, OnlyTheBarsWhoseLevelChangedAreRedrawn) {
    showMetersAndPaint();
    // Steady: the left channel settled, the right one silent.
    processAll(*plugin, sine(0.5, 0.0, 72000), kBlock);
    editor->tick();
    editor->paint(0);
    ASSERT_EQ(evaluate("pluginWidget.dirtyRect == null"), "true");

    auto barInvalid = [&](int c) {
        const std::string bar = strip(c) + ".bar";
        const std::string rect = "pluginWidget.dirtyRect";
        if (evaluate(rect + " == null") == "true")
            return false;
        const double s = GetParam();
        const double x0 = number(bar + ".positionInWindow()[0]") * s;
        const double y0 = number(bar + ".positionInWindow()[1]") * s;
        const double x1 = x0 + number(bar + ".width") * s;
        const double y1 = y0 + number(bar + ".height") * s;
        return number(rect + "[0]") < x1 && number(rect + "[2]") > x0 && number(rect + "[1]") < y1 &&
               number(rect + "[3]") > y0;
    };
    processAll(*plugin, sine(0.5, 0.0, kBlock), kBlock);
    editor->tick();
    EXPECT_FALSE(barInvalid(0));
    EXPECT_FALSE(barInvalid(1));
    editor->paint(0);

    // The right channel starts: its bar is redrawn, the steady left one is not.
    processAll(*plugin, sine(0.5, 0.5, kBlock), kBlock);
    editor->tick();
    EXPECT_TRUE(barInvalid(1));
    EXPECT_FALSE(barInvalid(0));
}

// The library's parameter widgets: a click on a check box or a button toggles its parameter as one
// gesture and the widget follows a change from the host; a label only shows its value until it is
// made editable.
TEST_P(EditorMetersTest, ParameterWidgetsEditAndFollowTheirParameter) {
    struct Case {
        const char* maker;
        int parameter;
    };
    const Case cases[] = {{"ParamCheckBox", PluginParameters::soloIndex(2)},
                          {"ParamButton", PluginParameters::soloIndex(4)}};
    for (const Case& c : cases) {
        const std::string index = std::to_string(c.parameter);
        run(std::string("if (!hasRootSlot(\"probeWidget\")) probeWidget := null; probeWidget = ") + c.maker +
            "(widget, Parameter(" + index + ")); probeWidget.setGeometry(400, 200, 120, 24);");
        GestureRecorder host(*plugin, c.parameter);
        clickOn("probeWidget");
        EXPECT_EQ(plugin->getParameterValue(c.parameter), 1.0f) << c.maker;
        EXPECT_EQ(host.seen, (std::vector<std::string>{"begin", "end"})) << c.maker;
        EXPECT_EQ(evaluate("probeWidget.checked"), "true") << c.maker;
        EXPECT_EQ(evaluateInt("probeWidget.parameterIndex"), c.parameter) << c.maker;
        plugin->setParameterValue(c.parameter, 0.0f);
        editor->tick();
        EXPECT_EQ(evaluate("probeWidget.checked"), "false") << c.maker;
        run("probeWidget.stopObserving(); widget.removeChild(probeWidget);");
        for (int i = 0; i < 30; ++i)
            editor->tick();
    }

    const int gain = PluginParameters::outputIndex(2);
    run("probeWidget = ParamLabel(widget, Parameter(" + std::to_string(gain) +
        ")); probeWidget.setGeometry(400, 200, 120, 24);");
    const float before = plugin->getParameterValue(gain);
    const auto [ux, uy] = centreOf("probeWidget");
    editor->mouseWheel(0, px(ux), px(uy), 0.0f, 1.0f);
    EXPECT_EQ(plugin->getParameterValue(gain), before);
    char text[256] = {};
    plugin->getParameterDisplayString(gain, before, text);
    EXPECT_EQ(evaluate("probeWidget.valueText()"),
              std::string(text) + plugin->getParameterDisplaySuffix(gain));
    run("probeWidget.editable = true;");
    editor->mouseWheel(0, px(ux), px(uy), 0.0f, -1.0f);
    EXPECT_NEAR(plugin->getParameterValue(gain), before - 0.02f, 1e-4f);
    run("probeWidget.stopObserving(); widget.removeChild(probeWidget);");
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorMetersTest, testing::Values(1.0, 2.0));

} // namespace editor_meters_test
} // namespace halvo::test
