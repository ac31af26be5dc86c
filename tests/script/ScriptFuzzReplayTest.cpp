// Replays the fuzz targets' seeds in the normal trees: every corpus script and every saved crash
// input, then a bounded number of deterministic mutations of each, compiled and run under the step
// budget; likewise compiled streams through the stream reader and the pattern table through the
// regular expressions. Passing means no crash, no broken invariant and no sanitizer report.

#include "tests/script/ScriptHarness.h"
#include "tests/script/fuzz/FuzzReplay.h"
#include "tests/script/fuzz/RegexpFuzzTarget.h"
#include "tests/script/fuzz/ScriptFuzzTarget.h"
#include "tests/script/fuzz/StreamFuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace script_fuzz_replay_test {

namespace {

namespace fs = std::filesystem;

constexpr int kMutationsPerSeed = 4;
constexpr uint32_t kSeed = 0x5eed;

fs::path fuzzFolder() {
    return fs::path(HALVO_SCRIPT_CORPUS_DIR).parent_path() / "fuzz";
}

std::vector<fs::path> seedFiles() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(HALVO_SCRIPT_CORPUS_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() != ".expected" &&
            entry.path().extension() != ".md")
            files.push_back(entry.path());
    // The script targets' crash inputs lie directly in crashes/; the other targets' in folders of their own.
    for (const fs::path& file : halvo::script::fuzz::filesIn(fuzzFolder() / "crashes"))
        files.push_back(file);
    std::sort(files.begin(), files.end());
    return files;
}

using halvo::script::test::readFile;

std::string mutate(const std::string& text, std::mt19937& rng) {
    static const std::string kSyntax = "{}()[];,.:=<>+-*/%!&|^~?\"'\\#@ \n0123456789";
    return halvo::script::fuzz::mutate(text, rng, kSyntax);
}

void replay(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    halvo::script::fuzz::runScriptInput(bytes, text.size(), false);
    halvo::script::fuzz::runScriptInput(bytes, text.size(), true);
}

} // namespace

TEST(ScriptFuzzReplayTest, SeedsAndTheirMutationsRunWithoutCrashing) {
    const std::vector<fs::path> seeds = seedFiles();
    ASSERT_GT(seeds.size(), 100u) << "the corpus seeds are missing";
    // Scripts that read files by relative name (embed) find them beside themselves.
    const fs::path previous = fs::current_path();
    std::mt19937 rng(kSeed);
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(seed.string());
        fs::current_path(seed.parent_path());
        const std::string text = readFile(seed);
        replay(text);
        for (int m = 0; m < kMutationsPerSeed; ++m)
            replay(mutate(text, rng));
    }
    fs::current_path(previous);
}

TEST(ScriptFuzzReplayTest, EndlessLoopsStopAtTheStepBudget) {
    const char* const kCases[] = {
        "while (true) {}",
        "for (;;) { try { while (1) {} } catch (e) {} }",
        "function f() { return f(); } f();",
        "var a = [3, 1, 2]; while (1) a.sort(function(x, y) { while (1) {} });",
        "function g() { while (1) yield 1; } foreach (v in g()) {}",
    };
    for (const char* source : kCases) {
        SCOPED_TRACE(source);
        HSQUIRRELVM vm = sq_open(1024, -1, 0);
        ASSERT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)),
                             "loop.nut", SQFalse)));
        vm->stepBudget = halvo::script::fuzz::kStepBudget;
        sq_pushroottable(vm);
        EXPECT_TRUE(SQ_FAILED(sq_call(vm, 1, SQFalse, SQFalse)));
        EXPECT_EQ(vm->stepBudget, 0);
        sq_close(vm);
    }
}

namespace {

constexpr int kMutationsPerBinarySeed = 48;

std::vector<std::string> folderInputs(const std::string& target) {
    std::vector<std::string> inputs;
    for (const char* kind : {"seeds", "crashes"})
        for (const fs::path& file : halvo::script::fuzz::filesIn(fuzzFolder() / kind / target))
            inputs.push_back(readFile(file));
    return inputs;
}

// Streams compiled now (the saved seeds may predate a change of the instruction set).
std::vector<std::string> freshStreams() {
    const char* const kScripts[] = {"functions/default_parameters.nut",
                                    "functions/free_variables.nut",
                                    "classes/inheritance.nut",
                                    "generators/resume.nut",
                                    "exceptions/nested_and_rethrown.nut",
                                    "dialect/embed_is_userdata.nut"};
    std::vector<std::string> streams;
    for (const char* name : kScripts) {
        const fs::path script = fs::path(HALVO_SCRIPT_CORPUS_DIR) / name;
        halvo::script::test::WorkingFolder folder(script.parent_path());
        const std::string text = readFile(script);
        HSQUIRRELVM vm = sq_open(1024, -1, 0);
        std::string stream;
        EXPECT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(vm, text.data(), static_cast<SQInteger>(text.size()), name, SQFalse)))
            << name;
        EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(vm, halvo::script::fuzz::appendToString, &stream))) << name;
        sq_close(vm);
        streams.push_back(stream);
    }
    return streams;
}

bool readable(const std::string& stream) {
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    halvo::script::fuzz::StreamCursor cursor{reinterpret_cast<const uint8_t*>(stream.data()), stream.size()};
    const bool ok = SQ_SUCCEEDED(sq_readclosure(vm, halvo::script::fuzz::readFromCursor, &cursor));
    sq_close(vm);
    return ok;
}

std::string everyByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

} // namespace

TEST(ScriptFuzzReplayTest, StreamSeedsAndTheirMutationsAreRefusedOrReadRewrittenAndRun) {
    std::vector<std::string> seeds = freshStreams();
    for (const std::string& stream : seeds)
        EXPECT_TRUE(readable(stream));
    const std::vector<std::string> saved = folderInputs("stream");
    ASSERT_GE(saved.size(), 8u) << "the stream seeds are missing";
    seeds.insert(seeds.end(), saved.begin(), saved.end());
    const std::string alphabet = everyByte();
    std::mt19937 rng(kSeed);
    for (size_t s = 0; s < seeds.size(); ++s) {
        SCOPED_TRACE(s);
        const auto run = [](const std::string& input) {
            return halvo::script::fuzz::runStreamInput(reinterpret_cast<const uint8_t*>(input.data()),
                                                       input.size());
        };
        EXPECT_EQ(run(seeds[s]), "");
        for (int m = 0; m < kMutationsPerBinarySeed; ++m) {
            const std::string input = halvo::script::fuzz::mutate(seeds[s], rng, alphabet);
            EXPECT_EQ(run(input), "") << "mutation " << m;
        }
    }
}

TEST(ScriptFuzzReplayTest, RegexpSeedsAndTheirMutationsKeepTheirSpansInsideTheSubject) {
    const std::vector<std::string> seeds = folderInputs("regexp");
    ASSERT_GE(seeds.size(), 50u) << "the pattern table seeds are missing";
    const std::string alphabet = std::string("\\^$.|?*+()[]{},-0123456789wsdxlucapbWSDXLUCAPBt ab\n") + '\0';
    std::mt19937 rng(kSeed);
    for (const std::string& seed : seeds) {
        SCOPED_TRACE(seed);
        const auto run = [](const std::string& input) {
            return halvo::script::fuzz::runRegexpInput(reinterpret_cast<const uint8_t*>(input.data()),
                                                       input.size());
        };
        EXPECT_EQ(run(seed), "");
        for (int m = 0; m < kMutationsPerBinarySeed; ++m) {
            const std::string input = halvo::script::fuzz::mutate(seed, rng, alphabet);
            EXPECT_EQ(run(input), "") << "mutation " << m;
        }
    }
}

} // namespace script_fuzz_replay_test
