#include "SqratHarness.h"

#include "script/sqrat/ErrorGuard.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Sqrat::test {
namespace error_guard_test {
namespace {

struct NotAnException {};

TEST(ErrorGuardTest, EveryKindOfThrowBecomesAScriptErrorWithItsText) {
    SqratHarness h;
    RootTable(h.vm())
        .Func("layer", []() -> int { throw Exception("Channel not part of configuration!"); })
        .Func("standard", []() -> int { throw std::runtime_error("Conversion failed"); })
        .Func("text", []() -> int { throw "Method to root function script execution failed!"; })
        .Func("nullText", []() -> int { throw static_cast<const char*>(nullptr); })
        .Func("other", []() -> int { throw NotAnException{}; })
        .Func("number", []() -> int { throw 5; });
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"layer();", "Channel not part of configuration!"},
        {"standard();", "Conversion failed"},
        {"text();", "Method to root function script execution failed!"},
        {"nullText();", ErrorGuard::kUnknownError},
        {"other();", ErrorGuard::kUnknownError},
        {"number();", ErrorGuard::kUnknownError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.errorOf(c.call), c.error) << c.call;
        // The script can catch it like any other error, and the engine goes on.
        EXPECT_EQ(h.errorOf(std::string("try { ") + c.call + " } catch (e) { ::caught := e; }"), "");
        EXPECT_EQ(h.eval<std::string>("::caught"), c.error);
    }
    EXPECT_EQ(sq_gettop(h.vm()), 0);
}

SQInteger rawNative(HSQUIRRELVM v) {
    return ErrorGuard::run(v, [v]() -> SQInteger {
        SQInteger n = 0;
        sq_getinteger(v, 2, &n);
        if (n < 0)
            throw std::out_of_range("negative");
        sq_pushinteger(v, n * 3);
        return 1;
    });
}

TEST(ErrorGuardTest, GuardsNativesWrittenAgainstTheEngineApi) {
    SqratHarness h;
    RootTable(h.vm()).SquirrelFunc("triple", &rawNative, 2, ".n");
    EXPECT_EQ(h.eval<int>("triple(4)"), 12);
    EXPECT_EQ(h.errorOf("triple(-1);"), "negative");
    EXPECT_EQ(h.errorOf("triple(\"x\");"),
              "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
}

} // namespace
} // namespace error_guard_test
} // namespace Sqrat::test
