#include "ScriptHostProbe.h"

#include "toolkit_multiwindow/scripthost/ScriptErrorGuard.h"
#include "toolkit_multiwindow/scripthost/ScriptInt64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Toolkit::test {
namespace script_int64_test {
namespace {

TEST(ScriptInt64Test, ReadsArraysOfTwoElements) {
    struct Case {
        const char* script;
        int64_t value;
    };
    const Case cases[] = {
        {"return [0, 5];", 5},
        {"return [1, -1];", 8589934591LL},
        {"return [0.9, 2.7];", 2},
        {"return [-1, -1];", -1},
        {"return [true, false];", int64_t(1) << 32},
        {"return [\"x\", null];", 0},
        {"return [-2147483648, 0];", INT64_MIN},
    };
    for (const Case& c : cases) {
        ScriptHostProbe probe;
        ASSERT_TRUE(probe.eval(c.script)) << c.script;
        EXPECT_EQ(ScriptInt64::readInt64FromScript(probe.vm(), -1), c.value) << c.script;
        EXPECT_EQ(sq_gettop(probe.vm()), 1);
    }
}

TEST(ScriptInt64Test, OtherShapesRaiseTheBindingError) {
    for (const char* script : {"return [0];", "return [0, 1, 2];", "return { a = 1, b = 2 };", "return 5;"}) {
        ScriptHostProbe probe;
        ASSERT_TRUE(probe.eval(script));
        try {
            ScriptInt64::readInt64FromScript(probe.vm(), -1);
            ADD_FAILURE() << script;
        } catch (const Sqrat::Exception& e) {
            EXPECT_EQ(e.Message(), ScriptInt64::kShapeError);
        }
    }
}

TEST(ScriptInt64Test, WriterAndReaderAgree) {
    for (int64_t value : {int64_t(0), int64_t(5), int64_t(-1), INT64_MIN, INT64_MAX, int64_t(0x80000000),
                          int64_t(0x123456789ABCDEF0)}) {
        ScriptHostProbe probe;
        ScriptInt64::pushScriptInt64(probe.vm(), value);
        EXPECT_EQ(sq_getsize(probe.vm(), -1), 2);
        EXPECT_EQ(ScriptInt64::readInt64FromScript(probe.vm(), 1), value);
    }
    // Bit 31 of a half shows as a negative script integer.
    ScriptHostProbe probe;
    ScriptInt64::pushScriptInt64(probe.vm(), int64_t(0x80000000));
    sq_pushinteger(probe.vm(), 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(probe.vm(), -2)));
    SQInteger low = 0;
    sq_getinteger(probe.vm(), -1, &low);
    EXPECT_EQ(low, INT32_MIN);
}

SQInteger readMask(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        const int64_t mask = ScriptInt64::readInt64FromScript(v, 2);
        sq_pushinteger(v, static_cast<SQInteger>(mask & 0xFFFF));
        return 1;
    });
}

TEST(ScriptInt64Test, TheGuardTurnsTheErrorIntoAScriptError) {
    ScriptHostProbe probe;
    HSQUIRRELVM v = probe.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "readMask", -1);
    sq_newclosure(v, readMask, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_TRUE(probe.eval("var r = \"\"; try { readMask([0]); } catch (e) { r = e; } "
                           "return r + \" \" + readMask([0, 7]);"))
        << probe.lastError();
    const SQChar* text = nullptr;
    sq_getstring(v, -1, &text);
    EXPECT_EQ(std::string(text), std::string(ScriptInt64::kShapeError) + " 7");
    sq_pop(v, 1);
    // Uncaught, it ends the call like any script error.
    EXPECT_FALSE(probe.eval("return readMask(1);"));
    EXPECT_EQ(probe.lastError(), ScriptInt64::kShapeError);
    EXPECT_EQ(sq_gettop(v), 0);
}

} // namespace
} // namespace script_int64_test
} // namespace Toolkit::test
