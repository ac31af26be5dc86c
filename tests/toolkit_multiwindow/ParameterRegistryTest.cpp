// The parameter registry: registration, value setters, gestures and the road of changed values to
// the bound floats, including a full change queue.

#include "toolkit_multiwindow/ParameterRegistry.h"

#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

namespace parameter_registry_test {

namespace {

using Toolkit::ParameterRegistry;
using Toolkit::PluginUtility;

std::shared_ptr<PluginUtility::ParameterFormat> linear(float min, float max) {
    return std::make_shared<PluginUtility::LinearParameterFormat>(min, max, 2, true, false, std::string());
}

TEST(ParameterRegistry, RegistrationGivesIndicesHostIdsAndLookups) {
    ParameterRegistry registry;
    float bound = 15.0f;
    EXPECT_EQ(registry.add("a", "A", linear(10, 20), &bound, nullptr, 12.0f, true, -1), 0);
    EXPECT_EQ(registry.add("b", "B", nullptr, nullptr, nullptr, 0.25f, false, 7), 1);
    EXPECT_EQ(registry.add("c", "C", linear(0, 1), nullptr, nullptr, 0.5f, false, -1), 2);

    EXPECT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.find(0)->hostId, 0u);
    EXPECT_EQ(registry.find(1)->hostId, 7u);
    EXPECT_EQ(registry.find(2)->hostId, 1u); // automatic ids count on from the last automatic one
    EXPECT_EQ(registry.indexFromHostId(7), 1);
    EXPECT_EQ(registry.indexFromHostId(3), -1);
    EXPECT_EQ(registry.indexFromHostId(8), -1);
    EXPECT_EQ(registry.indexOf("c"), 2);

    // A bound float gives the starting value; the default comes from the plain default.
    const auto* a = registry.find(0);
    EXPECT_FLOAT_EQ(a->mappedValue.load(), 15.0f);
    EXPECT_FLOAT_EQ(a->value.load(), 0.5f);
    EXPECT_FLOAT_EQ(a->defaultValue.load(), 0.2f);
    EXPECT_EQ(bound, 15.0f); // registration writes no bound float

    // A null format becomes a plain one, so every record has a format.
    ASSERT_NE(registry.find(1)->format, nullptr);
    EXPECT_FLOAT_EQ(registry.find(1)->value.load(), 0.25f);
    EXPECT_EQ(registry.find(3), nullptr);
    EXPECT_EQ(registry.find(-1), nullptr);
}

TEST(ParameterRegistry, ALaterParameterWithTheSameIdTakesTheKeyOver) {
    ParameterRegistry registry;
    registry.add("x", "First", nullptr, nullptr, nullptr, 0, true, -1);
    registry.add("x", "Second", nullptr, nullptr, nullptr, 0, true, -1);
    EXPECT_EQ(registry.indexOf("x"), 1);
    EXPECT_EQ(registry.find(0)->name, "First");
}

TEST(ParameterRegistry, HostIdsThatCannotBeTableIndicesAreRefused) {
    ParameterRegistry registry;
    EXPECT_THROW(registry.add("x", "X", nullptr, nullptr, nullptr, 0, true, -2), std::invalid_argument);
    EXPECT_THROW(registry.add("x", "X", nullptr, nullptr, nullptr, 0, true, ParameterRegistry::kMaxHostId),
                 std::invalid_argument);
    EXPECT_EQ(registry.count(), 0);
}

TEST(ParameterRegistry, SetValueClampsComparesBeforeClampingAndIgnoresNonFinite) {
    ParameterRegistry registry;
    registry.add("p", "P", linear(0, 10), nullptr, nullptr, 0.0f, true, -1);

    EXPECT_TRUE(registry.setValue(0, 1.5f));
    EXPECT_EQ(registry.find(0)->value.load(), 1.0f);
    EXPECT_EQ(registry.find(0)->mappedValue.load(), 10.0f);
    EXPECT_TRUE(registry.setValue(0, 1.5f)); // 1.5 differs from the stored 1.0
    EXPECT_FALSE(registry.setValue(0, 1.0f));
    EXPECT_TRUE(registry.setValue(0, -2.0f));
    EXPECT_EQ(registry.find(0)->value.load(), 0.0f);

    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(registry.setValue(0, bad));
        EXPECT_FALSE(registry.setMappedValue(0, bad));
    }
    EXPECT_EQ(registry.find(0)->value.load(), 0.0f);
    EXPECT_FALSE(registry.setValue(5, 0.5f));
}

TEST(ParameterRegistry, SetMappedValueClampsIntoTheFormatsRange) {
    ParameterRegistry registry;
    registry.add("p", "P", linear(-5, 5), nullptr, nullptr, 0.0f, true, -1);
    EXPECT_TRUE(registry.setMappedValue(0, 50.0f));
    EXPECT_EQ(registry.find(0)->mappedValue.load(), 5.0f);
    EXPECT_EQ(registry.find(0)->value.load(), 1.0f);
    EXPECT_FALSE(registry.setMappedValue(0, 5.0f));
    EXPECT_TRUE(registry.setMappedValue(0, 2.5f));
    EXPECT_FLOAT_EQ(registry.find(0)->value.load(), 0.75f);
}

TEST(ParameterRegistry, GesturesAreCountedAndOnlyTheOutermostOnesReport) {
    ParameterRegistry registry;
    registry.add("p", "P", nullptr, nullptr, nullptr, 0.0f, true, -1);
    EXPECT_FALSE(registry.setEditing(0, false)); // an end without a begin
    EXPECT_EQ(registry.find(0)->editCount.load(), 0u);

    const bool steps[] = {registry.setEditing(0, true), registry.setEditing(0, true),
                          registry.setEditing(0, false), registry.setEditing(0, false)};
    EXPECT_TRUE(steps[0]);
    EXPECT_FALSE(steps[1]);
    EXPECT_FALSE(steps[2]);
    EXPECT_TRUE(steps[3]);
    EXPECT_EQ(registry.find(0)->editCount.load(), 0u);
}

// The final class drains the queue once at the top of a block and then applies what it took: the
// apply step must not drain a second time.
TEST(ParameterRegistry, ApplyingDrainedChangesLeavesTheQueueAlone) {
    ParameterRegistry registry;
    float bound = 0.0f;
    registry.add("only", "Only", linear(0, 1), &bound, nullptr, 0.0f, true, -1);

    registry.setMappedValue(0, 0.5f);
    registry.applyDrainedChanges();
    EXPECT_EQ(bound, 0.0f);
    registry.drainChanges();
    registry.setMappedValue(0, 0.75f); // queued after this block's drain: the next block's
    registry.applyDrainedChanges();
    EXPECT_EQ(bound, 0.75f); // the drained mark covers the value stored since
    bound = 0.125f;
    registry.applyDrainedChanges();
    EXPECT_EQ(bound, 0.125f); // nothing was drained since
    registry.drainChanges();
    registry.applyDrainedChanges();
    EXPECT_EQ(bound, 0.75f);
}

TEST(ParameterRegistry, ChangesReachTheBoundFloatsOnlyWhenApplied) {
    ParameterRegistry registry;
    float first = 0.0f, second = 0.0f;
    registry.add("first", "First", linear(0, 1), &first, nullptr, 0.0f, true, -1);
    registry.add("second", "Second", linear(0, 1), &second, nullptr, 0.0f, true, -1);

    registry.setMappedValue(1, 0.5f);
    EXPECT_EQ(second, 0.0f);
    registry.applyChanges();
    EXPECT_EQ(second, 0.5f);

    // Without a change the bound floats are left alone, even when the audio code moved them.
    second = 0.125f;
    registry.applyChanges();
    EXPECT_EQ(second, 0.125f);

    registry.setMappedValue(0, 0.25f);
    registry.applyChange(1); // drains, but only applies its own parameter
    EXPECT_EQ(first, 0.0f);
    registry.applyChange(0);
    EXPECT_EQ(first, 0.25f);
    registry.applyChange(99);
}

TEST(ParameterRegistry, AChangedFlagIsSetOnlyWhenTheBoundValueChanges) {
    ParameterRegistry registry;
    float bypass = 0.0f;
    bool changed = false;
    registry.add("bypass", "Bypass", std::make_shared<PluginUtility::OnOffParameterFormat>(), &bypass,
                 &changed, 0.0f, true, -1);
    EXPECT_TRUE(registry.setValue(0, 1.0f));
    EXPECT_FALSE(registry.setValue(0, 1.0f));
    registry.applyChanges();
    EXPECT_EQ(bypass, 1.0f);
    EXPECT_TRUE(changed);

    // Off and on again before the next block: queued twice, the bound value ends where it was.
    changed = false;
    registry.setValue(0, 0.0f);
    registry.setValue(0, 1.0f);
    registry.applyChanges();
    EXPECT_EQ(bypass, 1.0f);
    EXPECT_FALSE(changed);
}

TEST(ParameterRegistry, AFullQueueNeverLosesAValueForTheAudioThread) {
    ParameterRegistry registry;
    constexpr int kCount = 70; // more than one word of change bits
    std::vector<float> bound(kCount, 0.0f);
    for (int i = 0; i < kCount; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "p%d", i);
        registry.add(id, "P", linear(0, 100000), &bound[static_cast<std::size_t>(i)], nullptr, 0.0f, true,
                     -1);
    }

    // No blocks arrive: the queue fills up.
    float value = 1.0f;
    for (std::size_t i = 0; i < ParameterRegistry::kQueueCells; ++i)
        EXPECT_TRUE(registry.setMappedValue(0, value++));
    EXPECT_FALSE(registry.isResyncPending());

    // The next changes retry, give their indices up, and still count as changes.
    EXPECT_TRUE(registry.setMappedValue(69, 42.0f));
    EXPECT_TRUE(registry.setMappedValue(0, 99999.0f));
    EXPECT_TRUE(registry.isResyncPending());

    registry.applyChanges();
    EXPECT_EQ(bound[69], 42.0f);
    EXPECT_EQ(bound[0], 99999.0f);
    EXPECT_FALSE(registry.isResyncPending());

    // Later changes travel the queue again.
    registry.setMappedValue(5, 5.0f);
    registry.applyChanges();
    EXPECT_EQ(bound[5], 5.0f);
}

} // namespace

} // namespace parameter_registry_test
