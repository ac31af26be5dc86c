// The controls row of the compiled editor over the real plug-in, at backing scales 1 and 2: every
// knob drags as one gesture (Shift for a tenth of the speed), steps with the wheel, goes to its
// default on a double click and takes typed values in its format's unit; the host finds each knob's
// parameter, the dual control edits both of its parameters, the linked knobs move a second
// instance, and automation from another thread is drawn after the next tick.

#include "EditorScriptFixture.h"

#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"

#include "platform/appkit/NSEvent.h"

#include "GestureRecorder.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace editor_controls_test {

namespace {

using halvo::test::GestureRecorder;

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

// Parameter values are floats; the script computes in floats too.
constexpr float kValueTolerance = 1e-4f;

// The knobs of the controls row, by parameter id.
const char* const kKnobIds[] = {"dryWet",      "reverbTime", "width",    "sourceCenter",
                                "sourceWidth", "dryBalance", "lowShelf", "highShelf"};

const std::vector<std::string> kOneGesture{"begin", "end"};

class EditorControlsTest : public halvo::test::EditorScriptFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        if (evaluate("widget.controls.knobs.len()") != "8")
            GTEST_SKIP() << "the plug-in's parameters are not bound";
    }

    static std::string knob(const std::string& id) { return "widget.controls.knobOf(\"" + id + "\")"; }
    int indexOf(const std::string& id) { return plugin->getParameterIndex(id.c_str()); }
    float valueOf(const std::string& id) { return plugin->getParameterValue(indexOf(id)); }
    void setValue(const std::string& id, float v) {
        plugin->setParameterValue(indexOf(id), v);
        editor->tick();
    }

    // Where a knob is taken, in units: the middle of its scale, or the top of the ring of a knob
    // that is only a ring (the width around the source's centre).
    std::pair<double, double> grabPoint(const std::string& id) {
        const std::string k = "(" + knob(id) + ")";
        const double x = std::stod(evaluate(k + ".positionInWindow()[0] + " + k + ".arcCentre()[0]"));
        double y = std::stod(evaluate(k + ".positionInWindow()[1] + " + k + ".arcCentre()[1]"));
        if (evaluate(k + ".ringOnly") == "true")
            y -= std::stod(evaluate(k + ".arcRadius()"));
        return {x, y};
    }

    // A vertical drag in window pixels by `units` upwards.
    void drag(const std::string& id, double units) {
        const auto [ux, uy] = grabPoint(id);
        const int x = px(ux);
        const int y = px(uy);
        const int dy = static_cast<int>(std::lround(units * GetParam()));
        editor->mouseDown(0, x, y, 1);
        editor->mouseMove(0, x, y - dy / 2);
        editor->mouseMove(0, x, y - dy);
        editor->mouseUp(0, x, y - dy, 1);
    }

    // The same drag as the window system delivers it, with Shift held.
    void shiftDrag(const std::string& id, double units) {
        const auto [ux, uy] = grabPoint(id);
        auto* contentView = view->viewFor(0);
        ASSERT_NE(contentView, nullptr);
        const auto at = [&](double dy) { return contentView->convertPointToView({ux, uy - dy}, nullptr); };
        const std::uint64_t shift = platform::kNSEventModifierFlagShift;
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseDown, at(0), shift);
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseDragged, at(units / 2), shift);
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseDragged, at(units), shift);
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseUp, at(units), shift);
    }

    // Values of every control parameter.
    std::vector<float> controlValues() {
        std::vector<float> values;
        for (const char* id : kKnobIds)
            values.push_back(valueOf(id));
        return values;
    }

    void expectNoScriptError() { EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors()); }
};

// Drag 40 units up from 0.5: 0.7 (a range of 200 units), with Shift 0.52; one gesture each, and no
// other control moves (the dual control's two knobs included).
TEST_P(EditorControlsTest, EachKnobDragsAsOneGestureAndShiftMovesATenth) {
    for (const char* id : kKnobIds) {
        SCOPED_TRACE(id);
        for (const char* other : kKnobIds)
            plugin->setParameterValue(indexOf(other), 0.5f);
        editor->tick();
        {
            GestureRecorder recorder(*plugin, indexOf(id));
            drag(id, 40);
            EXPECT_EQ(recorder.seen, kOneGesture);
        }
        EXPECT_NEAR(valueOf(id), 0.7f, kValueTolerance);
        for (const char* other : kKnobIds) {
            if (std::string(other) != id) {
                EXPECT_NEAR(valueOf(other), 0.5f, kValueTolerance) << other;
            }
        }

        setValue(id, 0.5f);
        // Clear of the last press's double-click window.
        for (int t = 0; t < 30; ++t)
            editor->tick();
        {
            GestureRecorder recorder(*plugin, indexOf(id));
            shiftDrag(id, 40);
            EXPECT_EQ(recorder.seen, kOneGesture);
        }
        EXPECT_NEAR(valueOf(id), 0.52f, kValueTolerance);
        EXPECT_FALSE(plugin->isParameterEditing(indexOf(id)));
    }
    expectNoScriptError();
}

// A wheel step is 0.02 and one gesture; a double click sets the parameter's default.
TEST_P(EditorControlsTest, WheelStepsAndDoubleClickRestoresTheDefault) {
    for (const char* id : kKnobIds) {
        SCOPED_TRACE(id);
        const int index = indexOf(id);
        setValue(id, 0.5f);
        const auto [ux, uy] = grabPoint(id);
        {
            GestureRecorder recorder(*plugin, index);
            EXPECT_TRUE(editor->mouseWheel(0, px(ux), px(uy), 0.0f, 1.0f));
            EXPECT_EQ(recorder.seen, kOneGesture);
        }
        EXPECT_NEAR(valueOf(id), 0.52f, kValueTolerance);
        editor->mouseWheel(0, px(ux), px(uy), 0.0f, -2.0f);
        EXPECT_NEAR(valueOf(id), 0.48f, kValueTolerance);

        setValue(id, 0.3f);
        // Clear of any earlier press's double-click window.
        for (int t = 0; t < 30; ++t)
            editor->tick();
        click(ux, uy);
        click(ux, uy);
        EXPECT_NEAR(valueOf(id), plugin->getParameterDefaultValue(index), kValueTolerance);
        EXPECT_FALSE(plugin->isParameterEditing(index));
        for (int t = 0; t < 30; ++t)
            editor->tick();
    }
    expectNoScriptError();
}

struct TypedCase {
    const char* id;
    const char* text;
    float expected;                 // normalised; kUnchanged: the text holds no number
    const char* locale = "C.UTF-8"; // the user's locale, which tells how "20.000" groups
};

constexpr float kUnchanged = -1.0f;
constexpr float kStart = 0.3f;

// A band's frequency on the logarithmic 20 Hz..20 kHz.
float frequencyValue(double hertz) {
    return static_cast<float>(std::log(hertz / 20.0) / std::log(1000.0));
}

// A band frequency, which only the EQ page's handles drag, takes typed values in a knob made for it.
const char* const kBandFrequency = "eq1frequency";

// Expected values from the formats: percentages of 0..100 % (width 0..200 %), reverb time on a
// logarithmic 0.9..3.6 s, positions as L/R percentages of one side, shelves linear in dB over
// -9..+9 dB, band frequencies in hertz and thousands as their texts print them ("20k"). Out of
// range clamps; text without a number changes nothing.
const TypedCase kTypedCases[] = {
    {"dryWet", "25", 0.25f},
    {"dryWet", "40 %", 0.4f},
    {"dryWet", "12,5%", 0.125f},
    {"dryWet", "150%", 1.0f},
    {"dryWet", "-20", 0.0f},
    {"dryWet", "abc", kUnchanged},
    {"dryWet", "", kUnchanged},
    {"width", "150%", 0.75f},
    {"width", "50", 0.25f},
    {"width", "300", 1.0f},
    {"reverbTime", "1.8 s", 0.5f},
    {"reverbTime", "2.5s", static_cast<float>(std::log(2.5 / 0.9) / std::log(4.0))},
    {"reverbTime", "3600 ms", 1.0f},
    {"reverbTime", "10", 1.0f},
    {"reverbTime", "0.1", 0.0f},
    {"reverbTime", "s", kUnchanged},
    {"sourceWidth", "50%", 0.5f},
    {"sourceWidth", "x50", kUnchanged},
    {"sourceCenter", "C", 0.5f},
    {"sourceCenter", "L 50", 0.25f},
    {"sourceCenter", "R 100%", 1.0f},
    {"sourceCenter", "-40", 0.3f},
    {"sourceCenter", "30 R", 0.65f},
    {"sourceCenter", "L 300", 0.0f},
    {"sourceCenter", "left", kUnchanged},
    {"dryBalance", "R 20%", 0.6f},
    {"dryBalance", "?", kUnchanged},
    {"lowShelf", "3 dB", 12.0f / 18.0f},
    {"lowShelf", "-4.5dB", 0.25f},
    {"lowShelf", "+12", 1.0f},
    {"lowShelf", "-inf", 0.0f},
    {"lowShelf", "dB", kUnchanged},
    {"highShelf", "0", 0.5f},
    {"highShelf", "-9 dB", 0.0f},
    {kBandFrequency, "200 Hz", frequencyValue(200.0)},
    {kBandFrequency, "200", frequencyValue(200.0)},
    {kBandFrequency, "1 kHz", frequencyValue(1000.0)},
    {kBandFrequency, "1k", frequencyValue(1000.0)},
    {kBandFrequency, "2,5k Hz", frequencyValue(2500.0)},
    {kBandFrequency, "20k Hz", 1.0f},
    {kBandFrequency, "25 kHz", 1.0f},
    {kBandFrequency, "kHz", kUnchanged},
    // A separator before three digits: grouped thousands where the locale says so, nothing where
    // it does not (never 20 Hz for "20,000 Hz"); the knob's own edit text reads in any locale.
    {kBandFrequency, "20,000 Hz", kUnchanged},
    {kBandFrequency, "20.000 Hz", kUnchanged},
    {kBandFrequency, "20.000 Hz", 1.0f, "de_DE.UTF-8"},
    {kBandFrequency, "1.500 Hz", frequencyValue(1500.0), "de_DE.UTF-8"},
    {kBandFrequency, "1,234.5 Hz", frequencyValue(1234.5)},
    {"reverbTime", "1.125 s", static_cast<float>(std::log(1.125 / 0.9) / std::log(4.0))},
    {"reverbTime", "1.500 s", kUnchanged},
};

TEST_P(EditorControlsTest, TypedValuesAreReadInTheParametersUnit) {
    run(std::string("probeFrequencyKnob := ParamKnob(widget, ::params.") + kBandFrequency + ");");
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(std::string(c.id) + " \"" + c.text + "\" in " + c.locale);
        const halvo::test::ScopedEnvironment locale("LC_ALL", c.locale);
        setValue(c.id, kStart);
        GestureRecorder recorder(*plugin, indexOf(c.id));
        const std::string typedKnob = c.id == std::string(kBandFrequency) ? "probeFrequencyKnob" : knob(c.id);
        const std::string result = evaluate(typedKnob + ".setTypedValue(\"" + std::string(c.text) + "\")");
        if (c.expected == kUnchanged) {
            EXPECT_EQ(result, "false");
            EXPECT_NEAR(valueOf(c.id), kStart, kValueTolerance);
            EXPECT_TRUE(recorder.seen.empty());
        } else {
            EXPECT_EQ(result, "true");
            EXPECT_NEAR(valueOf(c.id), c.expected, kValueTolerance);
            EXPECT_EQ(recorder.seen, kOneGesture);
        }
    }
    run("widget.removeChild(probeFrequencyKnob);");
    expectNoScriptError();
}

// The gain helpers against the shelves' own format (the plug-in's decibel texts).
TEST_P(EditorControlsTest, GainHelpersMatchTheShelfFormat) {
    const int index = indexOf("lowShelf");
    const float values[] = {0.0f, 0.25f, 0.5f, 0.6f, 1.0f};
    for (float v : values) {
        SCOPED_TRACE(v);
        char text[256] = {};
        plugin->getParameterEditString(index, v, text);
        const double formatDb = std::stod(text);
        EXPECT_NEAR(std::stod(evaluate("GAIN_fromValueToEdit(" + std::to_string(v) + ")")), formatDb, 0.006);
        EXPECT_NEAR(std::stod(evaluate("GAIN_toDisplayValue(" + std::to_string(v) + ", params.lowShelf)")),
                    std::round(formatDb), 1e-9);
        EXPECT_NEAR(std::stod(evaluate("GAIN_fromEditToValue(" + std::string(text) + ")")),
                    plugin->getParameterValueFromEditString(index, text), kValueTolerance);
    }
    EXPECT_EQ(evaluate("GAIN_fromEditToValue(40)"), "1");
    EXPECT_EQ(evaluate("GAIN_fromEditToValue(-40)"), "0");
    expectNoScriptError();
}

// A right click, or Return while the pointer is over the knob, asks for a value with the knob's
// name and its current edit text; the answer is set as one gesture. The dialog here is a stand-in
// that answers at once.
TEST_P(EditorControlsTest, RightClickAndReturnAskForATypedValue) {
    run("getroottable().rawset(\"typedAsk\", null); getroottable().rawset(\"typedAnswer\", \"25%\");"
        "getroottable().rawset(\"showInputDialog\", function(title, label, text, onOk) {"
        "  ::typedAsk = [title, text]; onOk(::typedAnswer); });");
    setValue("dryWet", 1.0f);
    const auto [ux, uy] = grabPoint("dryWet");
    {
        GestureRecorder recorder(*plugin, indexOf("dryWet"));
        click(ux, uy, 2);
        EXPECT_EQ(recorder.seen, kOneGesture);
    }
    EXPECT_EQ(evaluate("typedAsk[0]"), "Dry/Wet");
    EXPECT_EQ(evaluate("typedAsk[1]"), "100%");
    EXPECT_NEAR(valueOf("dryWet"), 0.25f, kValueTolerance);

    run("typedAnswer = \"-3 dB\";");
    const auto [sx, sy] = grabPoint("highShelf");
    editor->mouseMove(0, px(sx), px(sy));
    EXPECT_TRUE(editor->keyDown(0, 13));
    EXPECT_EQ(evaluate("typedAsk[0]"), "HighShelf");
    EXPECT_NEAR(valueOf("highShelf"), 6.0f / 18.0f, kValueTolerance);
    // Other keys still reach the stage while the pointer rests on a knob.
    constexpr int kRight = 39;
    const std::string before = evaluate("impulse_vm.getCurrentPositionIndex()");
    EXPECT_TRUE(editor->keyDown(0, kRight));
    EXPECT_NE(evaluate("impulse_vm.getCurrentPositionIndex()"), before);
    // Off the knob, Return asks nothing.
    run("typedAsk = null;");
    editor->mouseMove(0, px(600), px(20));
    editor->keyDown(0, 13);
    EXPECT_EQ(evaluate("typedAsk == null"), "true");
    expectNoScriptError();
}

// The editor's own input dialog: a right click opens it with the value's edit text selected; a
// typed text and Return set the value and close it.
TEST_P(EditorControlsTest, TheInputDialogSetsTheTypedValue) {
    if (evaluate("hasRootSlot(\"InputDialog\") && hasRootSlot(\"showInputDialog\")") != "true")
        GTEST_SKIP() << "no input dialog in this editor";
    setValue("reverbTime", 0.5f);
    const auto [ux, uy] = grabPoint("reverbTime");
    GestureRecorder recorder(*plugin, indexOf("reverbTime"));
    click(ux, uy, 2);
    ASSERT_EQ(evaluate("modalWidget.len() > 0 && modalWidget.top() instanceof InputDialog"), "true");
    EXPECT_EQ(evaluate("modalWidget.top().editBox.text"), "1.8s");
    EXPECT_TRUE(recorder.seen.empty());
    editor->textInput(0, "2.5 s");
    editor->keyDown(0, 13);
    EXPECT_EQ(evaluate("modalWidget.len()"), "0");
    EXPECT_NEAR(valueOf("reverbTime"), std::log(2.5 / 0.9) / std::log(4.0), kValueTolerance);
    EXPECT_EQ(recorder.seen, kOneGesture);
    expectNoScriptError();
}

// The host's lookup of the parameter under the pointer: each knob's own, the ring of the dual
// control its width, the inside its centre.
TEST_P(EditorControlsTest, TheHostFindsEachKnobsParameter) {
    for (const char* id : kKnobIds) {
        SCOPED_TRACE(id);
        const auto [ux, uy] = grabPoint(id);
        EXPECT_EQ(editor->getParameterIndexAt(0, px(ux), px(uy)), indexOf(id));
    }
    // Between two cells: none.
    const double gapX = std::stod(evaluate("widget.controls.cells[1].positionInWindow()[0]")) - 2.5;
    const double gapY = std::stod(evaluate("widget.controls.cells[1].positionInWindow()[1]")) + 60;
    EXPECT_EQ(editor->getParameterIndexAt(0, px(gapX), px(gapY)), -1);
    expectNoScriptError();
}

// The labels show the name above the knob and the value below it; while the dual control's ring is
// dragged they show the width's name and value.
TEST_P(EditorControlsTest, LabelsShowNameAndValueWhileDragging) {
    setValue("dryWet", 0.5f);
    EXPECT_EQ(evaluate("widget.controls.cells[0].titleLabel.text"), "Dry/Wet");
    EXPECT_EQ(evaluate("widget.controls.cells[0].valueLabel.text"), "50%");
    setValue("sourceWidth", 0.5f);
    setValue("sourceCenter", 0.5f);
    const std::string cell = "widget.controls.cells[3]";
    EXPECT_EQ(evaluate(cell + ".titleLabel.text"), "Source");
    EXPECT_EQ(evaluate(cell + ".valueLabel.text"), "C / 50%");
    const auto [ux, uy] = grabPoint("sourceWidth");
    editor->mouseDown(0, px(ux), px(uy), 1);
    editor->mouseMove(0, px(ux), px(uy) - px(20));
    EXPECT_EQ(evaluate(cell + ".titleLabel.text"), "Source Width");
    EXPECT_EQ(evaluate(cell + ".valueLabel.text"), "60%");
    EXPECT_EQ(evaluate(cell + ".valueLabel.textColor == primaryControlColor"), "true");
    editor->mouseUp(0, px(ux), px(uy) - px(20), 1);
    editor->mouseMove(0, px(600), px(20));
    EXPECT_EQ(evaluate(cell + ".titleLabel.text"), "Source");
    EXPECT_EQ(evaluate(cell + ".valueLabel.text"), "C / 60%");
    setValue("lowShelf", 12.0f / 18.0f);
    EXPECT_EQ(evaluate("widget.controls.cells[5].valueLabel.text"), "+3 dB");
    expectNoScriptError();
}

// Dry/wet and reverb time go through the inter-instance link: a second instance moves by the same
// amount from its own value, with one gesture of its own.
TEST_P(EditorControlsTest, LinkedKnobsMoveASecondInstance) {
    if (evaluate("hasInterPluginLink()") != "true")
        GTEST_SKIP() << "no inter-instance link in this build";
    halvo::test::PluginPointer second = halvo::test::makePlugin();
    for (const char* id : {"dryWet", "reverbTime"}) {
        SCOPED_TRACE(id);
        const int index = indexOf(id);
        setValue(id, 0.8f);
        second->setParameterValue(index, 0.5f);
        GestureRecorder secondHost(*second, index);
        drag(id, -40);
        EXPECT_NEAR(valueOf(id), 0.6f, kValueTolerance);
        EXPECT_NEAR(second->getParameterValue(index), 0.3f, kValueTolerance);
        EXPECT_EQ(secondHost.seen, kOneGesture);
    }
    // Unlinked knobs leave the other instance alone.
    second->setParameterValue(indexOf("width"), 0.5f);
    setValue("width", 0.5f);
    drag("width", 40);
    EXPECT_NEAR(second->getParameterValue(indexOf("width")), 0.5f, kValueTolerance);
    expectNoScriptError();
}

// A change from another thread (the host's automation) reaches the knob on the next tick: its
// area is marked for painting and the scale shows the new value.
TEST_P(EditorControlsTest, AutomationFromAnotherThreadIsDrawnAfterTheNextTick) {
    const std::string k = knob("lowShelf");
    setValue("lowShelf", 0.5f);
    editor->paint(0);
    // A point on the scale at 0.875: the right half of the bipolar shelf's scale.
    const std::string angle = "degreeToRad(" + k + ".valueAngle(0.875))";
    const double px0 = std::stod(evaluate(k + ".positionInWindow()[0] + " + k + ".arcCentre()[0] + ::cos(" +
                                          angle + ") * " + k + ".arcRadius()"));
    const double py0 = std::stod(evaluate(k + ".positionInWindow()[1] + " + k + ".arcCentre()[1] + ::sin(" +
                                          angle + ") * " + k + ".arcRadius()"));
    EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), px0, py0), 0xFF25334Du);

    std::thread automation([&] { plugin->setParameterValue(indexOf("lowShelf"), 1.0f); });
    automation.join();
    editor->tick();
    EXPECT_NEAR(std::stod(evaluate(k + ".value")), 1.0, kValueTolerance);
    // The dirty rectangle (window pixels) covers the knob.
    ASSERT_EQ(evaluate("windows[0].dirtyRect != null"), "true");
    const double kx = std::stod(evaluate(k + ".positionInWindow()[0]")) * GetParam();
    const double ky = std::stod(evaluate(k + ".positionInWindow()[1]")) * GetParam();
    EXPECT_LE(evaluateInt("windows[0].dirtyRect[0]"), kx + 1);
    EXPECT_LE(evaluateInt("windows[0].dirtyRect[1]"), ky + 1);
    EXPECT_GE(evaluateInt("windows[0].dirtyRect[2]"),
              kx + std::stod(evaluate(k + ".width")) * GetParam() - 1);
    editor->paint(0);
    EXPECT_PRED2(nearColor, pixelAt(*editor, GetParam(), px0, py0), 0xFFF90047u);
    expectNoScriptError();
}

// The equaliser shows the bands the plug-in holds: those of the current position of the data
// model, whose bands are built at 40 + 400 b Hz with Q 0.64 (not the parameters' registered
// defaults, which only apply before a position is bound).
TEST_P(EditorControlsTest, TheEqualizerShowsThePositionsBands) {
    if (evaluate("getEQParams().len()") != "5")
        GTEST_SKIP() << "the equaliser is not bound in this build";
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        const std::string band = "getEQParams()[" + std::to_string(b) + "]";
        const int frequency = indexOf("eq" + std::to_string(b) + "frequency");
        const int q = indexOf("eq" + std::to_string(b) + "q");
        EXPECT_NEAR(std::stod(evaluate(band + ".frequency.mappedValue()")),
                    plugin->getParameterMappedValue(frequency), 1e-3);
        EXPECT_NEAR(std::stod(evaluate(band + ".q.mappedValue()")), plugin->getParameterMappedValue(q), 1e-5);
        EXPECT_NEAR(plugin->getParameterMappedValue(frequency), 40.0 + 400.0 * b, 0.01);
        EXPECT_NEAR(plugin->getParameterMappedValue(q), 0.64, 1e-5);
    }
    expectNoScriptError();
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorControlsTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_controls_test
