#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/Function.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/Table.h"

#include <gtest/gtest.h>

#include <string>

namespace Sqrat::test {
namespace function_test {
namespace {

struct Point {
    int x = 0;
    int y = 0;
    Point() = default;
    Point(int px, int py) : x(px), y(py) {}
};

TEST(FunctionTest, CallsScriptFunctionsWithTypedResults) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    Class<Point> point(v, "Point");
    point.Ctor<int, int>().Var("x", &Point::x).Var("y", &Point::y);
    RootTable(v).Bind("Point", point);
    ASSERT_EQ(h.errorOf("function add(a, b) { return a + b; }\n"
                        "function greet(name) { return \"hi \" + name; }\n"
                        "function scale(f) { return f * 2; }\n"
                        "function flag() { return 0; }\n"
                        "function swap(p) { return Point(p.y, p.x); }\n"
                        "function count() { ::calls := (::calls + 1); }\n"
                        "::calls := 0;\n"
                        "::holder := { function self() { return this.tag; }, tag = \"inner\" };\n"),
              "");
    RootTable root(v);
    EXPECT_EQ(Function(root, "add").Evaluate<int>(2, 3), 5);
    EXPECT_EQ(Function(root, "add").Evaluate<float>(1.5f, 1), 2.5f);
    EXPECT_EQ(Function(root, "greet").Evaluate<std::string>("you"), "hi you");
    EXPECT_EQ(Function(root, "greet").Evaluate<std::string>(std::string("me")), "hi me");
    EXPECT_EQ(Function(root, "scale").Evaluate<float>(1.25f), 2.5f);
    // An integer result read as float, a number read as bool.
    EXPECT_EQ(Function(root, "add").Evaluate<float>(2, 2), 4.0f);
    EXPECT_FALSE(Function(root, "flag").Evaluate<bool>());
    const Point swapped = Function(root, "swap").Evaluate<Point>(Point(1, 2));
    EXPECT_EQ(swapped.x, 2);
    EXPECT_EQ(swapped.y, 1);
    Function count(root, "count");
    count.Execute();
    count();
    EXPECT_EQ(h.eval<int>("::calls"), 2);
    Table holder(v, [&] {
        sq_pushroottable(v);
        sq_pushstring(v, "holder", -1);
        sq_get(v, -2);
        HSQOBJECT o;
        sq_getstackobj(v, -1, &o);
        sq_pop(v, 2);
        return o;
    }());
    EXPECT_EQ(Function(holder, "self").Evaluate<std::string>(), "inner");
    EXPECT_EQ(holder.GetFunction("self").Evaluate<std::string>(), "inner");
    EXPECT_EQ(root.GetFunction("add").Evaluate<int>(1, 1), 2);
    EXPECT_TRUE(Function(root, "missing").IsNull());
    EXPECT_TRUE(Function(root, "calls").IsNull());
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST(FunctionTest, AScriptErrorRaisesTheLayersExceptionWithTheEngineText) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    ASSERT_EQ(h.errorOf("function fails() { throw \"broken\"; }\n"
                        "function wrong() { return null.x; }\n"
                        "function text() { return \"t\"; }\n"),
              "");
    RootTable root(v);
    struct Case {
        const char* function;
        const char* error;
    };
    const Case cases[] = {
        {"fails", "broken"},
        {"wrong", "the index 'x' does not exist"},
        {"missing", "The function is null"},
    };
    for (const Case& c : cases) {
        try {
            Function(root, c.function).Evaluate<int>();
            ADD_FAILURE() << c.function;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error) << c.function;
        }
        EXPECT_EQ(sq_gettop(v), 0);
    }
    // A result that does not convert is an error too.
    try {
        Function(root, "text").Evaluate<int>();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "the value has an invalid type 'string' ; expected: 'integer|float|bool'");
    }
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST(FunctionTest, TheEnginesErrorHandlerSeesTheErrorUnlessRaisingIsOff) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    ASSERT_EQ(h.errorOf("function fails() { throw \"broken\"; }\n"
                        "function handler(e) { ::seen := e; }\n"
                        "::seen := null;\n"),
              "");
    sq_pushroottable(v);
    sq_pushstring(v, "handler", -1);
    sq_get(v, -2);
    sq_seterrorhandler(v);
    sq_poptop(v);
    RootTable root(v);
    Function quiet(root, "fails");
    quiet.SetRaiseError(false);
    EXPECT_THROW(quiet.Execute(), Exception);
    EXPECT_TRUE(h.eval<bool>("::seen == null"));
    EXPECT_THROW(Function(root, "fails").Execute(), Exception);
    EXPECT_EQ(h.eval<std::string>("::seen"), "broken");
}

} // namespace
} // namespace function_test
} // namespace Sqrat::test
