/*
 * Tests the bool, double and int attachments that bind a Value, usually a ValueTree property, to a
 * plug-in parameter. The conversion tests call the static toParameter and fromParameter functions
 * directly. The fixture tests drive a test plug-in and watch the tree. They check that
 * construction writes the model to the parameter, and that gesture mode stores the parameter into
 * the Value only when the edit count returns to zero, while value mode stores it on every value
 * change. They also check that a store is not echoed back, and that destruction, moving,
 * re-pointing and PluginDestroyed each leave the registrations consistent. Each fixture test
 * shares one plug-in, one tree named "band" and two recorders.
 */
#include "value/ValueParameterAttachment.h"

#include "../toolkit_multiwindow/RecordingObserver.h"
#include "../toolkit_multiwindow/TestPlugin.h"

#include "platform/DispatchQueue.h"
#include "support/CapturedLog.h"
#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "value/Value.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace value_parameter_attachment_test {

namespace {

using halvo::BoolParameterAttachment;
using halvo::DoubleParameterAttachment;
using halvo::IntParameterAttachment;
using halvo::Value;
using halvo::ValueTree;
using halvo::ValueVariant;
using halvo::test::CapturedLog;
using halvo::test::makeTestPlugin;
using halvo::test::PluginPtr;
using halvo::test::RecordingObserver;
using halvo::test::TestPlugin;

// Edge inputs for the conversions: NaN compares unequal to everything, so its results are checked
// with isnan or by truthiness, never by equality.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Counts property changes of a tree and can run an action inside the broadcast.
struct TreeRecorder : ValueTree::Listener {
    // Counts every property-changed callback, including ones raised from inside another listener's
    // callback.
    int changes = 0;
    // Optional hook run on each change; tests use it to write to or throw from the tree during an
    // attachment's store.
    std::function<void(ValueTree&, const std::string&)> action;
    void valueTreePropertyChanged(ValueTree& tree, const std::string& name) override {
        ++changes;
        // Calls a copy, so the callable being run stays alive even if action is reassigned during
        // the call.
        if (auto act = action)
            act(tree, name);
    }
};

// Counts callbacks on one particular Value, to show that an attachment's construction does not set
// the Value it was given.
struct ValueRecorder : Value::Listener {
    int calls = 0;
    void valueChanged(Value&) override { ++calls; }
};

// All comparisons of converted values are exact (bit for bit, NaN aside): the conversions are
// defined by IEEE rounding, not by a tolerance.
TEST(ValueParameterAttachmentConversion, BoolIsOneOrZeroAndReadsEverythingButZeroAsTrue) {
    // A true model value maps to exactly 1 and a false one to exactly 0.
    EXPECT_EQ(BoolParameterAttachment::toParameter(true), 1.0f);
    EXPECT_EQ(BoolParameterAttachment::toParameter(false), 0.0f);
    // Only +0 and -0 read as false. NaN, infinity and the smallest denormal all compare unequal to
    // zero and so read as true.
    const struct {
        float plain;
        bool expected;
    } cases[] = {
        {0.0f, false}, {-0.0f, false}, {0.4f, true},      {1.0f, true},
        {-1.0f, true}, {kNaN, true},   {kInfinity, true}, {std::numeric_limits<float>::denorm_min(), true}};
    for (const auto& c : cases)
        EXPECT_EQ(BoolParameterAttachment::fromParameter(c.plain), c.expected) << c.plain;
}

TEST(ValueParameterAttachmentConversion, DoubleRoundsToTheNearestFloatAndWidensExactly) {
    // 2^-23 is the float spacing in [1, 2), so 1 + 0.75 ulp lies nearer to the next float and 1 +
    // 0.25 ulp lies nearer to 1.
    const double ulpAtOne = std::ldexp(1.0, -23); // spacing of floats in [1, 2)
    const float aboveOne = std::nextafter(1.0f, 2.0f);
    const struct {
        double model;
        float expected;
    } toCases[] = {
        {440.0, 440.0f},
        {0.1, 0.1f},
        {1.0 + 0.75 * ulpAtOne, aboveOne}, // truncation would give 1.0
        {1.0 + 0.25 * ulpAtOne, 1.0f},
        {-(1.0 + 0.75 * ulpAtOne), -aboveOne},
        {-0.0, -0.0f},
    };
    for (const auto& c : toCases)
        EXPECT_EQ(DoubleParameterAttachment::toParameter(c.model), c.expected) << c.model;

    // Widening is exact: 0.1f becomes the double nearest that float, which is not the double 0.1
    // (checked on the next line).
    EXPECT_EQ(DoubleParameterAttachment::fromParameter(0.1f), static_cast<double>(0.1f));
    EXPECT_NE(DoubleParameterAttachment::fromParameter(0.1f), 0.1);
    EXPECT_EQ(DoubleParameterAttachment::fromParameter(-2.9f), static_cast<double>(-2.9f));
    // NaN must survive widening; equality cannot check it, hence isnan.
    EXPECT_TRUE(std::isnan(DoubleParameterAttachment::fromParameter(kNaN)));
}

TEST(ValueParameterAttachmentConversion, IntRoundsToTheNearestFloatAndTruncatesTowardZero) {
    // Above 2^24 = 16777216 floats are 2 apart, so odd integers sit exactly halfway and round to
    // the neighbour with an even mantissa. For example, 16777219 lies between 16777218 and
    // 16777220 and goes to 16777220. INT32_MAX = 2147483647 rounds to 2^31.
    const struct {
        std::int32_t model;
        float expected;
    } toCases[] = {
        {7, 7.0f},
        {-7, -7.0f},
        {16777217, 16777216.0f},   // halfway: to even
        {16777219, 16777220.0f},   // halfway: to even, upwards (truncation gives 16777218)
        {-16777219, -16777220.0f}, // the same below zero
        {std::numeric_limits<std::int32_t>::max(), 2147483648.0f},
    };
    for (const auto& c : toCases)
        EXPECT_EQ(IntParameterAttachment::toParameter(c.model), c.expected) << c.model;

    // Float to int truncates toward zero: 2.9 gives 2, -2.9 gives -2 and -0.5 gives 0. -2^31 is
    // exactly representable and maps to INT32_MIN.
    const struct {
        float plain;
        std::int32_t expected;
    } fromCases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {0.999f, 0},
        {-0.5f, 0},
        {16777216.0f, 16777216},
        {-2147483648.0f, std::numeric_limits<std::int32_t>::min()},
        // Outside the int32 range the truncation saturates, and a NaN reads as 0.
        {3.0e9f, std::numeric_limits<std::int32_t>::max()},
        {2147483648.0f, std::numeric_limits<std::int32_t>::max()},
        {-3.0e9f, std::numeric_limits<std::int32_t>::min()},
        {kInfinity, std::numeric_limits<std::int32_t>::max()},
        {-kInfinity, std::numeric_limits<std::int32_t>::min()},
        {kNaN, 0},
    };
    for (const auto& c : fromCases)
        EXPECT_EQ(IntParameterAttachment::fromParameter(c.plain), c.expected) << c.plain;
}

// Fixture holding one test plug-in with an extra wide parameter, a tree, and recorders for
// parameter writes and tree changes.
class ValueParameterAttachmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin = makeTestPlugin();
        // A wide signed range, so that plain values are stored as given.
        wide = plugin->addParameter("wide", "Wide",
                                    std::make_shared<Toolkit::PluginUtility::LinearParameterFormat>(
                                        -1.0e9f, 1.0e9f, 2, true, false, ""),
                                    nullptr, nullptr, 0.0f, true, -1);
        // valueChanges counts parameter writes; tests that probe registrations for this code
        // remove it first so that only the probe and attachments answer.
        plugin->addObserver(&valueChanges, Toolkit::ParameterValueChanged);
        tree.addListener(&treeChanges);
    }

    // Some tests destroy the plug-in themselves, so removal happens only while it still exists.
    void TearDown() override {
        if (plugin)
            plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    }

    // An edit gesture as an editor or a host makes it: begin, one move, end.
    void gesture(int index, float plain) {
        // The attachment under test reacts in gesture mode only when the editing count drops back
        // to zero, which here is the third call.
        plugin->setParameterEditing(index, true);
        plugin->setParameterMappedValue(index, plain);
        plugin->setParameterEditing(index, false);
    }

    // Reads the parameter's plain (mapped) value, the unit the attachments convert to and from.
    float plain(int index) { return plugin->getParameterMappedValue(index); }

    // Whether an attachment is registered for a code. An attachment answers PluginDestroyed with
    // true (nobody registered gives false) and the parameter codes for an index it does not follow
    // with false (a probe that answers true makes an empty list give true).
    bool attachmentRegisteredFor(int what) {
        // With PluginDestroyed the answer alone tells, because a registered attachment answers
        // true.
        if (what == Toolkit::PluginDestroyed)
            return plugin->notifyObservers(what, nullptr);
        RecordingObserver probe;
        plugin->addObserver(&probe, what);
        // An index that no attachment in these tests follows, so a registered attachment answers
        // false while the probe answers true.
        std::int32_t nobodysIndex = 999;
        const bool allAnsweredTrue = plugin->notifyObservers(what, &nobodysIndex);
        plugin->removeObserver(&probe, what);
        // Example: an attachment registered for ParameterEditChanged answers false, so not all
        // answered true and the result is true.
        return !allAnsweredTrue;
    }

    RecordingObserver valueChanges; // another observer of code 2, as an adapter would be
    TreeRecorder treeChanges;
    // One shared tree whose properties each test creates and binds.
    ValueTree tree{"band"};
    PluginPtr plugin;
    // Set to the added parameter's index in SetUp; -1 until then.
    int wide = -1;
};

TEST_F(ValueParameterAttachmentTest, ConstructionWritesTheValueToTheParameter) {
    // The parameter starts at -5 so that construction's write is visible.
    plugin->setParameterMappedValue(wide, -5.0f);
    tree.setProperty("frequency", 440.0);
    Value given = tree.makePropertyValue("frequency");
    ValueRecorder givenListener;
    given.addListener(&givenListener);
    // Resets the counters so that only the construction's own effects are counted below.
    treeChanges.changes = 0;
    valueChanges.clear();

    // The last argument selects gesture mode (true) or value mode (false), as the later tests use
    // it.
    DoubleParameterAttachment attachment(plugin.get(), wide, given, true);

    EXPECT_EQ(plain(wide), 440.0f); // the data model wins
    // Exactly one parameter write, and (below) no write back into the tree or the given Value.
    EXPECT_EQ(valueChanges.count(Toolkit::ParameterValueChanged), 1);
    EXPECT_EQ(tree.getProperty("frequency"), ValueVariant(440.0));
    EXPECT_EQ(treeChanges.changes, 0);
    EXPECT_EQ(givenListener.calls, 0); // the given Value is left alone
}

TEST_F(ValueParameterAttachmentTest, EachFormWritesItsConversionAtConstruction) {
    tree.setProperty("on", true);
    tree.setProperty("off", false);
    // 16777219 is expected to round to 16777220, the halfway case traced in the conversion test.
    tree.setProperty("count", std::int32_t{16777219});
    tree.setProperty("fine", 1.0 + 0.75 * std::ldexp(1.0, -23));

    BoolParameterAttachment on(plugin.get(), TestPlugin::kLabel, tree.makePropertyValue("on"), true);
    EXPECT_EQ(plain(TestPlugin::kLabel), 1.0f);
    BoolParameterAttachment off(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("off"), true);
    EXPECT_EQ(plain(TestPlugin::kGain), 0.0f);
    // Both attachments target the wide parameter, so each check right after a construction sees
    // that construction's write.
    IntParameterAttachment count(plugin.get(), wide, tree.makePropertyValue("count"), true);
    EXPECT_EQ(plain(wide), 16777220.0f);
    DoubleParameterAttachment fine(plugin.get(), wide, tree.makePropertyValue("fine"), true);
    EXPECT_EQ(plain(wide), std::nextafter(1.0f, 2.0f));
}

TEST_F(ValueParameterAttachmentTest, AValueOfAnotherKindFailsAndLeavesNothingRegistered) {
    const struct {
        const char* name;
        ValueVariant stored; // empty: the property is absent
        // Selects which attachment type each case constructs.
        int form;            // 0 bool, 1 double, 2 int
    } cases[] = {
        {"absent bool", ValueVariant(), 0},
        {"absent double", ValueVariant(), 1},
        {"absent int", ValueVariant(), 2},
        {"int for bool", ValueVariant(std::int32_t{1}), 0},
        {"int for double", ValueVariant(std::int32_t{440}), 1},
        {"double for int", ValueVariant(3.0), 2},
        {"bool for int", ValueVariant(true), 2},
        {"text for double", ValueVariant(std::string("440")), 1},
    };
    // Taken off so that the ParameterValueChanged probe below meets only attachments.
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate property per case keeps the absent cases absent.
        const std::string property = std::string("p") + c.name;
        if (c.stored.index() != ValueVariant::kEmpty)
            tree.setProperty(property, c.stored);
        const float before = plain(wide);
        // Both modes must fail the same way, since each mode registers for a different code.
        for (const bool gestureMode : {true, false}) {
            Value value = tree.makePropertyValue(property);
            if (c.form == 0)
                EXPECT_THROW(BoolParameterAttachment(plugin.get(), wide, value, gestureMode),
                             std::bad_variant_access);
            else if (c.form == 1)
                EXPECT_THROW(DoubleParameterAttachment(plugin.get(), wide, value, gestureMode),
                             std::bad_variant_access);
            else
                EXPECT_THROW(IntParameterAttachment(plugin.get(), wide, value, gestureMode),
                             std::bad_variant_access);
        }
        // The failed constructions must not have written the parameter.
        EXPECT_EQ(plain(wide), before);
        // No code may still list a half-built attachment.
        for (const int code :
             {Toolkit::PluginDestroyed, Toolkit::ParameterEditChanged, Toolkit::ParameterValueChanged})
            EXPECT_FALSE(attachmentRegisteredFor(code)) << code;
        // A listener left behind on the source would be called (freed) here.
        tree.setProperty(property, std::string("changed"));
        // Likewise a gesture would reach any registration left on the plug-in.
        gesture(wide, 12.0f);
    }
}

TEST_F(ValueParameterAttachmentTest, GestureModeFollowsOnlyTheEndOfAGesture) {
    tree.setProperty("gain", 0.5);
    // Gesture mode: the tree should take the parameter only when a gesture ends.
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);
    treeChanges.changes = 0;

    plugin->setParameterMappedValue(TestPlugin::kGain, 0.75f); // host automation, no gesture
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.5));

    plugin->setParameterEditing(TestPlugin::kGain, true);
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.25f);
    // Editing count goes 1 to 2; ending the inner gesture (next line) only brings it back to 1, so
    // nothing is stored yet.
    plugin->setParameterEditing(TestPlugin::kGain, true); // a second, nested gesture
    plugin->setParameterEditing(TestPlugin::kGain, false);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.5));
    EXPECT_EQ(treeChanges.changes, 0);

    plugin->setParameterEditing(TestPlugin::kGain, false); // edit count 1 to 0
    // 1.25 is exact in float, so it widens to the same double.
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25));
    EXPECT_EQ(treeChanges.changes, 1);

    // A gesture on another parameter changes nothing.
    gesture(TestPlugin::kLevel, 2.0f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25));

    // Automation after the gesture is taken up by the next gesture's end, even one without moves.
    plugin->setParameterMappedValue(TestPlugin::kGain, 0.25f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25));
    // A gesture with no moves still stores the current 0.25 at its end, making the second tree
    // change.
    plugin->setParameterEditing(TestPlugin::kGain, true);
    plugin->setParameterEditing(TestPlugin::kGain, false);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.25));
    EXPECT_EQ(treeChanges.changes, 2);
}

// A gesture that ends on another thread is stored by the main thread: not before its queue runs,
// then into the attachment wherever a move has put it, and not at all once it is gone.
TEST_F(ValueParameterAttachmentTest, AGestureEndingOffTheMainThreadIsStoredOnTheMainThread) {
    tree.setProperty("gain", 0.5);
    tree.setProperty("level", 0.5);
    // Capacity 1 forces the emplace further down to reallocate and move the gain attachment to a
    // new address.
    std::vector<DoubleParameterAttachment> attachments;
    attachments.reserve(1);
    halvo::emplaceDoubleAttachment(attachments, plugin.get(), TestPlugin::kGain,
                                   tree.makePropertyValue("gain"), true);
    auto level = std::make_unique<DoubleParameterAttachment>(plugin.get(), TestPlugin::kLevel,
                                                             tree.makePropertyValue("level"), true);
    // Runs any main-queue work left from construction, so the later drain handles only what the
    // host thread queues.
    platform::drainMainQueue();

    // Both gestures end on this thread, so their stores are left for the main queue.
    std::thread host([&] {
        gesture(TestPlugin::kGain, 1.25f);
        gesture(TestPlugin::kLevel, 2.0f);
    });
    host.join();
    // Nothing is stored until the main queue runs.
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.5));
    EXPECT_EQ(tree.getProperty("level"), ValueVariant(0.5));

    // The vector grows and moves its attachment; the other attachment goes.
    tree.setProperty("wide", 3.0);
    // Reallocation moves the gain attachment before its queued store runs.
    halvo::emplaceDoubleAttachment(attachments, plugin.get(), wide, tree.makePropertyValue("wide"), true);
    // The level attachment is destroyed with its store still queued; the drain must skip it, so
    // level stays 0.5.
    level.reset();
    platform::drainMainQueue();
    // The queued store reached the moved gain attachment.
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25));
    EXPECT_EQ(tree.getProperty("level"), ValueVariant(0.5));
}

TEST_F(ValueParameterAttachmentTest, NotifyAnswersOnlyTheEndOfItsOwnGesture) {
    tree.setProperty("gain", 0.5);
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);
    std::int32_t own = TestPlugin::kGain;
    std::int32_t other = TestPlugin::kLevel;

    // Each of these is the wrong index, wrong code, unrelated code or missing data, and is
    // answered with false.
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterEditChanged, &other));
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterValueChanged, &own));
    EXPECT_FALSE(attachment.notify(Toolkit::LatencyChanged, nullptr));
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterEditChanged, nullptr));
    plugin->setParameterEditing(TestPlugin::kGain, true);
    // Answered false while the editing count is still above zero.
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterEditChanged, &own)); // still editing
    plugin->setParameterEditing(TestPlugin::kGain, false);
    // True only for the own index, this code, and an ended gesture.
    EXPECT_TRUE(attachment.notify(Toolkit::ParameterEditChanged, &own));
}

TEST_F(ValueParameterAttachmentTest, ValueModeFollowsEveryChangeAndIgnoresGestures) {
    tree.setProperty("gain", 0.5);
    // Value mode: every parameter change, with or without a gesture, is stored.
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         false);
    treeChanges.changes = 0;

    plugin->setParameterMappedValue(TestPlugin::kGain, 0.75f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.75));
    plugin->setParameterValue(TestPlugin::kGain, 1.0f); // normalised 1 is plain 2
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(2.0));
    // One tree change for each parameter change.
    EXPECT_EQ(treeChanges.changes, 2);

    std::int32_t own = TestPlugin::kGain;
    // In value mode the end of a gesture is not answered and stores nothing.
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterEditChanged, &own));
    plugin->setParameterEditing(TestPlugin::kGain, true);
    plugin->setParameterEditing(TestPlugin::kGain, false);
    EXPECT_EQ(treeChanges.changes, 2);
}

TEST_F(ValueParameterAttachmentTest, ParameterReadingsConvertIntoTheValue) {
    tree.setProperty("count", std::int32_t{0});
    tree.setProperty("flag", false);
    tree.setProperty("amount", 0.0);
    IntParameterAttachment count(plugin.get(), wide, tree.makePropertyValue("count"), true);
    BoolParameterAttachment flag(plugin.get(), TestPlugin::kLabel, tree.makePropertyValue("flag"), true);
    DoubleParameterAttachment amount(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("amount"), true);

    const struct {
        float plain;
        std::int32_t expected;
    } counts[] = {{2.9f, 2}, {-2.9f, -2}, {-0.5f, 0}, {123456.75f, 123456}};
    for (const auto& c : counts) {
        gesture(wide, c.plain);
        EXPECT_EQ(tree.getProperty("count"), ValueVariant(c.expected)) << c.plain;
        EXPECT_EQ(plain(wide), c.plain) << "not written back"; // an echo would store the truncation
    }

    // 0.4 is nonzero, so it stores true, and the parameter keeps 0.4 rather than being rewritten
    // to 1.
    gesture(TestPlugin::kLabel, 0.4f);
    EXPECT_EQ(tree.getProperty("flag"), ValueVariant(true));
    EXPECT_EQ(plain(TestPlugin::kLabel), 0.4f);
    gesture(TestPlugin::kLabel, 0.0f);
    EXPECT_EQ(tree.getProperty("flag"), ValueVariant(false));

    gesture(TestPlugin::kGain, 0.3f);
    // The stored double is the widened float 0.3f, not 0.3.
    EXPECT_EQ(tree.getProperty("amount"), ValueVariant(static_cast<double>(0.3f)));
}

TEST_F(ValueParameterAttachmentTest, ValueChangesReachTheParameter) {
    tree.setProperty("count", std::int32_t{0});
    tree.setProperty("flag", false);
    tree.setProperty("amount", 0.0);
    IntParameterAttachment count(plugin.get(), wide, tree.makePropertyValue("count"), true);
    BoolParameterAttachment flag(plugin.get(), TestPlugin::kLabel, tree.makePropertyValue("flag"), true);
    DoubleParameterAttachment amount(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("amount"), true);

    // -16777219 rounds to -16777220, the halfway case below zero.
    tree.setProperty("count", std::int32_t{-16777219});
    EXPECT_EQ(plain(wide), -16777220.0f);
    tree.setProperty("flag", true);
    EXPECT_EQ(plain(TestPlugin::kLabel), 1.0f);
    tree.setProperty("amount", 1.5);
    EXPECT_EQ(plain(TestPlugin::kGain), 1.5f);
    // The parameter clamps to its range; in gesture mode the value keeps what the model said.
    tree.setProperty("amount", 500.0);
    // 2 is the top of the gain parameter's range (normalised 1 is plain 2).
    EXPECT_EQ(plain(TestPlugin::kGain), 2.0f);
    // Gesture mode writes nothing back, so the tree keeps 500.
    EXPECT_EQ(tree.getProperty("amount"), ValueVariant(500.0));
}

TEST_F(ValueParameterAttachmentTest, StoringTheParameterIntoTheValueIsNotEchoed) {
    tree.setProperty("count", std::int32_t{0});
    IntParameterAttachment count(plugin.get(), wide, tree.makePropertyValue("count"), true);
    // Another listener writes the property while the attachment stores into it.
    treeChanges.action = [](ValueTree& changed, const std::string& name) {
        if (name == "count" && changed.getProperty(name) == ValueVariant(std::int32_t{2}))
            changed.setProperty(name, std::int32_t{5});
    };
    plugin->setParameterEditing(wide, true);
    plugin->setParameterMappedValue(wide, 2.5f);
    // Cleared after the move, so only writes caused by the gesture's end are counted.
    valueChanges.clear();
    plugin->setParameterEditing(wide, false);

    // The nested write of 5 was not sent to the parameter: it stays 2.5 with no parameter write.
    EXPECT_EQ(tree.getProperty("count"), ValueVariant(std::int32_t{5}));
    EXPECT_EQ(plain(wide), 2.5f);
    EXPECT_EQ(valueChanges.count(Toolkit::ParameterValueChanged), 0);

    // Outside the store the attachment listens again.
    treeChanges.action = nullptr;
    // After the store, value changes reach the parameter again.
    tree.setProperty("count", std::int32_t{9});
    EXPECT_EQ(plain(wide), 9.0f);
}

TEST_F(ValueParameterAttachmentTest, ValueModeTakesTheClampedParameterBackOnce) {
    tree.setProperty("gain", 0.5);
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         false);
    treeChanges.changes = 0;
    valueChanges.clear();

    // 500 is clamped to 2 by the parameter. Value mode then stores 2 back, and that store is not
    // sent on to the parameter again, hence one write.
    tree.setProperty("gain", 500.0);

    EXPECT_EQ(plain(TestPlugin::kGain), 2.0f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(2.0));
    EXPECT_EQ(valueChanges.count(Toolkit::ParameterValueChanged), 1);
    EXPECT_EQ(treeChanges.changes, 2); // the model's 500, then the parameter's 2
}

TEST_F(ValueParameterAttachmentTest, AfterPluginDestroyedNothingHappensInEitherDirection) {
    tree.setProperty("gain", 0.5);
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);
    std::int32_t own = TestPlugin::kGain;

    // Told by the plug-in, which stays alive here so that its side can be watched.
    EXPECT_TRUE(attachment.notify(Toolkit::PluginDestroyed, nullptr));
    valueChanges.clear();
    tree.setProperty("gain", 1.5);
    // The value change no longer reaches the parameter, which keeps 0.5.
    EXPECT_EQ(plain(TestPlugin::kGain), 0.5f);
    EXPECT_EQ(valueChanges.count(Toolkit::ParameterValueChanged), 0);
    // A gesture no longer stores into the tree, which keeps 1.5.
    gesture(TestPlugin::kGain, 1.0f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.5));
    EXPECT_FALSE(attachment.notify(Toolkit::ParameterEditChanged, &own));
    // A second PluginDestroyed is answered with false.
    EXPECT_FALSE(attachment.notify(Toolkit::PluginDestroyed, nullptr));
    // The plug-in still lists the attachment (it was not asked to forget it), so it must not be
    // told anything more once the attachment is gone.
    plugin->removeObserver(&attachment, -1); // every code
}

TEST_F(ValueParameterAttachmentTest, AnAttachmentMayOutliveItsPlugin) {
    tree.setProperty("gain", 0.5);
    tree.setProperty("flag", false);
    auto gain = std::make_unique<DoubleParameterAttachment>(plugin.get(), TestPlugin::kGain,
                                                            tree.makePropertyValue("gain"), true);
    auto flag = std::make_unique<BoolParameterAttachment>(plugin.get(), TestPlugin::kLabel,
                                                          tree.makePropertyValue("flag"), false);
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);

    plugin.reset(); // sends PluginDestroyed

    // Neither the value changes nor the destructors may reach the freed plug-in (the address
    // sanitizer build checks this).
    tree.setProperty("gain", 1.5);
    tree.setProperty("flag", true);
    // The destructors run after the plug-in is freed, so they must not unregister from it.
    gain.reset();
    flag.reset();
    // The tree keeps the last value the model set.
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.5));
}

TEST_F(ValueParameterAttachmentTest, DestructionUnregistersEveryCode) {
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    tree.setProperty("gain", 0.5);
    for (const bool gestureMode : {true, false}) {
        SCOPED_TRACE(gestureMode);
        {
            DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain,
                                                 tree.makePropertyValue("gain"), gestureMode);
            // Gesture mode registers only for ParameterEditChanged, value mode only for
            // ParameterValueChanged.
            EXPECT_TRUE(attachmentRegisteredFor(gestureMode ? Toolkit::ParameterEditChanged
                                                            : Toolkit::ParameterValueChanged));
            EXPECT_FALSE(attachmentRegisteredFor(gestureMode ? Toolkit::ParameterValueChanged
                                                             : Toolkit::ParameterEditChanged));
            // Registered for the other code as well (from outside): destruction still removes it.
            plugin->addObserver(&attachment,
                                gestureMode ? Toolkit::ParameterValueChanged : Toolkit::ParameterEditChanged);
        }
        // After the scope ends no code may still list the attachment.
        for (const int code :
             {Toolkit::PluginDestroyed, Toolkit::ParameterEditChanged, Toolkit::ParameterValueChanged})
            EXPECT_FALSE(attachmentRegisteredFor(code)) << code;
        // And its value no longer drives the parameter.
        tree.setProperty("gain", gestureMode ? 1.0 : 1.5);
        EXPECT_EQ(plain(TestPlugin::kGain), 0.5f);
        // Restores 0.5 for the next pass.
        tree.setProperty("gain", 0.5);
    }
}

TEST_F(ValueParameterAttachmentTest, MoveConstructionKeepsOneRegistration) {
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    tree.setProperty("gain", 0.5);
    auto original = std::make_unique<DoubleParameterAttachment>(plugin.get(), TestPlugin::kGain,
                                                                tree.makePropertyValue("gain"), true);
    // The moved-to attachment must own the only registration.
    DoubleParameterAttachment moved(std::move(*original));
    original.reset(); // its removals find nothing of the new one

    treeChanges.changes = 0;
    // Exactly one tree change shows that one registration acts on the gesture.
    gesture(TestPlugin::kGain, 1.25f);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25));
    EXPECT_EQ(treeChanges.changes, 1);
    tree.setProperty("gain", 0.75);
    EXPECT_EQ(plain(TestPlugin::kGain), 0.75f);
}

// Re-pointing writes the new value to the parameter (also when it is the same source) and keeps the
// one registration; gestures then land in the new value only. A value of another kind changes
// nothing.
TEST_F(ValueParameterAttachmentTest, ReferringToAnotherValueWritesItAndKeepsTheRegistration) {
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    tree.setProperty("gain", 0.5);
    tree.setProperty("other", 2.0);
    tree.setProperty("name", std::string("gain"));
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);

    // Re-pointing writes the new source's 2 to the parameter.
    attachment.referTo(tree.makePropertyValue("other"));
    EXPECT_EQ(plain(TestPlugin::kGain), 2.0f);
    plugin->setParameterMappedValue(TestPlugin::kGain, 0.25f); // automation, then the same source
    // Re-pointing to the same property writes again, overriding the 0.25 set by automation.
    attachment.referTo(tree.makePropertyValue("other"));
    EXPECT_EQ(plain(TestPlugin::kGain), 2.0f);
    // A text property throws, and the parameter and the current source stay unchanged.
    EXPECT_THROW(attachment.referTo(tree.makePropertyValue("name")), std::bad_variant_access);
    EXPECT_EQ(plain(TestPlugin::kGain), 2.0f);

    // Still registered for gesture ends after all three re-pointings.
    EXPECT_TRUE(attachmentRegisteredFor(Toolkit::ParameterEditChanged));
    gesture(TestPlugin::kGain, 1.25f);
    // The gesture lands only in the new property; the old one keeps 0.5.
    EXPECT_EQ(tree.getProperty("other"), ValueVariant(1.25));
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(0.5));
    tree.setProperty("gain", 0.75);
    // The old property no longer drives the parameter.
    EXPECT_EQ(plain(TestPlugin::kGain), 1.25f);
}

TEST_F(ValueParameterAttachmentTest, AGrowingListOfAttachmentsStaysRegisteredOnce) {
    plugin->removeObserver(&valueChanges, Toolkit::ParameterValueChanged);
    // 25 bands cycle over 5 targets, so each parameter gets 5 attachments.
    constexpr int kBands = 25;
    const int targets[] = {TestPlugin::kGain, TestPlugin::kLevel, TestPlugin::kTime, TestPlugin::kLabel,
                           wide};
    {
        std::vector<DoubleParameterAttachment> attachments; // grows by moving its elements
        for (int band = 0; band < kBands; ++band) {
            const std::string name = "band" + std::to_string(band);
            tree.setProperty(name, 1.0);
            // Each emplace may reallocate, moving every earlier attachment.
            halvo::emplaceDoubleAttachment(attachments, plugin.get(), targets[band % 5],
                                           tree.makePropertyValue(name), true);
        }
        ASSERT_EQ(attachments.size(), static_cast<std::size_t>(kBands));

        treeChanges.changes = 0;
        gesture(TestPlugin::kTime, 2.5f);
        // Bands 2, 7, 12, 17 and 22 target kTime: 5 stores, one for each attachment.
        EXPECT_EQ(treeChanges.changes, kBands / 5); // each attachment of that parameter once
        for (int band = 2; band < kBands; band += 5)
            EXPECT_EQ(tree.getProperty("band" + std::to_string(band)), ValueVariant(2.5));

        // band4 maps to targets[4], the wide parameter.
        tree.setProperty("band4", 1234.0);
        EXPECT_EQ(plain(wide), 1234.0f);
    }
    // Destroying the vector must leave no registration for any code.
    for (const int code :
         {Toolkit::PluginDestroyed, Toolkit::ParameterEditChanged, Toolkit::ParameterValueChanged})
        EXPECT_FALSE(attachmentRegisteredFor(code)) << code;
}

TEST_F(ValueParameterAttachmentTest, EmplaceHelpersShareTheGivenValue) {
    std::vector<BoolParameterAttachment> flags;
    std::vector<DoubleParameterAttachment> amounts;
    std::vector<IntParameterAttachment> counts;
    tree.setProperty("amount", 1.5);
    // Not bound to the tree; the attachment must still share its source.
    Value flag; // a plain value, not a tree property
    flag.setValue(true);

    halvo::emplaceBoolAttachment(flags, plugin.get(), TestPlugin::kLabel, flag, true);
    halvo::emplaceDoubleAttachment(amounts, plugin.get(), TestPlugin::kGain, tree.makePropertyValue("amount"),
                                   true);
    tree.setProperty("count", std::int32_t{42});
    // Value mode, so a parameter write is stored at once.
    halvo::emplaceIntAttachment(counts, plugin.get(), wide, tree.makePropertyValue("count"), false);
    EXPECT_EQ(plain(TestPlugin::kLabel), 1.0f);
    EXPECT_EQ(plain(TestPlugin::kGain), 1.5f);
    EXPECT_EQ(plain(wide), 42.0f);

    // The caller's Value still shares the source with the attachment.
    flag.setValue(false);
    EXPECT_EQ(plain(TestPlugin::kLabel), 0.0f);
    plugin->setParameterMappedValue(wide, -7.5f);
    // -7.5 truncates toward zero to -7.
    EXPECT_EQ(tree.getProperty("count"), ValueVariant(std::int32_t{-7}));

    // A failed emplace leaves the list as it was.
    EXPECT_THROW(
        halvo::emplaceIntAttachment(counts, plugin.get(), wide, tree.makePropertyValue("amount"), true),
        std::bad_variant_access);
    // The failed emplace left the vector with its single element.
    EXPECT_EQ(counts.size(), 1u);
}

TEST_F(ValueParameterAttachmentTest, AValueOfAnotherKindFailsTheChangeAndClearsUpdating) {
    tree.setProperty("gain", 0.5);
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);

    // The attachment's listener throws on text, but the tree has already stored it.
    EXPECT_THROW(tree.setProperty("gain", std::string("loud")), std::bad_variant_access);
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(std::string("loud"))); // stays stored
    // The parameter keeps 0.5.
    EXPECT_EQ(plain(TestPlugin::kGain), 0.5f);

    // A later valid change still reaches the parameter, so the attachment was not left updating.
    tree.setProperty("gain", 1.5);
    EXPECT_EQ(plain(TestPlugin::kGain), 1.5f);
}

TEST_F(ValueParameterAttachmentTest, AThrowingStoreIsLoggedAnsweredWithFalseAndClearsUpdating) {
    CapturedLog log;
    tree.setProperty("gain", 0.5);
    DoubleParameterAttachment attachment(plugin.get(), TestPlugin::kGain, tree.makePropertyValue("gain"),
                                         true);
    bool failing = true;
    // Makes every tree change throw inside the attachment's store until failing is cleared.
    treeChanges.action = [&failing](ValueTree&, const std::string&) {
        if (failing)
            throw std::runtime_error("Listener failed");
    };

    plugin->setParameterMappedValue(TestPlugin::kGain, 1.25f);
    std::int32_t own = TestPlugin::kGain;
    bool answer = true;
    // The store's exception is caught and logged, and notify answers false.
    EXPECT_NO_THROW(answer = attachment.notify(Toolkit::ParameterEditChanged, &own));
    EXPECT_FALSE(answer);
    EXPECT_EQ(log.errors().size(), 1u);
    // The listener threw after the property was set, so 1.25 is stored.
    EXPECT_EQ(tree.getProperty("gain"), ValueVariant(1.25)); // the store itself happened

    // Through the plug-in's own notification loop as well.
    plugin->setParameterEditing(TestPlugin::kGain, true);
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.5f);
    // Ending the gesture through the plug-in also logs the error instead of propagating it.
    EXPECT_NO_THROW(plugin->setParameterEditing(TestPlugin::kGain, false));
    EXPECT_EQ(log.errors().size(), 2u);

    failing = false;
    tree.setProperty("gain", 0.25);
    // A later value change reaches the parameter, so the updating state was cleared.
    EXPECT_EQ(plain(TestPlugin::kGain), 0.25f); // not left updating
}

TEST_F(ValueParameterAttachmentTest, APropertyOfAnotherKindInTheStoreIsLoggedNotThrown) {
    CapturedLog log;
    // Two attachments of different forms over one property, as a data model from elsewhere might
    // bind it: the integer one fails whenever the property holds a number. They share one Value
    // source, which calls them in address order: the integer one first.
    struct Pair {
        std::optional<IntParameterAttachment> count;
        std::optional<DoubleParameterAttachment> amount;
    } pair;
    tree.setProperty("shared", std::int32_t{3});
    Value shared = tree.makePropertyValue("shared");
    // The int attachment is built while the property holds an int.
    pair.count.emplace(plugin.get(), wide, shared, true);
    // The property becomes a double so that the double attachment below can be built; the int
    // attachment's listener throws on it.
    EXPECT_THROW(tree.setProperty("shared", 0.5), std::bad_variant_access);
    // Writes 0.5 to the gain parameter.
    pair.amount.emplace(plugin.get(), TestPlugin::kGain, shared, true);

    plugin->setParameterEditing(TestPlugin::kGain, true);
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.75f);
    // The store of 1.75 makes the int attachment throw inside the broadcast; this is logged once,
    // not thrown.
    EXPECT_NO_THROW(plugin->setParameterEditing(TestPlugin::kGain, false));
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(tree.getProperty("shared"), ValueVariant(1.75));

    plugin->setParameterMappedValue(TestPlugin::kGain, 1.0f); // automation, taken up below
    std::int32_t own = TestPlugin::kGain;
    bool answer = true;
    // Called directly, the same failure is logged again and answered false, but 1.0 is stored.
    EXPECT_NO_THROW(answer = pair.amount->notify(Toolkit::ParameterEditChanged, &own));
    EXPECT_FALSE(answer);
    EXPECT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(tree.getProperty("shared"), ValueVariant(1.0));
    // The wide parameter stayed at 3 throughout.
    EXPECT_EQ(plain(wide), 3.0f); // the integer attachment never wrote

    // Neither attachment was left updating.
    EXPECT_THROW(tree.setProperty("shared", std::int32_t{8}), std::bad_variant_access); // the double one
    EXPECT_EQ(plain(wide), 8.0f);
    // With the int attachment gone, a double change reaches gain without error.
    pair.count.reset();
    tree.setProperty("shared", 0.125);
    EXPECT_EQ(plain(TestPlugin::kGain), 0.125f);
}

} // namespace

} // namespace value_parameter_attachment_test
