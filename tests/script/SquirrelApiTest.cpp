/*
 * Drives the Squirrel-style C API of the engine's VM from the host side and checks each call's
 * effect on the value stack, on the objects it reaches and on the errors it reports. Each test
 * builds a ScriptHarness, works on its VM through push, get and pop calls, and most finish by
 * checking the stack top. Some tests also run script text through the harness to see host-made
 * natives, errors and held objects from the script side.
 */
#include "ScriptHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvo::script::test {
namespace squirrel_api_test {
namespace {

// A zero or negative second argument still yields a usable VM whose stack starts empty.
TEST(SquirrelApiTest, OpenWithoutPoolAndWithNegativePool) {
    HSQUIRRELVM a = sq_open(1024, 0, 0);
    ASSERT_NE(a, nullptr);
    sq_close(a);
    HSQUIRRELVM b = sq_open(1024, -5, 7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sq_gettop(b), 0);
    sq_close(b);
}

TEST(SquirrelApiTest, StackOperationsHaveTheirDocumentedEffect) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    ASSERT_EQ(sq_gettop(v), 0);
    sq_pushinteger(v, 1);
    sq_pushfloat(v, 2.5f);
    sq_pushstring(v, "abc", -1);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(sq_gettop(v), 5);
    EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
    // Negative indexes count from the top: with five values, -4 is slot 2, the float.
    EXPECT_EQ(sq_gettype(v, -4), OT_FLOAT);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    // Copies slot 3, the string, to the top, so index -1 now reads "abc".
    sq_push(v, 3);
    EXPECT_EQ(sq_gettop(v), 6);
    const SQChar* s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
    EXPECT_STREQ(s, "abc");
    sq_remove(v, 1);
    EXPECT_EQ(sq_gettop(v), 5);
    EXPECT_EQ(sq_gettype(v, 1), OT_FLOAT);
    sq_pop(v, 2);
    EXPECT_EQ(sq_gettop(v), 3);
    sq_poptop(v);
    // After the pops the top is 2; growing it to 5 fills the new slots with null, as the next
    // check shows.
    sq_settop(v, 5);
    EXPECT_EQ(sq_gettop(v), 5);
    EXPECT_EQ(sq_gettype(v, 5), OT_NULL);
    sq_settop(v, 0);
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApiTest, GettersRejectWrongTypes) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_pushstring(v, "x", 1);
    SQInteger i = 0;
    SQFloat f = 0;
    SQBool b = 0;
    SQUserPointer p = nullptr;
    // A string is refused by every numeric, bool and pointer getter.
    EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, -1, &i)));
    EXPECT_TRUE(SQ_FAILED(sq_getfloat(v, -1, &f)));
    EXPECT_TRUE(SQ_FAILED(sq_getbool(v, -1, &b)));
    EXPECT_TRUE(SQ_FAILED(sq_getuserpointer(v, -1, &p)));
    sq_pushinteger(v, 7);
    // An integer does convert to float, and sq_tobool of a nonzero integer gives true.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, -1, &f)));
    EXPECT_EQ(f, 7.0f);
    sq_tobool(v, -1, &b);
    EXPECT_EQ(b, SQTrue);
}

TEST(SquirrelApiTest, TableSlotsThroughTheApi) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 3);
    // At -3 the table sits below key and value; newslot consumes both and leaves only the table.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    EXPECT_EQ(sq_gettop(v), 1);
    EXPECT_EQ(sq_getsize(v, -1), 1);
    sq_pushstring(v, "k", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger i = 0;
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, 3);
    sq_pop(v, 1);
    sq_pushstring(v, "missing", -1);
    // A failed get on a missing key still pops the key, so the top stays 1.
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pushstring(v, "missing", -1);
    sq_pushinteger(v, 1);
    // sq_set will not create a missing key, and it still pops both key and value.
    EXPECT_TRUE(SQ_FAILED(sq_set(v, -3)));
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pushstring(v, "k", -1);
    // With SQTrue the removed value is pushed, so table and 3 stay until the final pop of two.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, 3);
    sq_pop(v, 2);
    EXPECT_EQ(sq_gettop(v), 0);
}

// A host's delegate goes through the same check as a script's: a loop is refused, nothing changes.
TEST(SquirrelApiTest, SetDelegateRefusesALoop) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_newtable(v); // a
    sq_newtable(v); // b
    sq_push(v, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, 2))); // b -> a
    sq_push(v, 2);
    EXPECT_TRUE(SQ_FAILED(sq_setdelegate(v, 1))); // a -> b would loop
    EXPECT_EQ(lastError(v), "delegate cycle: the table is in the delegate's chain");
    // The refused call leaves its argument, b, on the stack, hence top 3 and the pop that follows.
    EXPECT_EQ(sq_gettop(v), 3);
    sq_pop(v, 1);
    // a's delegate is still null, so the refusal changed nothing.
    sq_getdelegate(v, 1);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_pop(v, 1);
    sq_push(v, 1);
    // A table cannot delegate to itself either; settop 0 clears what this failure leaves behind.
    EXPECT_TRUE(SQ_FAILED(sq_setdelegate(v, 1))); // a -> a
    sq_settop(v, 0);
}

TEST(SquirrelApiTest, ArraysThroughTheApi) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_newarray(v, 0);
    for (int k = 0; k < 3; ++k) {
        sq_pushinteger(v, k);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayappend(v, -2)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 3);
    // A negative size is refused.
    EXPECT_TRUE(SQ_FAILED(sq_arrayresize(v, -1, -1)));
    // With SQTrue the removed last element, 2, is pushed above the array.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arraypop(v, -1, SQTrue)));
    SQInteger i = 0;
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, 2);
    sq_pop(v, 1);
    // Only two elements remain, so index 5 fails and the array stays alone on the stack.
    EXPECT_TRUE(SQ_FAILED(sq_arrayremove(v, -1, 5)));
    EXPECT_EQ(sq_gettop(v), 1);
}

// Slot 1 holds the call's this, so the two arguments sit at 2 and 3; returning 1 makes the pushed
// sum the result.
SQInteger nativeAdd(HSQUIRRELVM v) {
    SQInteger a = 0, b = 0;
    sq_getinteger(v, 2, &a);
    sq_getinteger(v, 3, &b);
    sq_pushinteger(v, a + b);
    return 1;
}

SQInteger nativeFail(HSQUIRRELVM v) {
    return sq_throwerror(v, "native failed");
}

TEST(SquirrelApiTest, NativeClosuresWithParameterChecks) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "add", -1);
    sq_newclosure(v, nativeAdd, 0);
    // Count 3 includes this: "." accepts any this, then two integers; a wrong count or type fails
    // the call, as the runs below show.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, 3, ".ii")));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setnativeclosurename(v, -1, "add")));
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "fail", -1);
    sq_newclosure(v, nativeFail, 0);
    sq_newslot(v, -3, SQFalse);
    // Pops the root table pushed at the start, so the top is back to 0.
    sq_pop(v, 1);
    EXPECT_EQ(h.run("print(add(2, 3));").printed, "5");
    EXPECT_EQ(h.run("add(2);").error, "wrong number of parameters");
    EXPECT_FALSE(h.run("add(2, \"x\");").error.empty());
    EXPECT_EQ(h.run("try { fail(); } catch (e) { print(e); }").printed, "native failed");
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST(SquirrelApiTest, CallPatternLeavesTheStackBalanced) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    h.run("function twice(x) { return x * 2; } function bad(x) { throw \"bad\"; }");
    for (const char* fn : {"twice", "bad", "absent"}) {
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, fn, -1);
        // For "absent" the failed get pops the key, leaving only the root table for the last pop.
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            sq_pushroottable(v);
            sq_pushinteger(v, 21);
            // Two parameters, the root table as this and 21; SQTrue pushes the result above the
            // closure, which each branch pops before the closure itself.
            if (SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse))) {
                SQInteger r = 0;
                sq_getinteger(v, -1, &r);
                EXPECT_EQ(r, 42);
                sq_pop(v, 1);
            } else {
                // The thrown value is not on the stack until sq_getlasterror pushes it.
                sq_getlasterror(v);
                const SQChar* e = nullptr;
                sq_getstring(v, -1, &e);
                EXPECT_STREQ(e, "bad");
                sq_pop(v, 1);
            }
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
        EXPECT_EQ(sq_gettop(v), top) << fn;
    }
}

TEST(SquirrelApiTest, CompileErrorsReachTheHandlerWithLineAndColumn) {
    ScriptHarness h;
    const ScriptRun r = h.run("var a = 1;\nvar b = ;\n");
    // Column 9 is the ";" in "var b = ;", where an expression was due.
    EXPECT_EQ(r.compileError, "expression expected (line 2, column 9)");
    HSQUIRRELVM v = h.vm();
    // The stored last error is the bare message, without line and column.
    sq_getlasterror(v);
    const SQChar* e = nullptr;
    sq_getstring(v, -1, &e);
    EXPECT_STREQ(e, "expression expected");
    sq_pop(v, 1);
}

// Counts release-hook calls across the harness's whole life.
int gReleased = 0;
SQInteger countRelease(SQUserPointer, SQInteger) {
    ++gReleased;
    return 0;
}

TEST(SquirrelApiTest, UserDataTypeTagAndReleaseHookRunsOnce) {
    gReleased = 0;
    {
        ScriptHarness h;
        HSQUIRRELVM v = h.vm();
        auto* p = static_cast<unsigned char*>(sq_newuserdata(v, 16));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, 16);
        int tag = 0;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_settypetag(v, -1, &tag)));
        sq_setreleasehook(v, -1, countRelease);
        EXPECT_EQ(sq_getsize(v, -1), 16);
        SQUserPointer got = nullptr;
        SQUserPointer gotTag = nullptr;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_getuserdata(v, -1, &got, &gotTag)));
        EXPECT_EQ(got, p);
        EXPECT_EQ(gotTag, &tag);
        sq_pop(v, 1);
        // Popping the only reference runs the hook at once, and closing the harness does not run
        // it again.
        EXPECT_EQ(gReleased, 1);
    }
    EXPECT_EQ(gReleased, 1);
}

TEST(SquirrelApiTest, InstanceUserPointerIsTypeTagChecked) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    int tag = 0, other = 0, payload = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    sq_settypetag(v, -1, &tag);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setinstanceup(v, -1, &payload)));
    SQUserPointer p = nullptr;
    // The tag passed must match the class's type tag; a different tag makes the call fail.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &p, &tag)));
    EXPECT_EQ(p, &payload);
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &p, &other)));
    sq_pop(v, 2);
}

TEST(SquirrelApiTest, HeldObjectsSurviveCollectionUntilReleased) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_newtable(v);
    HSQOBJECT o;
    sq_getstackobj(v, -1, &o);
    // The added reference keeps the table alive after its stack copy is popped, so the collection
    // spares it.
    sq_addref(v, &o);
    sq_pop(v, 1);
    sq_collectgarbage(v);
    sq_pushobject(v, o);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
    // Pushes a weak reference to the table; the two pops remove it and the table.
    sq_weakref(v, -1);
    sq_pop(v, 1);
    sq_pop(v, 1);
    // SQTrue here means this release dropped the last added reference.
    EXPECT_EQ(sq_release(v, &o), SQTrue);
    sq_resetobject(&o);
    EXPECT_EQ(o._type, OT_NULL);
}

} // namespace
} // namespace squirrel_api_test
} // namespace halvo::script::test
