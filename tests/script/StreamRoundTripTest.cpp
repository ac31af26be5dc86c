// Compiled streams against the engine: every corpus script runs the same after compile, write and
// read, and reads back equal in every field; compiling is deterministic, through every entry and
// through the offline compiler; hostile streams (cut anywhere, any bit flipped) fail with one of
// the reader's listed errors, free what they built and leave the stack as it was.

#include "ScriptHarness.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/SharedState.h"
#include "script/StringObject.h"
#include "script/UserDataObject.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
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

// One difference between two values of function records, or empty when they are equal. A userdata
// literal read back is a new object with an equal payload and none of the compiled one's extras.
std::string valueDifference(const Value& compiled, const Value& read) {
    if (compiled.type() != read.type())
        return "type " + std::to_string(compiled.type()) + " became " + std::to_string(read.type());
    switch (compiled.type()) {
    case OT_NULL:
        return "";
    case OT_INTEGER:
        return compiled.asInteger() == read.asInteger() ? "" : "integer value";
    case OT_FLOAT: {
        const SQFloat a = compiled.asFloat(), b = read.asFloat();
        return std::memcmp(&a, &b, sizeof a) == 0 ? "" : "float bits";
    }
    case OT_STRING:
        return compiled.as<StringObject>()->view() == read.as<StringObject>()->view() ? "" : "string bytes";
    case OT_USERDATA: {
        UserDataObject* a = compiled.as<UserDataObject>();
        UserDataObject* b = read.as<UserDataObject>();
        if (a == b)
            return "the userdata was shared, not made anew";
        if (a->size() != b->size() || std::memcmp(a->payload(), b->payload(), a->size()) != 0)
            return "userdata payload";
        if (b->typeTag != nullptr || b->hook != nullptr || !b->delegate.isNull())
            return "userdata extras";
        return "";
    }
    default:
        return "unexpected type " + std::to_string(compiled.type());
    }
}

void expectSameValues(const EngineVector<Value>& compiled, const EngineVector<Value>& read,
                      const std::string& what) {
    ASSERT_EQ(compiled.size(), read.size()) << what << " count";
    for (size_t k = 0; k < compiled.size(); ++k)
        EXPECT_EQ(valueDifference(compiled[k], read[k]), "") << what << " " << k;
}

// Every field of a function record and, recursively, of its nested functions.
void expectSameFunction(const FunctionProto& a, const FunctionProto& b, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(valueDifference(a.sourceName, b.sourceName), "") << "source name";
    EXPECT_EQ(valueDifference(a.name, b.name), "") << "name";
    expectSameValues(a.literals, b.literals, "literal");
    expectSameValues(a.parameters, b.parameters, "parameter");
    ASSERT_EQ(a.outers.size(), b.outers.size()) << "outer-value count";
    for (size_t k = 0; k < a.outers.size(); ++k) {
        EXPECT_EQ(a.outers[k].kind, b.outers[k].kind) << "outer kind " << k;
        EXPECT_EQ(valueDifference(a.outers[k].source, b.outers[k].source), "") << "outer source " << k;
        EXPECT_EQ(valueDifference(a.outers[k].name, b.outers[k].name), "") << "outer name " << k;
    }
    ASSERT_EQ(a.locals.size(), b.locals.size()) << "local-variable-info count";
    for (size_t k = 0; k < a.locals.size(); ++k) {
        EXPECT_EQ(valueDifference(a.locals[k].name, b.locals[k].name), "") << "local name " << k;
        EXPECT_EQ(a.locals[k].pos, b.locals[k].pos) << "local position " << k;
        EXPECT_EQ(a.locals[k].start, b.locals[k].start) << "local first instruction " << k;
        EXPECT_EQ(a.locals[k].end, b.locals[k].end) << "local last instruction " << k;
    }
    // Blocks of plain entries: compared whole first, entry by entry only to name a difference.
    ASSERT_EQ(a.lines.size(), b.lines.size()) << "line-info count";
    if (!a.lines.empty() &&
        std::memcmp(a.lines.data(), b.lines.data(), a.lines.size() * sizeof(FunctionProto::LineInfo)) != 0)
        for (size_t k = 0; k < a.lines.size(); ++k) {
            EXPECT_EQ(a.lines[k].line, b.lines[k].line) << "line info " << k;
            EXPECT_EQ(a.lines[k].op, b.lines[k].op) << "line info " << k;
        }
    EXPECT_EQ(a.defaultParams, b.defaultParams);
    ASSERT_EQ(a.code.size(), b.code.size()) << "instruction count";
    if (!a.code.empty() &&
        std::memcmp(a.code.data(), b.code.data(), a.code.size() * sizeof(Instruction)) != 0)
        for (size_t k = 0; k < a.code.size(); ++k) {
            const Instruction &x = a.code[k], &y = b.code[k];
            EXPECT_TRUE(x.op == y.op && x.arg0 == y.arg0 && x.arg1 == y.arg1 && x.arg2 == y.arg2 &&
                        x.arg3 == y.arg3)
                << "instruction " << k;
        }
    EXPECT_EQ(a.stackSize, b.stackSize);
    EXPECT_EQ(a.varParams, b.varParams);
    EXPECT_EQ(a.generator, b.generator);
    ASSERT_EQ(a.functions.size(), b.functions.size()) << "nested-function count";
    for (size_t k = 0; k < a.functions.size(); ++k) {
        ASSERT_TRUE(a.functions[k].is(OT_FUNCPROTO) && b.functions[k].is(OT_FUNCPROTO)) << "nested " << k;
        expectSameFunction(*a.functions[k].as<FunctionProto>(), *b.functions[k].as<FunctionProto>(),
                           path + "/" + std::to_string(k));
    }
}

const FunctionProto& protoAt(HSQUIRRELVM v, SQInteger idx) {
    return *v->at(idx).as<ClosureObject>()->proto();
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
            // The compiled closure stays below the one read back, to compare them field by field.
            *stream = writeTop(v);
            Reading r{stream};
            if (SQ_FAILED(sq_readclosure(v, readBytes, &r))) {
                result = "read error: " + lastError(v);
                sq_close(v);
                activeOutput = nullptr;
                return result;
            }
            EXPECT_EQ(r.pos, stream->size()) << "the stream is consumed exactly";
            expectSameFunction(protoAt(v, -2), protoAt(v, -1), name);
            EXPECT_EQ(writeTop(v), *stream) << name << ": the function read back writes the same bytes";
            sq_remove(v, -2);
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

// The stream of a script compiled in a fresh engine set up as runScript sets one up, not run.
Bytes compiledStream(const std::string& source, const std::string& name) {
    HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
    registerStdLibs(v);
    Bytes stream;
    if (compile(v, source, name.c_str()))
        stream = writeTop(v);
    sq_close(v);
    return stream;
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

std::string corpusName(const fs::path& script) {
    return fs::relative(script, HALVO_SCRIPT_CORPUS_DIR).generic_string();
}

// One case per corpus script, so that the runs spread over the executable's shards.
struct CorpusScript {
    fs::path path;
};

// Failure messages name the script.
void PrintTo(const CorpusScript& script, std::ostream* os) {
    *os << corpusName(script.path);
}

std::vector<CorpusScript> corpusCases() {
    std::vector<CorpusScript> cases;
    for (const fs::path& script : corpusScripts())
        cases.push_back({script});
    return cases;
}

class StreamCorpusTest : public testing::TestWithParam<CorpusScript> {};

TEST_P(StreamCorpusTest, RunsTheSameFromItsStream) {
    const fs::path& script = GetParam().path;
    WorkingFolder folder(script.parent_path());
    const std::string source = readFile(script);
    const std::string name = corpusName(script);
    Bytes unused;
    const std::string fromSource = runScript(source, name, false, &unused);
    if (fromSource.rfind("compile error: ", 0) == 0)
        return; // the compile-error topic has no stream
    Bytes first;
    const std::string fromStream = runScript(source, name, true, &first);
    EXPECT_EQ(fromSource, fromStream) << name;
    // Running it again would only repeat the first run; the bytes are what is compared.
    const Bytes second = compiledStream(source, name);
    EXPECT_EQ(first, second) << name << ": the same text and name must compile to the same bytes";
}

INSTANTIATE_TEST_SUITE_P(Corpus, StreamCorpusTest, testing::ValuesIn(corpusCases()),
                         [](const testing::TestParamInfo<CorpusScript>& info) {
                             std::string name =
                                 fs::path(corpusName(info.param.path)).replace_extension().generic_string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The cases above cover the corpus: it is there, and most of it compiles to a stream.
TEST(StreamRoundTripTest, MostOfTheCorpusCompilesToAStream) {
    const std::vector<fs::path> scripts = corpusScripts();
    ASSERT_GE(scripts.size(), 150u);
    int compiled = 0;
    for (const fs::path& script : scripts) {
        WorkingFolder folder(script.parent_path());
        compiled += compiledStream(readFile(script), corpusName(script)).empty() ? 0 : 1;
    }
    EXPECT_GE(compiled, 100);
}

// Feeds the lexer one byte at a time, as sq_compile's callers do.
struct Feed {
    const std::string* text;
    size_t pos = 0;
};

SQInteger nextByte(SQUserPointer up) {
    auto* f = static_cast<Feed*>(up);
    return f->pos < f->text->size() ? static_cast<unsigned char>((*f->text)[f->pos++]) : 0;
}

// The stream of `source` compiled in a fresh engine, through sq_compile or sq_compilebuffer; empty when
// it does not compile.
Bytes compileInFreshEngine(const std::string& source, const std::string& name, bool throughReader) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    Feed feed{&source};
    const bool ok = throughReader ? SQ_SUCCEEDED(sq_compile(v, nextByte, &feed, name.c_str(), SQFalse))
                                  : compile(v, source, name.c_str());
    if (!ok)
        return {};
    Bytes out = writeTop(v);
    sq_pop(v, 1);
    return out;
}

// The offline compiler sits in the tools folder of the same build tree.
fs::path scriptcPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return self.parent_path().parent_path() / "tools" / "halvo_scriptc";
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

TEST(StreamRoundTripTest, CompilingIsDeterministicThroughEveryEntry) {
    int compared = 0;
    for (const fs::path& script : corpusScripts()) {
        WorkingFolder folder(script.parent_path());
        const std::string source = readFile(script);
        const std::string name = fs::relative(script, HALVO_SCRIPT_CORPUS_DIR).generic_string();
        const Bytes fromBuffer = compileInFreshEngine(source, name, false);
        if (fromBuffer.empty())
            continue;
        ++compared;
        // Two fresh engines through sq_compilebuffer are compared in the corpus run above.
        EXPECT_EQ(compileInFreshEngine(source, name, true), fromBuffer) << name;
    }
    EXPECT_GE(compared, 100);
}

// The tool compiles under the name it was given, in its working folder: the same text there gives the
// same bytes as the engine's own compile and write.
TEST(StreamRoundTripTest, OfflineCompilerWritesWhatTheEngineWrites) {
    const fs::path tool = scriptcPath();
    if (!fs::exists(tool))
        GTEST_SKIP() << "halvo_scriptc is not built in this tree";
    const fs::path corpus(HALVO_SCRIPT_CORPUS_DIR);
    const fs::path output =
        fs::temp_directory_path() / ("halvo-scriptc-" + std::to_string(::getpid()) + ".cnut");
    int compared = 0;
    for (const fs::path& script : corpusScripts()) {
        if (script.parent_path().filename() != "dialect")
            continue; // embeds and line directives
        WorkingFolder folder(script.parent_path());
        const std::string name = script.filename().string();
        const Bytes expected = compileInFreshEngine(readFile(script), name, false);
        if (expected.empty())
            continue;
        fs::remove(output);
        const std::string command =
            quoted(tool.string()) + " " + quoted(name) + " -o " + quoted(output.string()) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << name;
        const std::string written = readFile(output);
        EXPECT_EQ(Bytes(written.begin(), written.end()), expected) << name;
        ++compared;
    }
    fs::remove(output);
    EXPECT_GE(compared, 8);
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

// The root function of a compiled text is "main", takes "this" only and carries the variable-arguments
// flag, so a host may pass it further arguments, which it reads through vargc and vargv.
TEST(StreamRoundTripTest, RootFunctionIsMainWithVariableArguments) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const Bytes stream = compileToStream(v, "return vargc * 10 + vargv[1];");
    uint32_t flags = 0;
    std::memcpy(&flags, stream.data() + stream.size() - 4, 4);
    EXPECT_EQ(flags, 1u);
    Reading r{&stream};
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBytes, &r)));
    const FunctionProto& root = protoAt(v, -1);
    EXPECT_EQ(root.name.as<StringObject>()->view(), "main");
    ASSERT_EQ(root.parameters.size(), 1u);
    EXPECT_EQ(root.parameters[0].as<StringObject>()->view(), "this");
    EXPECT_TRUE(root.varParams);
    sq_pushroottable(v);
    sq_pushinteger(v, 4);
    sq_pushinteger(v, 5);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue))) << lastError(v);
    SQInteger result = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &result)));
    EXPECT_EQ(result, 25);
    sq_pop(v, 2);
}

} // namespace
} // namespace stream_round_trip_test
} // namespace halvo::script::test
