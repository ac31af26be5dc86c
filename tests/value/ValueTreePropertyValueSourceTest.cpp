#include "value/ValueTreePropertyValueSource.h"
#include "value/Value.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace value_tree_property_value_source_test {

namespace {

using halvo::Value;
using halvo::ValueTree;
using halvo::ValueVariant;

struct Recorder : Value::Listener {
    std::vector<ValueVariant> heard;
    std::function<void()> action;
    void valueChanged(Value& value) override {
        heard.push_back(value.getValue());
        if (auto act = action)
            act();
    }
};

struct TreeCounter : ValueTree::Listener {
    int properties = 0;
    void valueTreePropertyChanged(ValueTree&, const std::string&) override { ++properties; }
};

TEST(ValueTreePropertyValue, AnAbsentPropertyIsCreatedByTheFirstWrite) {
    ValueTree tree("band");
    TreeCounter treeListener;
    tree.addListener(&treeListener);
    Value gain = tree.makePropertyValue("idEqGain0");
    Recorder recorder;
    gain.addListener(&recorder);

    EXPECT_EQ(gain.getValue(), ValueVariant());
    gain.setValue(-3.0);
    EXPECT_EQ(tree.getProperty("idEqGain0"), ValueVariant(-3.0));
    EXPECT_EQ(recorder.heard, std::vector<ValueVariant>{-3.0});
    EXPECT_EQ(treeListener.properties, 1);

    gain.setValue(-3.0); // equal: nobody is told
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(treeListener.properties, 1);
}

TEST(ValueTreePropertyValue, FollowsWritesThroughTheTreeAndIgnoresOtherProperties) {
    ValueTree tree("band");
    ValueTree otherNode("band");
    Value frequency = tree.makePropertyValue("freq");
    Value sameProperty = tree.makePropertyValue("freq");
    Recorder a;
    Recorder b;
    frequency.addListener(&a);
    sameProperty.addListener(&b);

    tree.setProperty("gain", 1.0);
    otherNode.setProperty("freq", 1.0);
    EXPECT_TRUE(a.heard.empty());

    ValueTree(tree).setProperty("freq", 440.0);
    EXPECT_EQ(a.heard, std::vector<ValueVariant>{440.0});
    EXPECT_EQ(b.heard, std::vector<ValueVariant>{440.0});

    tree.removeProperty("freq");
    EXPECT_EQ(a.heard.back(), ValueVariant());
}

TEST(ValueTreePropertyValue, ValuesSharingTheSourceAreEachCalledOnce) {
    ValueTree tree("n");
    Value first = tree.makePropertyValue("x");
    Value second(first);
    Recorder a;
    Recorder b;
    first.addListener(&a);
    second.addListener(&b);
    second.setValue(2);
    EXPECT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(b.heard.size(), 1u);
}

TEST(ValueTreePropertyValue, AnEmptyNameFailsOnWriteAndAnInvalidTreeDoesNothing) {
    ValueTree tree("n");
    Value unnamed = tree.makePropertyValue("");
    EXPECT_THROW(unnamed.setValue(1), std::invalid_argument);

    Value detached = ValueTree().makePropertyValue("x");
    detached.setValue(1);
    EXPECT_EQ(detached.getValue(), ValueVariant());
}

TEST(ValueTreePropertyValue, TheValueKeepsItsNodeAlive) {
    Value value = ValueTree("n").makePropertyValue("x");
    value.setValue("kept");
    EXPECT_EQ(value.getValue(), ValueVariant("kept"));
}

TEST(ValueTreePropertyValue, AListenerDroppingTheLastValueDuringTheBroadcastIsSafe) {
    ValueTree tree("n");
    TreeCounter before;
    tree.addListener(&before);
    auto value = std::make_unique<Value>(tree.makePropertyValue("x"));
    Recorder recorder;
    recorder.action = [&] { value.reset(); }; // destroys the source, which is a tree listener
    value->addListener(&recorder);
    tree.setProperty("x", 1);
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(before.properties, 1);
    tree.setProperty("x", 2);
    EXPECT_EQ(recorder.heard.size(), 1u);
}

} // namespace

} // namespace value_tree_property_value_source_test
