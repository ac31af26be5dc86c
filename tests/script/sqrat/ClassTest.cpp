#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/DerivedClass.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Sqrat::test {
namespace class_test {
namespace {

// Counts its live objects and every destruction, so a double free or a leak shows.
struct Counted {
    static inline int live = 0;
    static inline int destroyed = 0;
    int value = 0;

    Counted() { ++live; }
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    virtual ~Counted() {
        --live;
        ++destroyed;
    }

    int get() const { return value; }
    void set(int v) { value = v; }
    int add(int a, int b) const { return value + a + b; }
};

struct Loud : Counted {
    using Counted::Counted;
    int volume() const { return value * 10; }
};

struct Other {
    int x = 0;
};

struct Unconstructible {
    explicit Unconstructible(int) {}
    int one() const { return 1; }
};

void resetCounts() {
    Counted::live = 0;
    Counted::destroyed = 0;
}

void bindCounted(HSQUIRRELVM v) {
    Class<Counted> counted(v, "Counted");
    counted.Ctor<int>().Func("get", &Counted::get).Func("set", &Counted::set).Func("add", &Counted::add);
    RootTable(v).Bind("Counted", counted);
}

TEST(ClassTest, ScriptConstructedObjectsAreFreedOnceByTheReleaseHook) {
    resetCounts();
    {
        SqratHarness h;
        bindCounted(h.vm());
        EXPECT_EQ(h.eval<int>("Counted().get()"), 0);
        EXPECT_EQ(h.eval<int>("Counted(7).get()"), 7);
        EXPECT_EQ(h.errorOf("var c = Counted(2); c.set(c.get() + 3); ::kept := c;"), "");
        EXPECT_EQ(h.eval<int>("::kept.get()"), 5);
        EXPECT_EQ(Counted::live, 1);
        EXPECT_EQ(h.errorOf("::kept := null;"), "");
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(Counted::destroyed, 3);
        EXPECT_EQ(h.errorOf("::kept := Counted(1);"), "");
    }
    // The engine's close frees what scripts still held, once.
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::destroyed, 4);
}

TEST(ClassTest, HostObjectsPlacedByReferenceAreNeverFreed) {
    resetCounts();
    Counted host(1);
    {
        SqratHarness h;
        bindCounted(h.vm());
        RootTable(h.vm()).SetInstance("host", &host);
        EXPECT_EQ(h.errorOf("host.set(42); ::alias := host; ::copy := clone host;"), "");
        EXPECT_EQ(host.value, 42);
        EXPECT_EQ(h.errorOf("::copy.set(43);"), "");
        // A clone of a reference refers to the same object.
        EXPECT_EQ(host.value, 43);
    }
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST(ClassTest, ResultsByValueBecomeOwnedCopiesAndByPointerReferences) {
    resetCounts();
    Counted host(3);
    {
        SqratHarness h;
        bindCounted(h.vm());
        RootTable(h.vm())
            .Func("makeCopy", [&host]() { return host; })
            .Func("hostPointer", [&host]() { return &host; })
            .Func("hostReference", [&host]() -> Counted& { return host; })
            .Func("nothing", []() -> Counted* { return nullptr; });
        EXPECT_EQ(h.errorOf("var c = makeCopy(); c.set(9); ::copyValue := c.get();"), "");
        EXPECT_EQ(h.eval<int>("copyValue"), 9);
        EXPECT_EQ(host.value, 3);
        EXPECT_EQ(h.errorOf("hostPointer().set(4);"), "");
        EXPECT_EQ(host.value, 4);
        EXPECT_EQ(h.errorOf("hostReference().set(5);"), "");
        EXPECT_EQ(host.value, 5);
        EXPECT_TRUE(h.eval<bool>("nothing() == null"));
    }
    EXPECT_EQ(Counted::live, 1);
}

TEST(ClassTest, SharedObjectsCountBackToTheirBaseline) {
    resetCounts();
    auto shared = std::make_shared<Counted>(8);
    {
        SqratHarness h;
        bindCounted(h.vm());
        RootTable(h.vm()).SetValue("shared", shared).Func("useCount", [](std::shared_ptr<Counted> p) {
            return static_cast<int>(p.use_count());
        });
        EXPECT_EQ(shared.use_count(), 2);
        EXPECT_EQ(h.errorOf("::second := clone shared; ::second.set(11);"), "");
        EXPECT_EQ(shared.use_count(), 3);
        // The clone shares the object.
        EXPECT_EQ(shared->value, 11);
        // Two instances, the host's pointer, the converted argument and the by-value parameter.
        EXPECT_EQ(h.eval<int>("useCount(shared)"), 5);
        EXPECT_EQ(h.errorOf("::second := null;"), "");
        EXPECT_EQ(shared.use_count(), 2);
    }
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(Counted::live, 1);
}

TEST(ClassTest, CloneOfAnOwnedObjectCopiesIt) {
    resetCounts();
    {
        SqratHarness h;
        bindCounted(h.vm());
        EXPECT_EQ(h.errorOf("::a := Counted(1); ::b := clone ::a; ::b.set(2);"), "");
        EXPECT_EQ(h.eval<int>("::a.get()"), 1);
        EXPECT_EQ(h.eval<int>("::b.get()"), 2);
        EXPECT_EQ(Counted::live, 2);
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::destroyed, 2);
}

TEST(ClassTest, MisuseFromScriptsRaisesScriptErrors) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"Counted.get();", "This function isn't static"},
        {"Counted.set.call({}, 1);", "This function isn't static"},
        {"Counted(1).get.call(5);", "This function isn't static"},
        {"Counted(1).add(1);", "wrong number of parameters"},
        {"Counted(1).add(1, 2, 3);", "wrong number of parameters"},
        {"Counted(1).add(\"x\", 2);",
         "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'"},
        {"Counted(1).add(1, null);",
         "parameter 2 has an invalid type 'null' ; expected: 'integer|float|bool'"},
        {"Counted(\"x\");", "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'"},
        {"Counted(1, 2);", "No overload matching this argument list found"},
        {"Counted.constructor(1);", "This function isn't static"},
        {"Unconstructible();", "This class has no script constructor"},
        {"Counted(1).missing;", "the index 'missing' does not exist"},
        {"Counted(1).missing = 3;", "the index 'missing' does not exist"},
        {"Counted._cloned(Counted(1));", "This function isn't static"},
        {"Counted(1)._cloned(5);", "This function isn't static"},
        {"Counted(1)._cloned();", "wrong number of parameters"},
        {"Counted(1)._get();", "wrong number of parameters"},
        {"Counted(1)._set(\"x\");", "wrong number of parameters"},
        {"Counted._get(\"x\");", "the index 'x' does not exist"},
    };
    resetCounts();
    {
        SqratHarness h;
        bindCounted(h.vm());
        Class<Unconstructible, NoConstructor<Unconstructible>> unconstructible(h.vm(), "Unconstructible");
        unconstructible.Func("one", &Unconstructible::one);
        RootTable(h.vm()).Bind("Unconstructible", unconstructible);
        for (const Case& c : cases)
            EXPECT_EQ(h.errorOf(c.script), c.error) << c.script;
        // A script subclass that never runs the base constructor has no object behind it.
        EXPECT_EQ(h.errorOf("class Bare extends Counted { constructor() {} } Bare().get();"),
                  "This function isn't static");
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(ClassTest, BindingIntoAClassThatHasInstancesIsRefused) {
    resetCounts();
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    bindCounted(v);
    EXPECT_EQ(h.eval<int>("Counted(1).get()"), 1);
    Class<Counted> again(v, "Counted");
    EXPECT_THROW(again.Func("late", &Counted::get), Exception);
    EXPECT_THROW(again.Overload("later", &Counted::get), Exception);
    EXPECT_EQ(sq_gettop(v), 0);
    // Properties live in the layer's own tables and may still be added.
    again.Var("value", &Counted::value);
    EXPECT_EQ(h.eval<int>("Counted(4).value"), 4);
}

int valueOf(const Counted& c) {
    return c.value;
}

int valueOrMinusOne(const Counted* c) {
    return c != nullptr ? c->value : -1;
}

TEST(ClassTest, ClassArgumentsAreCheckedByTypeTag) {
    struct Case {
        const char* expression;
        int value; // when error is empty
        const char* error;
    };
    const Case cases[] = {
        {"valueOf(Counted(4))", 4, ""},
        {"valueOf(Loud(5))", 5, ""},
        {"pointerValue(Loud(6))", 6, ""},
        {"pointerValue(null)", -1, ""},
        {"valueOf(null)", 0, "parameter 1 has an invalid type 'null' ; expected: 'Counted'"},
        {"valueOf(Other())", 0, "parameter 1 has an invalid type 'instance' ; expected: 'Counted'"},
        {"pointerValue(Other())", 0, "parameter 1 has an invalid type 'instance' ; expected: 'Counted'"},
        {"valueOf(3)", 0, "parameter 1 has an invalid type 'integer' ; expected: 'Counted'"},
        {"loudOnly(Counted(1))", 0, "parameter 1 has an invalid type 'instance' ; expected: 'Loud'"},
        {"loudOnly(Loud(2))", 20, ""},
        // A member of the base class called on a derived instance.
        {"Loud(7).get()", 7, ""},
        {"Loud(7).volume()", 70, ""},
        {"Loud(7).volume.call(Counted(1))", 0, "This function isn't static"},
    };
    resetCounts();
    {
        SqratHarness h;
        HSQUIRRELVM v = h.vm();
        bindCounted(v);
        DerivedClass<Loud, Counted> loud(v, "Loud");
        loud.Ctor<int>().Func("volume", &Loud::volume);
        Class<Other> other(v, "Other");
        RootTable(v)
            .Bind("Loud", loud)
            .Bind("Other", other)
            .Func("valueOf", &valueOf)
            .Func("pointerValue", &valueOrMinusOne)
            .Func("loudOnly", [](const Loud& l) { return l.volume(); });
        for (const Case& c : cases) {
            if (c.error[0] == 0) {
                EXPECT_EQ(h.eval<int>(c.expression), c.value) << c.expression;
            } else {
                try {
                    h.eval<int>(c.expression);
                    ADD_FAILURE() << c.expression;
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), c.error) << c.expression;
                }
            }
        }
    }
    EXPECT_EQ(Counted::live, 0);
}

// Two bases: the second sits at an offset inside the derived object, so a conversion that did not
// adjust the address would read the wrong bytes.
struct Tagged {
    virtual ~Tagged() = default;
    int tag = 77;
};
struct Both : Tagged, Counted {
    explicit Both(int v) : Counted(v) {}
};

TEST(ClassTest, DerivedInstancesConvertToAnOffsetBase) {
    resetCounts();
    {
        SqratHarness h;
        HSQUIRRELVM v = h.vm();
        bindCounted(v);
        DerivedClass<Both, Counted> both(v, "Both");
        both.Ctor<int>();
        RootTable(v).Bind("Both", both).Func("valueOf", &valueOf);
        EXPECT_EQ(h.eval<int>("valueOf(Both(12))"), 12);
        EXPECT_EQ(h.eval<int>("Both(13).get()"), 13);
        EXPECT_EQ(h.eval<int>("(clone Both(14)).get()"), 14);
    }
    EXPECT_EQ(Counted::live, 0);
}

} // namespace
} // namespace class_test
} // namespace Sqrat::test
