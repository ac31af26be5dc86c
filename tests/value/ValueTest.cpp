#include "value/Value.h"
#include "value/SimpleValueSource.h"
#include "value/ValueSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace value_test {

namespace {

using halvo::SimpleValueSource;
using halvo::Value;
using halvo::ValueVariant;

static_assert(std::is_nothrow_move_constructible_v<Value>);
static_assert(!std::is_copy_assignable_v<Value>, "re-pointing a Value is referTo()");
static_assert(!std::is_move_assignable_v<Value>);

// Records what it heard; an optional action runs inside the callback.
struct Recorder : Value::Listener {
    std::vector<ValueVariant> heard;
    std::function<void(Value&)> action;

    void valueChanged(Value& value) override {
        heard.push_back(value.getValue());
        // Called through a copy: the action may destroy this listener.
        if (auto act = action)
            act(value);
    }
};

Value valueOver(ValueVariant initial) {
    return Value(std::make_shared<SimpleValueSource>(std::move(initial)));
}

TEST(Value, DefaultValueIsEmptyAndOwnsItsSource) {
    Value a;
    Value b;
    EXPECT_EQ(a.getValue(), ValueVariant());
    a.setValue(3);
    EXPECT_EQ(a.getValue(), ValueVariant(3));
    EXPECT_EQ(b.getValue(), ValueVariant()) << "default Values never share";
}

TEST(Value, OnlyARealChangeCallsTheListeners) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Case {
        const char* what;
        ValueVariant stored;
        ValueVariant written;
        bool called;
    } cases[] = {
        {"equal number", 1.0, 1.0, false},
        {"NaN over NaN", nan, nan, true},
        {"int 1 to number 1.0", 1, 1.0, true},
        {"-0.0 over 0.0", 0.0, -0.0, false},
        {"equal text", "a", "a", false},
        {"empty over empty", {}, {}, false},
        {"new text", "a", "b", true},
        {"equal array", ValueVariant::Array{1, 2}, ValueVariant::Array{1, 2}, false},
    };
    for (const auto& c : cases) {
        Value value = valueOver(c.stored);
        Recorder recorder;
        value.addListener(&recorder);
        value.setValue(c.written);
        EXPECT_EQ(recorder.heard.size(), c.called ? 1u : 0u) << c.what;
    }
}

TEST(Value, ValuesSharingASourceEachCallTheirListenersOnceWithTheNewValue) {
    Value first;
    Value second(first);
    Value silent(first);
    Recorder a;
    Recorder b;
    first.addListener(&a);
    second.addListener(&b);
    second.setValue(5);
    ASSERT_EQ(a.heard.size(), 1u);
    ASSERT_EQ(b.heard.size(), 1u);
    EXPECT_EQ(a.heard[0], ValueVariant(5));
    EXPECT_EQ(b.heard[0], ValueVariant(5));
    EXPECT_EQ(silent.getValue(), ValueVariant(5));
}

TEST(Value, TheSameListenerAddedTwiceIsCalledOnce) {
    Value value;
    Recorder recorder;
    value.addListener(&recorder);
    value.addListener(&recorder);
    value.addListener(nullptr);
    value.setValue(true);
    EXPECT_EQ(recorder.heard.size(), 1u);
}

TEST(Value, CopiesAndMovesCarryNoListeners) {
    Value original;
    Recorder recorder;
    original.addListener(&recorder);

    Value copy(original);
    copy.setValue(1);
    EXPECT_EQ(recorder.heard.size(), 1u) << "the original still listens";

    Value moved(std::move(original));
    moved.setValue(2);
    EXPECT_EQ(recorder.heard.size(), 1u) << "a moved Value leaves the registry; its listeners stay behind";
    EXPECT_EQ(copy.getValue(), ValueVariant(2)) << "the source moved along";
}

TEST(Value, ReferToCallsTheListenersOnceUnlessTheSourceIsTheSame) {
    Value value = valueOver(1);
    Value sameSource(value);
    Value equalElsewhere = valueOver(1);
    Recorder recorder;
    value.addListener(&recorder);

    value.referTo(sameSource);
    EXPECT_TRUE(recorder.heard.empty());

    value.referTo(equalElsewhere);
    ASSERT_EQ(recorder.heard.size(), 1u) << "called although the value is equal";

    sameSource.setValue(9);
    EXPECT_EQ(recorder.heard.size(), 1u) << "the old source no longer reaches it";
    equalElsewhere.setValue(10);
    ASSERT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(recorder.heard.back(), ValueVariant(10));
}

TEST(Value, AListenerAddedDuringACallFirstHearsTheNextChange) {
    Value value;
    Recorder late;
    Recorder first;
    first.action = [&](Value&) { value.addListener(&late); };
    value.addListener(&first);
    value.setValue(1);
    EXPECT_TRUE(late.heard.empty());
    value.setValue(2);
    EXPECT_EQ(late.heard.size(), 1u);
}

TEST(Value, ADestroyedValueIsNoLongerCalled) {
    Value keeper;
    Recorder recorder;
    {
        Value listening(keeper);
        listening.addListener(&recorder);
    }
    keeper.setValue(1);
    EXPECT_TRUE(recorder.heard.empty());
}

TEST(Value, AThrowingListenerEndsTheBroadcastButTheValueStays) {
    Value first;
    Value second(first);
    int calls = 0;
    Recorder a;
    Recorder b;
    a.action = b.action = [&](Value&) {
        ++calls;
        throw std::runtime_error("listener failed");
    };
    first.addListener(&a);
    second.addListener(&b);
    EXPECT_THROW(first.setValue(4), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second.getValue(), ValueVariant(4));
}

// Faults a broadcast must survive: a listener that destroys, moves or re-points Values that the
// broadcast has not reached yet. ASan reports any call on a dead object.

TEST(ValueReentrancy, AListenerDestroyingTheOtherValueOfTheSourceSkipsIt) {
    Value source;
    std::unique_ptr<Value> values[2] = {std::make_unique<Value>(source), std::make_unique<Value>(source)};
    Recorder recorders[2];
    for (int i = 0; i < 2; ++i) {
        recorders[i].action = [&values, i](Value&) { values[1 - i].reset(); };
        values[i]->addListener(&recorders[i]);
    }
    source.setValue(1);
    EXPECT_EQ(recorders[0].heard.size() + recorders[1].heard.size(), 1u);
}

TEST(ValueReentrancy, AListenerDestroyingItsOwnValueAndItsFellowListenerStopsTheCalls) {
    struct Owner {
        Value value;
        Recorder listeners[2];
    };
    Value source;
    auto owner = std::make_unique<Owner>(Owner{Value(source), {}});
    int calls = 0;
    for (auto& listener : owner->listeners) {
        listener.action = [&](Value&) {
            ++calls;
            owner.reset();
        };
        owner->value.addListener(&listener);
    }
    source.setValue(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owner, nullptr);
}

TEST(ValueReentrancy, AValueRePointedDuringTheBroadcastHearsOnlyItsNewSource) {
    Value shared;
    Value other = valueOver("elsewhere");
    Value a(shared);
    Value b(shared);
    Recorder repointer;
    Recorder watcher;
    repointer.action = [&](Value&) { b.referTo(other); };
    watcher.action = [&](Value& heard) { EXPECT_EQ(heard.getValue(), b.getValue()); };
    a.addListener(&repointer);
    b.addListener(&watcher);
    shared.setValue(1);
    ASSERT_FALSE(watcher.heard.empty());
    EXPECT_EQ(watcher.heard.back(), ValueVariant("elsewhere"));
}

TEST(ValueReentrancy, GrowingAContainerOfValuesInsideAListenerIsSafe) {
    Value source;
    std::vector<Value> values;
    values.emplace_back(source);
    Recorder grower;
    Recorder steady;
    grower.action = [&](Value&) {
        for (int i = 0; i < 16; ++i)
            values.emplace_back(source); // relocates the listening element
    };
    values.front().addListener(&grower);
    Value other(source);
    other.addListener(&steady);
    source.setValue(1);
    EXPECT_EQ(grower.heard.size(), 1u);
    EXPECT_EQ(steady.heard.size(), 1u);
}

TEST(ValueReentrancy, ASourceOutlivesABroadcastThatDropsItsLastValue) {
    auto value = std::make_unique<Value>();
    Recorder recorder;
    recorder.action = [&](Value&) { value.reset(); };
    value->addListener(&recorder);
    value->setValue(1);
    EXPECT_EQ(recorder.heard.size(), 1u);
}

} // namespace

} // namespace value_test
