// The io library's C functions: files handed to scripts, loading and running script files (text and
// compiled stream), and writing closures. Files live in a fresh folder below the test home.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"
#include "tests/support/TestFolder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace std_io_test {

using halvo::script::test::ScriptHarness;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StdIoTest : public testing::Test {
  protected:
    StdIoTest() {
        sq_pushroottable(h.vm());
        sqstd_register_bloblib(h.vm());
        sqstd_register_iolib(h.vm());
        sq_pop(h.vm(), 1);
    }
    std::string file(const char* name) const { return folder.path() + "/" + name; }
    void setRoot(const char* name) {
        sq_pushroottable(h.vm());
        sq_pushstring(h.vm(), name, -1);
        sq_push(h.vm(), -3);
        sq_newslot(h.vm(), -3, SQFalse);
        sq_pop(h.vm(), 2);
    }

    halvo::test::TestFolder folder;
    ScriptHarness h;
};

TEST_F(StdIoTest, CreatedFileIsAStreamForScripts) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("made.bin");
    SQFILE f = sqstd_fopen(path.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, f, SQFalse)));
    SQFILE back = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &back)));
    EXPECT_EQ(back, f);
    setRoot("out");
    const auto run =
        h.run("out.writen(0x44434241, 'i'); out.seek(1); print(out.readn('b') + \" \" + out.len());");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.printed, "66 4");
    // Not owned: the script's file leaves the FILE open for its owner.
    h.run("out.close();");
    EXPECT_EQ(sqstd_fseek(f, 0, SQ_SEEK_SET), 0);
    char bytes[4] = {};
    EXPECT_EQ(sqstd_fread(bytes, 1, 4, f), 4);
    EXPECT_EQ(std::string(bytes, 4), "ABCD");
    EXPECT_EQ(sqstd_ftell(f), 4);
    EXPECT_EQ(sqstd_fclose(f), 0);
}

TEST_F(StdIoTest, OwnedFileClosesOnceWhetherClosedOrReleased) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("owned.bin");
    SQFILE f = sqstd_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, f, SQTrue)));
    setRoot("owned");
    EXPECT_EQ(h.run("owned.writen(1, 'b'); owned.close(); owned.close();").error, "");
    EXPECT_EQ(h.run("owned.tell();").error, "the stream is invalid");
    SQFILE none = nullptr;
    sq_pushroottable(v);
    sq_pushstring(v, "owned", -1);
    sq_get(v, -2);
    EXPECT_TRUE(SQ_FAILED(sqstd_getfile(v, -1, &none)));
    sq_pop(v, 2);
    EXPECT_EQ(h.run("owned = null; collectgarbage();").error, "");
    EXPECT_EQ(readAll(path), std::string(1, '\x01'));
}

TEST_F(StdIoTest, LoadFileCompilesTextAndRunsIt) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("text.nut");
    std::ofstream(path) << "print(\"ran \" + this.mark); return 5;";
    const SQInteger top = sq_gettop(v);
    sq_newtable(v);
    sq_pushstring(v, "mark", -1);
    sq_pushinteger(v, 9);
    sq_newslot(v, -3, SQFalse);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, path.c_str(), SQTrue, SQTrue)));
    EXPECT_EQ(sq_gettop(v), top + 2); // this, then the result
    SQInteger result = 0;
    sq_getinteger(v, -1, &result);
    EXPECT_EQ(result, 5);
    sq_settop(v, top);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_loadfile(v, path.c_str(), SQTrue)));
    EXPECT_EQ(sq_gettype(v, -1), OT_CLOSURE);
    sq_settop(v, top);
}

TEST_F(StdIoTest, WrittenClosureLoadsBackAsStream) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("compiled.cnut");
    const std::string source = "return vargc > 0 ? vargv[0] * 2 : 21;";
    const SQInteger top = sq_gettop(v);
    ASSERT_TRUE(
        SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "c", SQTrue)));
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path.c_str())));
    EXPECT_EQ(sq_gettop(v), top + 1);
    sq_settop(v, top);
    const std::string bytes = readAll(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFA);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFA);
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, path.c_str(), SQTrue, SQTrue)));
    SQInteger result = 0;
    sq_getinteger(v, -1, &result);
    EXPECT_EQ(result, 21);
    sq_settop(v, top);
}

TEST_F(StdIoTest, DamagedStreamFailsAndLeavesTheStack) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("damaged.cnut");
    std::ofstream(path, std::ios::binary) << std::string("\xFA\xFA\x00\x01garbage", 11);
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, path.c_str(), SQTrue)));
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, file("missing.nut").c_str(), SQTrue)));
    EXPECT_EQ(sq_gettop(v), top);
}

TEST_F(StdIoTest, CompileErrorReachesTheHandlerWhenAsked) {
    HSQUIRRELVM v = h.vm();
    const std::string path = file("broken.nut");
    std::ofstream(path) << "return (;";
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, path.c_str(), SQTrue)));
    EXPECT_EQ(sq_gettop(v), top);
}

} // namespace std_io_test
