// The script libraries at the sizes the editor meets them: reading a compiled stream the size of the
// editor script (about 5.5 MB: 2,000 functions and 80 embedded payloads of 56 kB; the editor creation
// reads it once, and it must stay under 50 ms), converting a 1 MB JSON document into a script value and
// back, and searching 1 MB of text with the string library's regular expressions. After the
// benchmarks run, the stream's shape and the load time against its target are printed, and then the
// peak memory of a hostile script that grows strings, arrays, tables and blobs until each is refused
// (in a child process of its own, so that its peak is its alone; target under 512 MB).

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/SquirrelApi.h"
#include "script/SquirrelStdLib.h"
#include "script/StdRegexp.h"
#include "script/UserDataObject.h"
#include "script/Vm.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFunctions = 2000;
constexpr int kPayloads = 80;
constexpr size_t kPayloadBytes = 56 * 1024; // with the functions, the editor script's 5.5 MB
constexpr double kLoadTargetMs = 50.0;
constexpr size_t kJsonBytes = 1 << 20;
constexpr size_t kTextBytes = 1 << 20;

// Stream writer for sq_writeclosure: it appends each chunk to the std::string behind up and
// returns n, reporting the whole chunk as written.
SQInteger appendBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    static_cast<std::string*>(up)->append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
}

// Read position over a stream held elsewhere; pos starts at 0 and readBytes keeps it within
// bytes->size().
struct Cursor {
    const std::string* bytes;
    size_t pos = 0;
};

SQInteger readBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* c = static_cast<Cursor*>(up);
    // Clamps the request to what is left, so a request past the end returns a short count and,
    // once the stream is used up, 0.
    const size_t take = std::min(c->bytes->size() - c->pos, static_cast<size_t>(n));
    std::memcpy(data, c->bytes->data() + c->pos, take);
    c->pos += take;
    return static_cast<SQInteger>(take);
}

// A script shaped like the editor's: classes of methods full of string literals (widget and
// parameter names), small helpers, and embedded payloads registered at the root.
std::string editorLikeScript(const fs::path& payloadFolder) {
    std::string text;
    int made = 0;
    // Classes are opened until kFunctions methods exist; each holds at most 9, so 2000 methods
    // fill 222 full classes (1998) and a 223rd holding 2.
    for (int c = 0; made < kFunctions; ++c) {
        text += "class Widget" + std::to_string(c) + " {\n  name = \"widget" + std::to_string(c) + "\";\n";
        // The made check stops inside a class as well, so the last class is cut short instead of
        // overshooting the count.
        for (int m = 0; m < 9 && made < kFunctions; ++m, ++made) {
            const std::string id = std::to_string(c) + "_" + std::to_string(m);
            text += "  function method" + std::to_string(m) +
                    "(x, y) {\n"
                    "    var label = \"label" +
                    id +
                    "\" + x;\n"
                    "    if (y > 10) label += name;\n"
                    "    return ::helper(label, y, \"style" +
                    id +
                    "\");\n"
                    "  }\n";
        }
        text += "}\n";
    }
    text += "function helper(a, b, c) { return a + b + c; }\n";
    // Each payload line embeds one file written by editorLikeStream; measure later counts these as
    // userdata literals of the compiled function.
    text += "assets := {};\n";
    for (int p = 0; p < kPayloads; ++p) {
        const fs::path file = payloadFolder / ("payload" + std::to_string(p) + ".bin");
        text += "assets[\"payload" + std::to_string(p) + "\"] := embed \"" + file.string() + "\";\n";
    }
    return text;
}

// The stream of the editor-like script, compiled once.
const std::string& editorLikeStream() {
    // Built on first use and kept for the process, so the benchmark and printLoadAgainstTarget
    // read the same bytes and the payload files are written only once.
    static const std::string stream = [] {
        // The process id keeps concurrent runs from sharing or removing each other's payload
        // folder.
        const fs::path folder =
            fs::temp_directory_path() / ("halvo-scriptlib-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // A fixed seed makes the payload bytes, and so the stream, the same on every run.
        std::mt19937 rng(7);
        for (int p = 0; p < kPayloads; ++p) {
            std::string bytes(kPayloadBytes, '\0');
            for (char& b : bytes)
                b = static_cast<char>(rng() & 0xFF);
            // Each payload is kPayloadBytes of random bytes, 80 × 57,344 = 4,587,520 bytes in all.
            std::ofstream(folder / ("payload" + std::to_string(p) + ".bin"), std::ios::binary) << bytes;
        }
        const std::string text = editorLikeScript(folder);
        HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
        std::string out;
        const bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()),
                                                      "editor.nut", SQFalse)) &&
                        SQ_SUCCEEDED(sq_writeclosure(v, appendBytes, &out));
        sq_close(v);
        // The folder is removed once compilation is done, on success or failure, so the written
        // stream must already carry the payload contents.
        fs::remove_all(folder);
        if (!ok)
            throw std::runtime_error("the editor-like script does not compile");
        return out;
    }();
    return stream;
}

void BM_ReadEditorSizedStream(benchmark::State& state) {
    const std::string& stream = editorLikeStream();
    // One engine serves every iteration, unlike printLoadAgainstTarget, which opens a fresh one
    // per load.
    HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
    for (auto _ : state) {
        // A new cursor per iteration restarts the read at byte 0 of the same stream.
        Cursor cursor{&stream};
        if (SQ_FAILED(sq_readclosure(v, readBytes, &cursor))) {
            state.SkipWithError("the stream was refused");
            break;
        }
        // Popping the read closure keeps the stack from growing by one value per iteration.
        sq_pop(v, 1);
    }
    sq_close(v);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["stream_MB"] = static_cast<double>(stream.size()) / 1e6;
}
BENCHMARK(BM_ReadEditorSizedStream)->Unit(benchmark::kMillisecond);

// Presets, parameter tables and layouts: objects of names, numbers, flags and short arrays.
const nlohmann::json& megabyteDocument() {
    static const nlohmann::json document = [] {
        nlohmann::json items = nlohmann::json::array();
        std::mt19937 rng(11);
        size_t bytes = 0;
        // Items are added until the running size estimate reaches kJsonBytes (1,048,576), so the
        // document ends slightly above a megabyte.
        for (int i = 0; bytes < kJsonBytes; ++i) {
            nlohmann::json item = {{"name", "parameter " + std::to_string(i)},
                                   {"id", i},
                                   {"value", static_cast<double>(rng() % 100000) / 1000.0},
                                   {"enabled", (i & 1) == 0},
                                   {"range", {0, 1, static_cast<int>(rng() % 1000)}},
                                   {"format", {{"unit", "dB"}, {"digits", 2}, {"curve", "log"}}}};
            // The extra byte stands for the comma between array elements in the compact dump.
            bytes += item.dump().size() + 1;
            items.push_back(std::move(item));
        }
        return nlohmann::json{{"presets", std::move(items)}, {"version", 3}};
    }();
    return document;
}

void BM_JsonToScript(benchmark::State& state) {
    const nlohmann::json& document = megabyteDocument();
    HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
    for (auto _ : state) {
        // Each iteration builds a whole script value from the document; the pop releases it so the
        // stack stays flat.
        Toolkit::ScriptJson::pushJsonToScript(v, document);
        sq_pop(v, 1);
    }
    sq_close(v);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.dump().size()));
}
BENCHMARK(BM_JsonToScript)->Unit(benchmark::kMillisecond);

void BM_ScriptToJson(benchmark::State& state) {
    const nlohmann::json& document = megabyteDocument();
    HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
    // The script value is built once outside the loop and stays at the top of the stack, where
    // squirrelToJson reads it at index -1.
    Toolkit::ScriptJson::pushJsonToScript(v, document);
    size_t members = 0;
    for (auto _ : state) {
        // Only the reverse conversion is timed; the pushed value is left in place for the next
        // iteration.
        nlohmann::json out = Toolkit::ScriptJson::squirrelToJson(v, -1);
        members += out.size();
        benchmark::DoNotOptimize(out);
    }
    sq_close(v);
    // Adding up the top-level sizes gives a cheap check that the conversion produced something; a
    // run that converted nothing is reported as an error.
    if (members == 0)
        state.SkipWithError("nothing converted");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.dump().size()));
}
BENCHMARK(BM_ScriptToJson)->Unit(benchmark::kMillisecond);

// Words, numbers, mail-like names and dates in lines, as a log or a preset listing reads.
const std::string& megabyteText() {
    static const std::string text = [] {
        static const char* const kWords[] = {"hall", "stage", "close", "room",
                                             "wide", "decay", "tail",  "mix"};
        std::mt19937 rng(13);
        std::string out;
        while (out.size() < kTextBytes) {
            out += kWords[rng() % 8];
            out += ' ';
            out += std::to_string(rng() % 10000);
            out += (rng() % 16 == 0) ? " user" + std::to_string(rng() % 100) + "@host.com" : " ";
            out += (rng() % 8 == 0)
                       ? " 2024-" + std::to_string(1 + rng() % 12) + "-" + std::to_string(1 + rng() % 28)
                       : "";
            // About one gap in four becomes a newline, so lines hold several records and the
            // patterns meet line breaks.
            out += (rng() % 4 == 0) ? "\n" : " ";
        }
        return out;
    }();
    return text;
}

void BM_RegexpSearchAll(benchmark::State& state, const char* pattern) {
    const std::string& text = megabyteText();
    // A pattern that fails to compile ends the benchmark with its error text instead of timing
    // nothing.
    const halvo::script::StdRegexp re(pattern);
    if (!re.ok()) {
        state.SkipWithError(re.error().c_str());
        return;
    }
    const auto length = static_cast<int32_t>(text.size());
    std::vector<halvo::script::StdRegexp::Span> spans;
    int64_t matches = 0;
    for (auto _ : state) {
        int32_t start = 0;
        // start may equal length so that a pattern able to match empty text still gets a try at
        // the very end.
        while (start <= length && re.search(text.data(), length, start, spans)) {
            ++matches;
            // After an empty match (end == begin) the search moves on by one character; without
            // that, the same empty match would be found forever.
            start = spans[0].end > spans[0].begin ? spans[0].end : spans[0].end + 1;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Reported per iteration, so the figure is the number of matches in one pass over the text.
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_RegexpSearchAll, literal, "decay")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RegexpSearchAll, date, "(\\d+)-(\\d+)-(\\d+)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RegexpSearchAll, mail, "(\\w+)@(\\w+)\\.com")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RegexpSearchAll, alternation, "\\b(hall|stage|room)\\s\\d+\\b")
    ->Unit(benchmark::kMillisecond);

struct Shape {
    int functions = 0;
    int payloads = 0;
    size_t payloadBytes = 0;
};

// Counts this prototype and, recursively, every nested one, and adds up the userdata literals
// among them with their sizes.
void measure(const halvo::script::FunctionProto& p, Shape& shape) {
    ++shape.functions;
    for (const halvo::script::Value& literal : p.literals)
        if (literal.is(OT_USERDATA)) {
            ++shape.payloads;
            shape.payloadBytes += literal.as<halvo::script::UserDataObject>()->size();
        }
    // Nested function prototypes are stored as values and unwrapped here before the recursion.
    for (const halvo::script::Value& f : p.functions)
        measure(*f.as<halvo::script::FunctionProto>(), shape);
}

// The stream's shape, and the load as the editor creation sees it: a fresh engine reads it once.
void printLoadAgainstTarget() {
    constexpr int kLoads = 20;
    const std::string& stream = editorLikeStream();
    std::vector<double> ms;
    Shape shape;
    for (int n = 0; n < kLoads; ++n) {
        HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
        Cursor cursor{&stream};
        const auto start = std::chrono::steady_clock::now();
        const bool ok = SQ_SUCCEEDED(sq_readclosure(v, readBytes, &cursor));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The shape is measured only on the first successful load; after sq_readclosure the read
        // closure sits at the top of the stack.
        if (ok && n == 0)
            measure(*v->at(-1).as<halvo::script::ClosureObject>()->proto(), shape);
        sq_close(v);
    }
    // With 20 sorted times, index size/2 = 10 is the upper of the two middle values, and back() is
    // the slowest load.
    std::sort(ms.begin(), ms.end());
    std::printf("editor-sized stream: %zu bytes, %d functions, %d payloads (%zu bytes)\n", stream.size(),
                shape.functions, shape.payloads, shape.payloadBytes);
    // The target is judged against the slowest load, not the median.
    std::printf("load into a fresh engine: median %.2f ms, worst %.2f ms of %d; target %.0f ms: %s\n",
                ms[ms.size() / 2], ms.back(), kLoads, kLoadTargetMs,
                ms.back() < kLoadTargetMs ? "met" : "MISSED");
}

// Grows each kind of value until the engine refuses it, keeping every grown one alive.
constexpr const char* kHostileGrowthScript = R"(
var kept = [];
var s = "x";
try { while (true) s += s; } catch (e) { kept.append(s); }
var a = [];
try { while (true) a.append(a.len()); } catch (e) { kept.append(a); }
var a2 = [0];
try { while (true) a2.resize(a2.len() * 2, 1); } catch (e) { kept.append(a2); }
var t = {};
try { for (var i = 0;; ++i) t["k" + i] := i; } catch (e) { kept.append(t); }
var b = blob();
try { while (true) b.writen(0x01020304, 'i'); } catch (e) { kept.append(b); }
var b2 = blob(1);
try { while (true) b2.resize(b2.len() * 2); } catch (e) { kept.append(b2); }
if (kept.len() != 6) throw "a growth was not refused";
)";
constexpr double kHostilePeakTargetMB = 512.0;

void printHostileGrowthPeak() {
    const auto start = std::chrono::steady_clock::now();
    // The growth runs in a forked child, so its peak resident size is measured apart from the
    // benchmarks run before it; the timer starts before the fork, so the figure includes forking.
    const pid_t child = ::fork();
    // If fork fails, nothing is printed.
    if (child < 0)
        return;
    // The child opens an engine with the blob library in its root table, runs the script, and
    // exits with 0 only when it compiled and ran to the end, which needs all six growths to have
    // been refused.
    if (child == 0) {
        HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
        sq_pushroottable(v);
        sqstd_register_bloblib(v);
        sq_pop(v, 1);
        const std::string text = kHostileGrowthScript;
        bool ok = SQ_SUCCEEDED(
            sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "hostile.nut", SQFalse));
        if (ok) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
        }
        sq_close(v);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    // wait4 also collects the child's resource usage; if it does not return that child, nothing is
    // printed.
    if (::wait4(child, &status, 0, &usage) != child)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The code takes ru_maxrss as kilobytes, so dividing by 1024 gives megabytes.
    const double peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A signal, a nonzero exit, or the script's own throw all count as not refused, and then the
    // target is reported as missed.
    const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("hostile growth until refused: %s in %.2f s, peak %.1f MB; target %.0f MB: %s\n",
                refused ? "every kind refused" : "NOT REFUSED", seconds, peakMB, kHostilePeakTargetMB,
                refused && peakMB < kHostilePeakTargetMB ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments that Initialize did not consume make the program exit with status 1 before
    // anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both printed checks run after the benchmarks and after Shutdown, so they are always printed,
    // even when a benchmark filter excludes every benchmark.
    printLoadAgainstTarget();
    printHostileGrowthPeak();
    return 0;
}
