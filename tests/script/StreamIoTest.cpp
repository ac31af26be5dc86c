#include "ScriptHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace halvo::script::test {
namespace stream_io_test {
namespace {

struct Buffer {
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    size_t failAfter = SIZE_MAX; // writes beyond this many bytes fail
};

SQInteger writeBuffer(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* b = static_cast<Buffer*>(up);
    if (b->bytes.size() + static_cast<size_t>(n) > b->failAfter)
        return 0;
    auto* p = static_cast<unsigned char*>(data);
    b->bytes.insert(b->bytes.end(), p, p + n);
    return n;
}

SQInteger readBuffer(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* b = static_cast<Buffer*>(up);
    const size_t avail = b->bytes.size() - b->pos;
    const size_t take = std::min(avail, static_cast<size_t>(n));
    if (take != 0)
        std::memcpy(data, b->bytes.data() + b->pos, take);
    b->pos += take;
    return static_cast<SQInteger>(take);
}

Buffer compileToStream(ScriptHarness& h, const std::string& source) {
    HSQUIRRELVM v = h.vm();
    Buffer b;
    EXPECT_TRUE(SQ_SUCCEEDED(
        sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "s.nut", SQTrue)));
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, writeBuffer, &b)));
    sq_pop(v, 1);
    return b;
}

TEST(StreamIoTest, RoundTripRunsTheSameProgram) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    Buffer b = compileToStream(h, "function f(a, b = 2, ...) { return a + b + vargc; }\n"
                                  "function g() { yield 1; }\n"
                                  "print(f(1) + \" \" + 1.5 + \" \" + (resume g()));");
    ASSERT_GE(b.bytes.size(), 2u);
    EXPECT_EQ(b.bytes[0], 0xFA);
    EXPECT_EQ(b.bytes[1], 0xFA);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBuffer, &b)));
    EXPECT_EQ(b.pos, b.bytes.size());
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST(StreamIoTest, ReadErrorsLeaveTheStackUnchanged) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    struct Case {
        std::vector<unsigned char> bytes;
        const char* error;
    };
    const Case cases[] = {
        {{0xFA}, "io error"},
        {{0xFA, 0xFB}, "invalid stream"},
        {{0xFA, 0xFA}, "io error, read function failure, the origin stream could be corrupted/trucated"},
        {{0xFA, 0xFA, 0x20, 0x00, 0x00, 0x0A}, "cannot serialize a table"},
        {{0xFA, 0xFA, 0x20, 0x00, 0x00, 0x08}, "invalid stream"},
    };
    for (const Case& c : cases) {
        Buffer b{c.bytes};
        EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, readBuffer, &b)));
        EXPECT_EQ(lastError(v), c.error);
        EXPECT_EQ(sq_gettop(v), 0);
    }
}

TEST(StreamIoTest, TruncatedStreamsFailAtEveryLength) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const Buffer whole =
        compileToStream(h, "var t = { a = 1 }; function f(x) : (t) { return x; } print(f(\"s\"));");
    for (size_t n = 0; n < whole.bytes.size(); ++n) {
        Buffer b{std::vector<unsigned char>(whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(n))};
        EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, readBuffer, &b))) << n;
        EXPECT_EQ(sq_gettop(v), 0);
    }
}

TEST(StreamIoTest, WriteFailureIsReported) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const std::string source = "print(1);";
    ASSERT_TRUE(
        SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "s", SQTrue)));
    Buffer tagFails;
    tagFails.failAfter = 0;
    EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeBuffer, &tagFails)));
    EXPECT_EQ(lastError(v), "io error");
    Buffer laterFails;
    laterFails.failAfter = 10;
    EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeBuffer, &laterFails)));
    EXPECT_EQ(lastError(v), "io error (write function failure)");
    sq_pop(v, 1);
}

} // namespace
} // namespace stream_io_test
} // namespace halvo::script::test
