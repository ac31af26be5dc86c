#include "toolkit_multiwindow/scripthost/WrappedBinder.h"

#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "tests/script/sqrat/SqratHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace wrapped_binder_test {
namespace {

struct Counter {
    int value = 0;
};

using CounterClass = Sqrat::Class<Counter, Sqrat::NoConstructor<Counter>>;

SQInteger twoArguments(HSQUIRRELVM) {
    return 0;
}

const std::vector<ToolkitScriptApi::WrappedMethod> kTable = {{"add", 1}, {"reset", 0}, {"raw", 2}};

// How a binding deviates from the table; every deviation throws while the class is bound.
enum class Step { InOrder, WrongName, WrongCount, WrongNativeCount, Missing, Extra };

void bindCounter(HSQUIRRELVM v, Step step) {
    CounterClass cls(v, "Counter");
    WrappedBinder binder(cls, kTable);
    binder.func(step == Step::WrongName ? "plus" : "add", [](Counter& c, int n) { c.value += n; });
    if (step == Step::WrongCount)
        binder.func("reset", [](Counter& c, int n) { c.value = n; });
    else
        binder.func("reset", [](Counter& c) { c.value = 0; });
    if (step != Step::Missing)
        binder.squirrelFunc("raw", &twoArguments, step == Step::WrongNativeCount ? 2 : 3);
    if (step == Step::Extra)
        binder.func("more", [](Counter&) {});
    binder.finish();
    Sqrat::RootTable(v).Bind("Counter", cls);
}

TEST(WrappedBinderTest, BindsTheTableInOrderAndRefusesEveryDeviation) {
    const struct {
        Step step;
        bool throws;
    } cases[] = {{Step::InOrder, false},         {Step::WrongName, true}, {Step::WrongCount, true},
                 {Step::WrongNativeCount, true}, {Step::Missing, true},   {Step::Extra, true}};
    for (const auto& c : cases) {
        Sqrat::test::SqratHarness h;
        if (c.throws)
            EXPECT_THROW(bindCounter(h.vm(), c.step), std::logic_error) << static_cast<int>(c.step);
        else
            EXPECT_NO_THROW(bindCounter(h.vm(), c.step));
    }
}

TEST(WrappedBinderTest, TheBoundMembersWork) {
    Sqrat::test::SqratHarness h;
    bindCounter(h.vm(), Step::InOrder);
    Counter counter;
    Sqrat::RootTable(h.vm()).SetInstance("counter", &counter);
    EXPECT_EQ(h.errorOf("counter.add(5); counter.add(2); counter.raw(1, 2);"), "");
    EXPECT_EQ(counter.value, 7);
    EXPECT_EQ(h.errorOf("counter.reset();"), "");
    EXPECT_EQ(counter.value, 0);
}

} // namespace
} // namespace wrapped_binder_test
} // namespace Toolkit::test
