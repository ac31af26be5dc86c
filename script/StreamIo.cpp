#include "script/StreamIo.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/SizeLimitError.h"
#include "script/StringObject.h"
#include "script/UserDataObject.h"
#include "script/Vm.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace halvo::script {

namespace {

constexpr uint16_t kStreamTag = 0xFAFA;
constexpr int32_t kMaxCount = 1 << 20; // per table of a function record: bounds what a false count allocates
constexpr int32_t kMaxNesting = 200;   // nested function records
constexpr uint32_t kReadChunk = 1u << 20; // hostile lengths cannot force one huge allocation

struct StreamFailure {
    std::string message;
};

class Writer {
  public:
    Writer(SQWRITEFUNC write, SQUserPointer up) : write_(write), up_(up) {}

    void bytes(const void* data, size_t n) {
        if (n == 0)
            return;
        if (write_(up_, const_cast<void*>(data), static_cast<SQInteger>(n)) != static_cast<SQInteger>(n))
            throw StreamFailure{"io error (write function failure)"};
    }
    void u32(uint32_t x) { bytes(&x, 4); }
    void i32(int32_t x) { bytes(&x, 4); }

    void object(const Value& o) {
        const uint32_t type = static_cast<uint32_t>(o.type());
        switch (o.type()) {
        case OT_NULL:
            u32(type);
            return;
        case OT_INTEGER:
            u32(type);
            i32(o.asInteger());
            return;
        case OT_FLOAT: {
            u32(type);
            const float f = o.asFloat();
            bytes(&f, 4);
            return;
        }
        case OT_STRING: {
            StringObject* s = o.as<StringObject>();
            u32(type);
            u32(s->size());
            bytes(s->data(), s->size());
            return;
        }
        case OT_USERDATA: {
            UserDataObject* ud = o.as<UserDataObject>();
            u32(type);
            u32(ud->size());
            bytes(ud->payload(), ud->size());
            return;
        }
        default:
            throw StreamFailure{std::string("cannot serialize a ") + Vm::typeName(o.type())};
        }
    }

    void function(FunctionProto* p) {
        object(p->sourceName);
        object(p->name);
        i32(static_cast<int32_t>(p->literals.size()));
        i32(static_cast<int32_t>(p->parameters.size()));
        i32(static_cast<int32_t>(p->outers.size()));
        i32(static_cast<int32_t>(p->locals.size()));
        i32(static_cast<int32_t>(p->lines.size()));
        i32(static_cast<int32_t>(p->defaultParams.size()));
        i32(static_cast<int32_t>(p->code.size()));
        i32(static_cast<int32_t>(p->functions.size()));
        for (const Value& l : p->literals)
            object(l);
        for (const Value& prm : p->parameters)
            object(prm);
        for (const FunctionProto::OuterInfo& o : p->outers) {
            u32(static_cast<uint32_t>(o.kind));
            object(o.source);
            object(o.name);
        }
        for (const FunctionProto::LocalInfo& l : p->locals) {
            object(l.name);
            u32(l.pos);
            u32(l.start);
            u32(l.end);
        }
        bytes(p->lines.data(), p->lines.size() * sizeof(FunctionProto::LineInfo));
        bytes(p->defaultParams.data(), p->defaultParams.size() * 4);
        bytes(p->code.data(), p->code.size() * sizeof(Instruction));
        for (const Value& f : p->functions)
            function(f.as<FunctionProto>());
        i32(p->stackSize);
        u32((p->varParams ? 1u : 0u) | (p->generator ? 2u : 0u));
    }

  private:
    SQWRITEFUNC write_;
    SQUserPointer up_;
};

// A type word of a known kind that the stream cannot carry is named as the library names it; a word
// that names no kind at all is plain garbage.
std::string unreadableType(uint32_t word) {
    static constexpr SQObjectType kKnown[] = {OT_BOOL,          OT_TABLE,     OT_ARRAY,       OT_CLOSURE,
                                              OT_NATIVECLOSURE, OT_GENERATOR, OT_USERPOINTER, OT_THREAD,
                                              OT_FUNCPROTO,     OT_CLASS,     OT_INSTANCE,    OT_WEAKREF};
    for (SQObjectType t : kKnown)
        if (word == static_cast<uint32_t>(t))
            return std::string("cannot serialize a ") + Vm::typeName(t);
    return "invalid stream";
}

static_assert(sizeof(FunctionProto::LineInfo) == 8, "line infos are stored as one block of 8-byte entries");

class Reader {
  public:
    Reader(HSQUIRRELVM v, SQREADFUNC read, SQUserPointer up) : v_(v), read_(read), up_(up) {}

    void bytes(void* data, size_t n) {
        if (n == 0)
            return;
        if (read_(up_, data, static_cast<SQInteger>(n)) != static_cast<SQInteger>(n))
            throw StreamFailure{
                "io error, read function failure, the origin stream could be corrupted/trucated"};
    }
    uint32_t u32() {
        uint32_t x = 0;
        bytes(&x, 4);
        return x;
    }
    int32_t i32() {
        int32_t x = 0;
        bytes(&x, 4);
        return x;
    }
    int32_t count() {
        const int32_t n = i32();
        if (n < 0 || n > kMaxCount)
            throw StreamFailure{"invalid stream"};
        return n;
    }
    // Reads `n` bytes in bounded chunks into the scratch buffer.
    std::vector<char>& payload(uint32_t n) {
        auto& scratch = v_->shared().scratch;
        scratch.clear();
        uint32_t done = 0;
        while (done < n) {
            const uint32_t part = std::min(kReadChunk, n - done);
            scratch.resize(static_cast<size_t>(done) + part);
            bytes(scratch.data() + done, part);
            done += part;
        }
        return scratch;
    }

    Value object() {
        const uint32_t type = u32();
        switch (type) {
        case OT_NULL:
            return Value();
        case OT_INTEGER:
            return Value::integer(i32());
        case OT_FLOAT: {
            float f = 0;
            bytes(&f, 4);
            return Value::floating(f);
        }
        case OT_STRING: {
            const uint32_t n = u32();
            if (n > 0x7fffffffu)
                throw StreamFailure{"invalid stream"};
            auto& data = payload(n);
            return v_->newString(std::string_view(data.data(), n));
        }
        case OT_USERDATA: {
            const uint32_t n = u32();
            if (n > 0x7fffffffu)
                throw StreamFailure{"invalid stream"};
            auto& data = payload(n);
            UserDataObject* ud = UserDataObject::create(v_->shared(), n);
            Value uv = Value::object(ud);
            if (n != 0)
                std::memcpy(ud->payload(), data.data(), n);
            return uv;
        }
        default:
            throw StreamFailure{unreadableType(type)};
        }
    }

    Value function(int32_t depth) {
        if (depth > kMaxNesting)
            throw StreamFailure{"invalid stream"};
        Value source = object();
        Value name = object();
        int32_t counts[8];
        for (int32_t& c : counts)
            c = count();
        auto* p = v_->shared().make<FunctionProto>();
        Value pv = Value::object(p);
        p->sourceName = source;
        p->name = name;
        for (int32_t k = 0; k < counts[0]; ++k)
            p->literals.push_back(object());
        for (int32_t k = 0; k < counts[1]; ++k)
            p->parameters.push_back(object());
        for (int32_t k = 0; k < counts[2]; ++k) {
            const uint32_t kind = u32();
            if (kind > 2)
                throw StreamFailure{"invalid stream"};
            Value src = object();
            Value oname = object();
            p->outers.push_back(
                FunctionProto::OuterInfo{static_cast<FunctionProto::OuterKind>(kind), src, oname});
        }
        for (int32_t k = 0; k < counts[3]; ++k) {
            Value lname = object();
            const uint32_t pos = u32();
            const uint32_t start = u32();
            const uint32_t end = u32();
            p->locals.push_back(FunctionProto::LocalInfo{lname, pos, start, end});
        }
        p->lines.resize(static_cast<size_t>(counts[4]));
        bytes(p->lines.data(), p->lines.size() * sizeof(FunctionProto::LineInfo));
        p->defaultParams.resize(static_cast<size_t>(counts[5]));
        bytes(p->defaultParams.data(), p->defaultParams.size() * 4);
        p->code.resize(static_cast<size_t>(counts[6]));
        bytes(p->code.data(), p->code.size() * sizeof(Instruction));
        for (int32_t k = 0; k < counts[7]; ++k)
            p->functions.push_back(function(depth + 1));
        p->stackSize = i32();
        const uint32_t flags = u32();
        p->varParams = (flags & 1u) != 0;
        p->generator = (flags & 2u) != 0;
        verify(p);
        return pv;
    }

  private:
    // A record whose instructions could reach outside its registers, literals, nested functions
    // or code is refused before it can run.
    static void verify(FunctionProto* p) {
        const int32_t regs = p->stackSize;
        const int32_t lits = static_cast<int32_t>(p->literals.size());
        const int32_t fns = static_cast<int32_t>(p->functions.size());
        const int32_t size = static_cast<int32_t>(p->code.size());
        const int32_t outers = static_cast<int32_t>(p->outers.size());
        auto fail = [] { throw StreamFailure{"invalid stream"}; };
        // Names are read back as strings by error reports and the debug interface.
        auto isString = [](const Value& x) { return x.is(OT_STRING); };
        if (!isString(p->sourceName) || !(isString(p->name) || p->name.is(OT_NULL)))
            fail();
        for (const Value& prm : p->parameters)
            if (!isString(prm))
                fail();
        for (const auto& o : p->outers)
            if (!isString(o.name))
                fail();
        for (const auto& l : p->locals)
            if (!isString(l.name))
                fail();
        if (regs < static_cast<int32_t>(p->parameters.size()) || regs > 255 || size == 0)
            fail();
        if (p->defaultParams.size() > p->parameters.size())
            fail();
        auto reg = [&](int32_t r) {
            if (r < 0 || r >= regs)
                fail();
        };
        auto jump = [&](int32_t pc, int32_t off) {
            const int64_t target = int64_t(pc) + 1 + off;
            if (target < 0 || target >= size)
                fail();
        };
        for (const Value& f : p->functions) {
            FunctionProto* child = f.as<FunctionProto>();
            for (const auto& o : child->outers) {
                if (o.kind == FunctionProto::OuterKind::Symbol) {
                    if (!o.source.is(OT_STRING))
                        fail();
                    continue;
                }
                if (!o.source.isInteger())
                    fail();
                if (o.kind == FunctionProto::OuterKind::Local)
                    reg(o.source.asInteger());
                else if (o.source.asInteger() < 0 || o.source.asInteger() >= outers)
                    fail();
            }
            for (int32_t d : child->defaultParams)
                reg(d);
        }
        const Op last = p->code.back().op;
        if (last != Op::RETURN && last != Op::JMP && last != Op::THROW)
            fail();
        // Every argument is checked by its kind in the opcode table.
        auto check = [&](char kind, int32_t a, const Instruction& i, int32_t pc) {
            switch (kind) {
            case '-':
            case 'I':
            case 'f':
                return;
            case 'R':
                return reg(a);
            case 'T':
                return a == kNoTarget ? void() : reg(a);
            case 'B':
                return a == -1 ? void() : reg(a);
            case 'V':
                return i.arg0 == kNoTarget ? void() : reg(a);
            case 'E':
                reg(a);
                return reg(a + 2);
            case 'N':
                return a < 0 || i.arg0 + a > regs ? fail() : void();
            case 'C':
                return a < 1 || i.arg2 + a > regs ? fail() : void();
            case 'K':
                return a < 0 || a >= lits ? fail() : void();
            case 'L':
                return (a & ~kIdentifierLookup) < 0 || (a & ~kIdentifierLookup) >= lits ? fail() : void();
            case 'J':
                return jump(pc, a);
            case 'F':
                return a < 0 || a >= fns ? fail() : void();
            case 'O':
                return a < 0 || a >= outers ? fail() : void();
            case 'P':
                return a < 0 ? fail() : void();
            case 'A':
                return (a & 2) != 0 ? reg(i.arg2 - 1) : void();
            case 'S':
                return a > 1 ? fail() : void();
            case 'c':
                return (a & ~kJcmpWhenTrue) > kJcmpNe ? fail() : void();
            case 's':
                return (a & ~kStepDown) > kJcmpNe ? fail() : void();
            case 'a': {
                const int32_t op = a & ~kArithKFloat;
                const int32_t last = (a & kArithKFloat) != 0 ? int32_t(Op::MOD) : int32_t(Op::USHR);
                return op < int32_t(Op::ADD) || op > last ? fail() : void();
            }
            default:
                return fail();
            }
        };
        for (int32_t pc = 0; pc < size; ++pc) {
            const Instruction& i = p->code[static_cast<size_t>(pc)];
            if (static_cast<size_t>(i.op) >= std::size(kOpcodes))
                fail();
            const char* kinds = kOpcodes[static_cast<size_t>(i.op)].kinds;
            const int32_t args[4] = {i.arg0, i.arg1, i.arg2, i.arg3};
            for (int a = 0; a < 4; ++a)
                check(kinds[a], args[a], i, pc);
        }
    }

    HSQUIRRELVM v_;
    SQREADFUNC read_;
    SQUserPointer up_;
};

} // namespace

SQRESULT StreamIo::writeClosure(HSQUIRRELVM v, SQWRITEFUNC write, SQUserPointer up) {
    if (sq_gettop(v) < 1 || !v->at(-1).is(OT_CLOSURE)) {
        v->lastError = v->newString("the object is not a closure");
        return SQ_ERROR;
    }
    Value closure = v->at(-1);
    try {
        Writer w(write, up);
        const uint16_t tag = kStreamTag;
        if (write(up, const_cast<uint16_t*>(&tag), 2) != 2)
            throw StreamFailure{"io error"};
        w.function(closure.as<ClosureObject>()->proto());
        return SQ_OK;
    } catch (const StreamFailure& f) {
        v->setLastError(f.message.c_str());
        return SQ_ERROR;
    }
}

SQRESULT StreamIo::readClosure(HSQUIRRELVM v, SQREADFUNC read, SQUserPointer up) {
    try {
        uint16_t tag = 0;
        if (read(up, &tag, 2) != 2)
            throw StreamFailure{"io error"};
        if (tag != kStreamTag)
            throw StreamFailure{"invalid stream"};
        Reader r(v, read, up);
        Value proto = r.function(0);
        // A closure made from a stream has no enclosing function to take outer values from.
        if (!proto.as<FunctionProto>()->outers.empty())
            throw StreamFailure{"invalid stream"};
        v->push(Value::object(v->shared().make<ClosureObject>(proto.as<FunctionProto>())));
        return SQ_OK;
    } catch (const StreamFailure& f) {
        v->setLastError(f.message.c_str());
        return SQ_ERROR;
    } catch (const SizeLimitError& e) {
        v->setLastError(e.what());
        return SQ_ERROR;
    } catch (const std::bad_alloc&) {
        v->setLastError("out of memory");
        return SQ_ERROR;
    }
}

} // namespace halvo::script
