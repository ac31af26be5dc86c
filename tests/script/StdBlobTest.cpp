// The blob library's C functions and the class they share with scripts.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"

#include <cstring>
#include <gtest/gtest.h>

namespace std_blob_test {

using halvo::script::test::ScriptHarness;

class StdBlobTest : public testing::Test {
  protected:
    StdBlobTest() {
        sq_pushroottable(h.vm());
        sqstd_register_bloblib(h.vm());
        sq_pop(h.vm(), 1);
    }
    ScriptHarness h;
};

TEST_F(StdBlobTest, CreatedBlobIsSeenByScripts) {
    HSQUIRRELVM v = h.vm();
    const SQInteger top = sq_gettop(v);
    auto* bytes = static_cast<unsigned char*>(sqstd_createblob(v, 3));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(sq_gettop(v), top + 1);
    bytes[0] = 7;
    bytes[2] = 9;
    EXPECT_EQ(sqstd_getblobsize(v, -1), 3);
    SQUserPointer p = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(p, bytes);

    sq_pushroottable(v);
    sq_pushstring(v, "made", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    const auto run = h.run("print(typeof made + \" \" + made.len() + \" \" + made[0] + made[1] + made[2]);");
    EXPECT_EQ(run.printed, "blob 3 709");
    EXPECT_EQ(run.error, "");
}

TEST_F(StdBlobTest, BlobMadeByScriptIsReadableFromC) {
    HSQUIRRELVM v = h.vm();
    h.run("::b := blob(); b.writen(0x04030201, 'i');");
    sq_pushroottable(v);
    sq_pushstring(v, "b", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQUserPointer p = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
    ASSERT_EQ(sqstd_getblobsize(v, -1), 4);
    const unsigned char expected[] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(p, expected, 4), 0);
    sq_pop(v, 2);
}

TEST_F(StdBlobTest, OtherValuesAreNotBlobs) {
    HSQUIRRELVM v = h.vm();
    const SQInteger top = sq_gettop(v);
    sq_pushinteger(v, 3);
    SQUserPointer p = nullptr;
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
    h.run("class C {} ::c := C();");
    sq_pushroottable(v);
    sq_pushstring(v, "c", -1);
    sq_get(v, -2);
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    sq_settop(v, top);
}

TEST_F(StdBlobTest, NegativeSizeCreatesNothing) {
    HSQUIRRELVM v = h.vm();
    const SQInteger top = sq_gettop(v);
    EXPECT_EQ(sqstd_createblob(v, -1), nullptr);
    EXPECT_EQ(sq_gettop(v), top);
    ASSERT_NE(sqstd_createblob(v, 0), nullptr);
    EXPECT_EQ(sqstd_getblobsize(v, -1), 0);
    sq_settop(v, top);
}

TEST_F(StdBlobTest, MethodsRefuseAnInstanceOfAnotherClass) {
    const auto run = h.run("class C {} var m = blob.len; m.call(C());");
    EXPECT_EQ(run.error, "the stream is invalid");
}

} // namespace std_blob_test
