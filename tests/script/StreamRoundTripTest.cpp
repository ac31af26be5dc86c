// Compiled streams against the engine: every corpus script runs the same after compile, write and
// read; compiling is deterministic; hostile streams (cut anywhere, any bit flipped) fail with one of
// the reader's listed errors, free what they built and leave the stack as it was.

#include "ScriptHarness.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/SharedState.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvo::script::test {
namespace stream_round_trip_test {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

struct Reading {
    const Bytes* bytes;
    size_t pos = 0;
};

SQInteger appendBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* out = static_cast<Bytes*>(up);
    auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + n);
    return n;
}

SQInteger readBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* r = static_cast<Reading*>(up);
    const size_t take = std::min(r->bytes->size() - r->pos, static_cast<size_t>(n));
    if (take != 0)
        std::memcpy(data, r->bytes->data() + r->pos, take);
    r->pos += take;
    return static_cast<SQInteger>(take);
}

// Writes the closure on top of the stack.
Bytes writeTop(HSQUIRRELVM v) {
    Bytes out;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, appendBytes, &out))) << lastError(v);
    return out;
}

bool compile(HSQUIRRELVM v, const std::string& text, const char* name) {
    return SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), name, SQFalse));
}

Bytes compileToStream(HSQUIRRELVM v, const std::string& text, const char* name = "s.nut") {
    EXPECT_TRUE(compile(v, text, name)) << text;
    Bytes out = writeTop(v);
    sq_pop(v, 1);
    return out;
}

struct Output {
    std::string printed;
};
Output* activeOutput = nullptr;

void capturePrint(HSQUIRRELVM, const SQChar* format, ...) {
    if (activeOutput == nullptr)
        return;
    va_list args;
    va_start(args, format);
    appendPrinted(activeOutput->printed, format, args);
    va_end(args);
}

// Runs a script in a fresh engine, from source or through a written and re-read stream, and returns
// what it printed followed by its runtime error. `stream` receives the bytes written.
std::string runScript(const std::string& source, const std::string& name, bool throughStream, Bytes* stream) {
    Output output;
    activeOutput = &output;
    HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
    sq_setprintfunc(v, capturePrint);
    // The library topics need the standard libraries, registered as the corpus runner does.
    registerStdLibs(v);
    std::string result;
    if (!compile(v, source, name.c_str())) {
        result = "compile error: " + lastError(v);
    } else {
        if (throughStream) {
            *stream = writeTop(v);
            sq_pop(v, 1);
            Reading r{stream};
            if (SQ_FAILED(sq_readclosure(v, readBytes, &r))) {
                result = "read error: " + lastError(v);
                sq_close(v);
                activeOutput = nullptr;
                return result;
            }
            EXPECT_EQ(r.pos, stream->size()) << "the stream is consumed exactly";
            // Field by field: the function read back writes the same bytes again.
            EXPECT_EQ(writeTop(v), *stream) << name;
        }
        sq_pushroottable(v);
        const bool failed = SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue));
        result = output.printed;
        if (failed) {
            sq_getlasterror(v);
            sq_tostring(v, -1);
            const SQChar* message = nullptr;
            sq_getstring(v, -1, &message);
            result += "\nerror: " + std::string(message != nullptr ? message : "");
        }
    }
    sq_close(v);
    activeOutput = nullptr;
    return result;
}

std::vector<fs::path> corpusScripts() {
    std::vector<fs::path> scripts;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(HALVO_SCRIPT_CORPUS_DIR, error))
        if (entry.is_regular_file() && entry.path().extension() == ".nut")
            scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

TEST(StreamRoundTripTest, EveryCorpusScriptRunsTheSameFromItsStream) {
    const std::vector<fs::path> scripts = corpusScripts();
    ASSERT_GE(scripts.size(), 150u);
    int compiled = 0;
    for (const fs::path& script : scripts) {
        WorkingFolder folder(script.parent_path());
        const std::string source = readFile(script);
        const std::string name = fs::relative(script, HALVO_SCRIPT_CORPUS_DIR).generic_string();
        Bytes unused;
        const std::string fromSource = runScript(source, name, false, &unused);
        if (fromSource.rfind("compile error: ", 0) == 0)
            continue; // the compile-error topic has no stream
        ++compiled;
        Bytes first;
        const std::string fromStream = runScript(source, name, true, &first);
        EXPECT_EQ(fromSource, fromStream) << name;
        Bytes second;
        runScript(source, name, true, &second);
        EXPECT_EQ(first, second) << name << ": the same text and name must compile to the same bytes";
    }
    EXPECT_GE(compiled, 100);
}

const std::set<std::string>& listedErrors() {
    static const std::set<std::string> errors = {
        "io error",
        "invalid stream",
        "io error, read function failure, the origin stream could be corrupted/trucated",
        "cannot serialize a bool",
        "cannot serialize a table",
        "cannot serialize a array",
        "cannot serialize a function",
        "cannot serialize a generator",
        "cannot serialize a userpointer",
        "cannot serialize a thread",
        "cannot serialize a class",
        "cannot serialize a instance",
        "cannot serialize a weakref"};
    return errors;
}

const char* const kSample =
    "var t = { a = 1, b = [1.5, \"x\"] };\n"
    "function f(x, y = 2, ...) : (t) { var s = 0; foreach (k, v in t) s += y; return x + s; }\n"
    "function g() { for (var i = 0; i < 3; i += 1) yield i; }\n"
    "class C { v = 3; function m(a) { try { throw a; } catch (e) { return e * v; } } }\n"
    "print(f(1) + \" \" + C().m(2) + \" \" + (resume g()));\n";

TEST(StreamRoundTripTest, StreamsCutAtEveryByteFailWithTheShortReadError) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const Bytes whole = compileToStream(v, kSample);
    sq_pushinteger(v, 7); // the reader must leave what lies below alone
    const size_t before = v->shared().liveBytes();
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Reading r{&cut};
        ASSERT_TRUE(SQ_FAILED(sq_readclosure(v, readBytes, &r))) << n;
        const std::string error = lastError(v);
        EXPECT_EQ(error,
                  n < 2 ? "io error"
                        : "io error, read function failure, the origin stream could be corrupted/trucated")
            << n;
        EXPECT_EQ(sq_gettop(v), 1);
        sq_reseterror(v);
        EXPECT_EQ(v->shared().liveBytes(), before)
            << "what a failed read built is freed (cut at " << n << ")";
    }
}

TEST(StreamRoundTripTest, FlippedBitsFailWithAListedErrorOrReadAVerifiedFunction) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const Bytes whole = compileToStream(v, kSample);
    sq_pushinteger(v, 7);
    const size_t before = v->shared().liveBytes();
    int accepted = 0;
    for (size_t byte = 0; byte < whole.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = whole;
            flipped[byte] = static_cast<unsigned char>(flipped[byte] ^ (1u << bit));
            Reading r{&flipped};
            if (SQ_SUCCEEDED(sq_readclosure(v, readBytes, &r))) {
                ++accepted; // e.g. a changed literal or line number: still a well-formed function
                sq_pop(v, 1);
            } else {
                const std::string error = lastError(v);
                EXPECT_TRUE(listedErrors().count(error) == 1) << byte << "." << bit << ": " << error;
            }
            ASSERT_EQ(sq_gettop(v), 1) << byte << "." << bit;
            sq_reseterror(v);
            sq_collectgarbage(v);
            EXPECT_EQ(v->shared().liveBytes(), before) << byte << "." << bit;
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(StreamRoundTripTest, EdgeCases) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    struct Case {
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {{0xFA, 0xFA}, "io error, read function failure, the origin stream could be corrupted/trucated"},
        {{0xFA, 0xFB}, "invalid stream"},
        {{0xFB, 0xFA, 0x10, 0x00, 0x00, 0x08}, "invalid stream"},
        // A type word that names no type at all.
        {{0xFA, 0xFA, 0x33, 0x00, 0x00, 0x00}, "invalid stream"},
        // A table where the source name belongs.
        {{0xFA, 0xFA, 0x20, 0x00, 0x00, 0x0A}, "cannot serialize a table"},
        // A string length far beyond the stream: a short read, not an allocation of that size.
        {{0xFA, 0xFA, 0x10, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0x7F, 0x41},
         "io error, read function failure, "
         "the origin stream could be "
         "corrupted/trucated"},
    };
    for (const Case& c : cases) {
        Reading r{&c.bytes};
        EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, readBytes, &r)));
        EXPECT_EQ(lastError(v), c.error);
        EXPECT_EQ(sq_gettop(v), 0);
    }
}

TEST(StreamRoundTripTest, ZeroByteEmbedIsATypeWordAndAZeroSize) {
    const fs::path folder = fs::temp_directory_path() / ("halvo-stream-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "empty.bin", std::ios::binary).close();
    {
        WorkingFolder work(folder);
        ScriptHarness h;
        HSQUIRRELVM v = h.vm();
        const Bytes stream = compileToStream(v, "return embed \"empty.bin\";");
        const Bytes record = {0x80, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00};
        const auto at = std::search(stream.begin(), stream.end(), record.begin(), record.end());
        ASSERT_NE(at, stream.end());
        Reading r{&stream};
        ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBytes, &r)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
        EXPECT_EQ(sq_gettype(v, -1), OT_USERDATA);
        EXPECT_EQ(sq_getsize(v, -1), 0);
        SQUserPointer tag = reinterpret_cast<SQUserPointer>(1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag)));
        EXPECT_EQ(tag, nullptr);
        sq_pop(v, 2);
    }
    fs::remove_all(folder);
}

TEST(StreamRoundTripTest, FlagsWordPacksVariableArgumentsAndGenerators) {
    struct Case {
        const char* source;
        uint32_t flags;
    };
    const Case cases[] = {
        {"function f(a) { return a; }", 0},
        {"function f(...) { return vargc; }", 1},
        {"function f() { yield 1; }", 2},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        HSQUIRRELVM v = h.vm();
        const Bytes stream = compileToStream(v, c.source);
        // The nested record is the root's last part; its flags word sits just before the root's
        // stack size and flags.
        ASSERT_GE(stream.size(), 12u);
        uint32_t flags = 0;
        std::memcpy(&flags, stream.data() + stream.size() - 12, 4);
        EXPECT_EQ(flags, c.flags) << c.source;
        Reading r{&stream};
        ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBytes, &r)));
        const FunctionProto* nested =
            v->at(-1).as<ClosureObject>()->proto()->functions.at(0).as<FunctionProto>();
        EXPECT_EQ(nested->varParams, (c.flags & 1u) != 0);
        EXPECT_EQ(nested->generator, (c.flags & 2u) != 0);
        sq_pop(v, 1);
    }
}

} // namespace
} // namespace stream_round_trip_test
} // namespace halvo::script::test
