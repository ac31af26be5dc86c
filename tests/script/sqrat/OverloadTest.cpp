#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <string>

namespace Sqrat::test {
namespace overload_test {
namespace {

// A store whose "init" takes one to three texts, like a folder set-up with optional parts.
struct Store {
    std::string folder, base, extension;
    int calls = 0;

    void init1(const std::string& f) { init3(f, "-", "-"); }
    void init2(const std::string& f, const std::string& b) { init3(f, b, "-"); }
    void init3(const std::string& f, const std::string& b, const std::string& e) {
        folder = f;
        base = b;
        extension = e;
        ++calls;
    }
    std::string describe() const { return folder + "|" + base + "|" + extension; }
};

TEST(OverloadTest, TheArgumentCountChoosesTheForm) {
    struct Case {
        const char* script;
        const char* described; // empty: the error below
        const char* error;
    };
    const Case cases[] = {
        {"store.init(\"f\");", "f|-|-", ""},
        {"store.init(\"f\", \"b\");", "f|b|-", ""},
        {"store.init(\"f\", \"b\", 3);", "f|b|3", ""},
        {"store.init();", "", "No overload matching this argument list found"},
        {"store.init(1, 2, 3, 4);", "", "No overload matching this argument list found"},
        {"Store.init(\"f\");", "", "This function isn't static"},
        {"sum();", "0", ""},
        {"sum(1);", "1", ""},
        {"sum(1, 2.5);", "3", ""},
        {"sum(1, 2, 3);", "", "No overload matching this argument list found"},
        {"Store.twice(4);", "8", ""},
        {"Store.twice(4, 5);", "", "No overload matching this argument list found"},
    };
    for (const Case& c : cases) {
        SqratHarness h;
        HSQUIRRELVM v = h.vm();
        Store store;
        Class<Store> cls(v, "Store");
        cls.Overload("init", &Store::init1)
            .Overload("init", &Store::init2)
            .Overload("init", &Store::init3)
            .StaticOverload("twice", [](int n) { return n * 2; })
            .Func("describe", &Store::describe);
        RootTable(v)
            .Bind("Store", cls)
            .SetInstance("store", &store)
            .Overload("sum", []() { return 0; })
            .Overload("sum", [](int a) { return a; })
            .Overload("sum", [](int a, int b) { return a + b; });
        const std::string source = std::string("::result := ") + c.script;
        const std::string error = h.errorOf(source);
        EXPECT_EQ(error, c.error) << c.script;
        if (c.error[0] != 0)
            continue;
        if (std::string(c.script).rfind("store.", 0) == 0)
            EXPECT_EQ(store.describe(), c.described) << c.script;
        else
            EXPECT_EQ(h.eval<std::string>("::result"), c.described) << c.script;
    }
}

TEST(OverloadTest, AFormThatThrowsEndsTheCallWithItsText) {
    SqratHarness h;
    RootTable(h.vm())
        .Overload("pick", [](int) -> int { throw Exception("one argument refused"); })
        .Overload("pick", [](int a, int b) { return a + b; });
    EXPECT_EQ(h.errorOf("pick(1);"), "one argument refused");
    EXPECT_EQ(h.eval<int>("pick(1, 2)"), 3);
}

} // namespace
} // namespace overload_test
} // namespace Sqrat::test
