#include "ScriptHarness.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/Vm.h"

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

// A function of four registers, one literal and one nested function whose first instruction is
// `first` (then RETURN), written and read back: true when the reader takes it.
bool readsBack(HSQUIRRELVM v, const Instruction& first) {
    auto makeProto = [v](std::vector<Instruction> code) {
        auto* p = v->shared().make<FunctionProto>();
        Value pv = Value::object(p);
        p->sourceName = v->newString("v.nut");
        p->name = v->newString("f");
        p->parameters.push_back(v->newString("this"));
        p->stackSize = 4;
        p->code.assign(code.begin(), code.end());
        return pv;
    };
    Instruction ret;
    ret.op = Op::RETURN;
    ret.arg0 = kNoTarget;
    Value root = makeProto({first, ret});
    root.as<FunctionProto>()->literals.push_back(v->newString("k"));
    root.as<FunctionProto>()->functions.push_back(makeProto({ret}));
    sq_pushinteger(v, 0); // the stack below the closure stays as it was either way
    v->push(Value::object(v->shared().make<ClosureObject>(root.as<FunctionProto>())));
    Buffer b;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, writeBuffer, &b)));
    sq_pop(v, 1);
    const bool read = SQ_SUCCEEDED(sq_readclosure(v, readBuffer, &b));
    EXPECT_EQ(sq_gettop(v), read ? 2 : 1);
    sq_settop(v, 0);
    return read;
}

// Hand-made instructions at the edges of what each operand may hold: four registers, one literal,
// one nested function, no outer values and two instructions.
TEST(StreamIoTest, EveryOperandIsCheckedAgainstTheFunction) {
    struct Case {
        const char* name;
        int op;
        int a0;
        int32_t a1;
        int a2;
        int a3;
        bool accepted;
    };
    const int kNo = kNoTarget;
    const Case cases[] = {
        {"move", int(Op::MOVE), 0, 3, 0, 0, true},
        {"move from past the registers", int(Op::MOVE), 0, 4, 0, 0, false},
        {"move to past the registers", int(Op::MOVE), 4, 0, 0, 0, false},
        {"nulls to the last register", int(Op::LOADNULLS), 1, 3, 0, 0, true},
        {"nulls past the registers", int(Op::LOADNULLS), 1, 4, 0, 0, false},
        {"set without target", int(Op::SET), kNo, 0, 1, 2, true},
        {"set past the registers", int(Op::SET), 0, 0, 1, 4, false},
        {"call of three arguments", int(Op::CALL), kNo, 0, 1, 3, true},
        {"call past the registers", int(Op::CALL), kNo, 0, 1, 4, false},
        {"call without this", int(Op::TAILCALL), kNo, 0, 1, 0, false},
        {"class without base or attributes", int(Op::CLASS), 0, -1, kNo, 0, true},
        {"class base past the registers", int(Op::CLASS), 0, 4, kNo, 0, false},
        {"class attributes past the registers", int(Op::CLASS), 0, -1, 4, 0, false},
        {"return of nothing ignores its source", int(Op::RETURN), kNo, 200, 0, 0, true},
        {"return of a value past the registers", int(Op::RETURN), 1, 200, 0, 0, false},
        {"identifier lookup", int(Op::GETK), 0, kIdentifierLookup, 1, 0, true},
        {"lookup of a literal past the table", int(Op::PREPCALLK), 0, kIdentifierLookup | 1, 1, 2, false},
        {"load with the lookup bit", int(Op::LOAD), 0, kIdentifierLookup, 0, 0, false},
        {"jump to the next instruction", int(Op::JMP), 0, 0, 0, 0, true},
        {"jump to itself", int(Op::JMP), 0, -1, 0, 0, true},
        {"jump past the end", int(Op::JMP), 0, 1, 0, 0, false},
        {"jump before the start", int(Op::JZ), 0, -2, 0, 0, false},
        {"foreach registers", int(Op::FOREACH), 0, 0, 1, 0, true},
        {"foreach iterator past the registers", int(Op::FOREACH), 0, 0, 2, 0, false},
        {"member with attributes", int(Op::NEWSLOTA), 2, 0, 1, 2, true},
        {"attributes below register 0", int(Op::NEWSLOTA), 2, 1, 0, 2, false},
        {"decrement", int(Op::INC), 0, 5, 1, 1, true},
        {"increment of an unknown kind", int(Op::INC), 0, 5, 1, 2, false},
        {"compare-and-jump when true", int(Op::JCMP), kJcmpNe | kJcmpWhenTrue, 0, 1, 2, true},
        {"compare of an unknown kind", int(Op::JCMP), kJcmpNe + 1, 0, 1, 2, false},
        {"compare with a literal", int(Op::JCMPK), kJcmpLt, 0, 1, 0, true},
        {"compare with a literal past the table", int(Op::JCMPK), kJcmpLt, 0, 1, 1, false},
        {"step down", int(Op::STEPJCMPK), kStepDown | kJcmpGe, 0, 1, 0, true},
        {"step with the when-true bit", int(Op::STEPJCMPK), kJcmpWhenTrue, 0, 1, 0, false},
        {"float constant addition", int(Op::ARITHK), 0, 0, 1, int(Op::ADD) | kArithKFloat, true},
        {"float constant shift", int(Op::ARITHK), 0, 0, 1, int(Op::SHL) | kArithKFloat, false},
        {"integer constant shift", int(Op::ARITHK), 0, 0, 1, int(Op::USHR), true},
        {"constant comparison", int(Op::ARITHK), 0, 0, 1, int(Op::EQ), false},
        {"nested function", int(Op::CLOSURE), 0, 0, 0, 0, true},
        {"nested function past the table", int(Op::CLOSURE), 0, 1, 0, 0, false},
        {"outer value of a function without any", int(Op::GETOUTER), 0, 0, 0, 0, false},
        {"traps dropped", int(Op::POPTRAP), 0, 1, 0, 0, true},
        {"negative traps dropped", int(Op::POPTRAP), 0, -1, 0, 0, false},
        {"opcode past the table", int(Op::STEPJCMPK) + 1, 0, 0, 0, 0, false},
    };
    ScriptHarness h;
    for (const Case& c : cases) {
        Instruction i;
        i.op = static_cast<Op>(c.op);
        i.arg0 = static_cast<uint8_t>(c.a0);
        i.arg1 = c.a1;
        i.arg2 = static_cast<uint8_t>(c.a2);
        i.arg3 = static_cast<uint8_t>(c.a3);
        EXPECT_EQ(readsBack(h.vm(), i), c.accepted) << c.name;
    }
}

} // namespace
} // namespace stream_io_test
} // namespace halvo::script::test
