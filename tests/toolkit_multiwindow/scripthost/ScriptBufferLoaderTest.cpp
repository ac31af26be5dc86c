#include "ScriptHostProbe.h"

#include "toolkit_multiwindow/scripthost/ScriptBufferLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace Toolkit::test {
namespace script_buffer_loader_test {
namespace {

using namespace std::string_literals;

constexpr const char* kShortRead =
    "io error, read function failure, the origin stream could be corrupted/trucated";

SQInteger appendBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    static_cast<std::string*>(up)->append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
}

std::string compiledStream(const std::string& text) {
    ScriptHostProbe probe;
    std::string out;
    EXPECT_TRUE(SQ_SUCCEEDED(
        sq_compilebuffer(probe.vm(), text.data(), static_cast<SQInteger>(text.size()), "stream", SQTrue)));
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(probe.vm(), appendBytes, &out)));
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    int result;
    std::string printed; // when it loaded: what calling it printed
    std::string error;   // when it did not: the engine's last error
    bool nullBytes = false;
    int32_t size = -2; // -2: the buffer's length
};

TEST(ScriptBufferLoaderTest, EdgeCases) {
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"one byte", ";", 0, "", ""},
        {"plain text", "print(\"a\")", 0, "a", ""},
        {"byte-order mark", bom + "print(\"b\")", 0, "b", ""},
        {"third mark byte unexamined", "\xEF\xBB\x41print(\"c\")", 0, "c", ""},
        {"zero byte ends the text", "print(\"d\")\0print(\"e\")"s, 0, "d", ""},
        {"U+00E9 is one byte", bom + "print(\"\xC3\xA9\")", 0, "\xE9", ""},
        {"plain bytes above 127", "print(\"\xE9\")", 0, "\xE9", ""},
        {"U+20AC", bom + "print(\"\xE2\x82\xAC\")", -1, "", "Invalid character"},
        {"cut sequence", bom + "print(\"\xC3", -1, "", "Invalid character"},
        {"continuation as lead", bom + "print(\"\x80\")", -1, "", "Invalid character"},
        {"overlong zero", bom + "print(\"\xC0\x80\")", -1, "", "Invalid character"},
        {"mark alone", "\xEF\xBB", -1, "", "Unrecognized encoding"},
        {"null bytes", "", -1, "", "invalid buffer passed", true},
        {"negative size", "print(1)", -1, "", "invalid buffer passed", false, -1},
        {"compiled stream", compiledStream("print(\"s\")"), 0, "s", ""},
        {"tag only", "\xFA\xFA", -1, "", kShortRead},
        {"wrong tag is compiled as text", "\xFA\xFB", -1, "", ""},
        {"text that does not compile", "var = 1", -1, "", ""},
        {"empty text", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        ScriptHostProbe probe;
        HSQUIRRELVM v = probe.vm();
        const int32_t size = c.size == -2 ? static_cast<int32_t>(c.bytes.size()) : c.size;
        const SQInteger result =
            ScriptBufferLoader::loadScriptBuffer(v, c.nullBytes ? nullptr : c.bytes.data(), size, true);
        ASSERT_EQ(result, c.result) << c.name << ": " << probe.lastError();
        if (result == 0) {
            EXPECT_EQ(sq_gettop(v), 1) << c.name;
            ASSERT_TRUE(probe.callTop()) << c.name << ": " << probe.lastError();
            EXPECT_EQ(probe.printed(), c.printed) << c.name;
        } else {
            EXPECT_EQ(sq_gettop(v), 0) << c.name;
            if (!c.error.empty())
                EXPECT_EQ(probe.lastError(), c.error) << c.name;
            else
                EXPECT_FALSE(probe.compileErrorText().empty()) << c.name;
        }
    }
}

TEST(ScriptBufferLoaderTest, CompileErrorsReachTheHandlerUnderTheNameBuffer) {
    ScriptHostProbe probe;
    sq_setcompilererrorhandler(probe.vm(), [](HSQUIRRELVM v, const SQChar*, const SQChar* name, SQInteger,
                                              SQInteger) { sq_setforeignptr(v, const_cast<SQChar*>(name)); });
    const std::string text = "var = ";
    EXPECT_EQ(ScriptBufferLoader::loadScriptBuffer(probe.vm(), text.data(), static_cast<int32_t>(text.size()),
                                                   true),
              -1);
    EXPECT_STREQ(static_cast<const char*>(sq_getforeignptr(probe.vm())), "buffer");
    sq_setforeignptr(probe.vm(), static_cast<halvo::script::test::ScriptHarness*>(&probe));
}

TEST(ScriptBufferLoaderTest, FeedsFollowTheirContracts) {
    const unsigned char bytes[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
    ScriptBufferLoader::Cursor utf8{bytes, 6};
    EXPECT_EQ(ScriptBufferLoader::readUtf8Char(&utf8), 'a');
    EXPECT_EQ(ScriptBufferLoader::readUtf8Char(&utf8), 0xE9);
    EXPECT_EQ(ScriptBufferLoader::readUtf8Char(&utf8), 0x20AC);
    EXPECT_EQ(ScriptBufferLoader::readUtf8Char(&utf8), 0);

    ScriptBufferLoader::Cursor plain{bytes, 2};
    EXPECT_EQ(ScriptBufferLoader::readByte(&plain), 'a');
    EXPECT_EQ(ScriptBufferLoader::readByte(&plain), 0xC3);
    EXPECT_EQ(ScriptBufferLoader::readByte(&plain), 0);

    ScriptBufferLoader::Cursor stream{bytes, 6};
    unsigned char out[8] = {};
    EXPECT_EQ(ScriptBufferLoader::readBytes(&stream, out, 4), 4);
    EXPECT_EQ(ScriptBufferLoader::readBytes(&stream, out, 4), 2);
    EXPECT_EQ(ScriptBufferLoader::readBytes(&stream, out, 4), -1);
}

} // namespace
} // namespace script_buffer_loader_test
} // namespace Toolkit::test
