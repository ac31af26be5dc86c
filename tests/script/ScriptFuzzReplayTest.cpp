// Replays the fuzz targets' seeds in the normal trees: every corpus script and every saved crash
// input, then a bounded number of deterministic mutations of each, compiled and run under the step
// budget. Passing means no crash and no sanitizer report.

#include "tests/script/ScriptHarness.h"
#include "tests/script/fuzz/ScriptFuzzTarget.h"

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

std::vector<fs::path> seedFiles() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(HALVO_SCRIPT_CORPUS_DIR);
    for (const fs::path& folder : {root, root.parent_path() / "fuzz" / "crashes"}) {
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".expected" &&
                entry.path().extension() != ".md")
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

using halvo::script::test::readFile;

// Byte flips, insertions of syntax characters, deletions and splices, as libFuzzer's own mutators do.
std::string mutate(std::string text, std::mt19937& rng) {
    static const char kSyntax[] = "{}()[];,.:=<>+-*/%!&|^~?\"'\\#@ \n0123456789";
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : rng() % text.size();
        switch (rng() % 4) {
        case 0:
            if (!text.empty())
                text[at] = static_cast<char>(rng() & 0xFF);
            break;
        case 1:
            text.insert(at, 1, kSyntax[rng() % (sizeof(kSyntax) - 1)]);
            break;
        case 2:
            if (!text.empty())
                text.erase(at, 1 + rng() % 8);
            break;
        default:
            if (!text.empty())
                text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 32));
            break;
        }
    }
    return text;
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

} // namespace script_fuzz_replay_test
