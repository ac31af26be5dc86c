// Replays the JSON fuzz target's seeds and saved crash inputs in the normal trees, then deterministic
// mutations of each: every document that parses must survive a second trip through a script value
// unchanged, or be refused as too deep. Passing means no crash, no broken invariant and no sanitizer
// report.

#include "tests/script/fuzz/FuzzReplay.h"
#include "tests/script/fuzz/JsonFuzzTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace script_json_fuzz_replay_test {
namespace {

namespace fs = std::filesystem;

constexpr int kMutationsPerSeed = 200;
constexpr uint32_t kSeed = 0x15011;

fs::path fuzzFolder() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "script" / "fuzz";
}

std::string run(const std::string& input) {
    return halvo::script::fuzz::runJsonInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(ScriptJsonFuzzReplayTest, SeedsAndTheirMutationsConvertStably) {
    std::vector<std::string> seeds;
    for (const char* kind : {"seeds", "crashes"})
        for (const fs::path& file : halvo::script::fuzz::filesIn(fuzzFolder() / kind / "json")) {
            std::ifstream in(file, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    ASSERT_GE(seeds.size(), 6u) << "the JSON seeds are missing";
    const std::string alphabet = "{}[]\":,0123456789.eE+-truefalsn \\u\n";
    std::mt19937 rng(kSeed);
    for (const std::string& seed : seeds) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(run(seed), "");
        for (int m = 0; m < kMutationsPerSeed; ++m)
            EXPECT_EQ(run(halvo::script::fuzz::mutate(seed, rng, alphabet)), "") << "mutation " << m;
    }
}

TEST(ScriptJsonFuzzReplayTest, DeepDocumentsAreRefusedAndShallowOnesConverted) {
    struct Case {
        int depth;
        bool converted;
    };
    const Case cases[] = {
        {1, true}, {ScriptJson::kMaxDepth, true}, {ScriptJson::kMaxDepth + 2, false}, {100000, false}};
    for (const Case& c : cases) {
        const std::string text =
            std::string(static_cast<size_t>(c.depth), '[') + std::string(static_cast<size_t>(c.depth), ']');
        EXPECT_EQ(run(text), "") << c.depth;
        HSQUIRRELVM vm = sq_open(1024, -1, 0);
        bool converted = true;
        try {
            halvo::script::fuzz::jsonThroughScript(vm, nlohmann::json::parse(text));
        } catch (const Sqrat::Exception&) {
            converted = false;
        }
        EXPECT_EQ(converted, c.converted) << c.depth;
        EXPECT_EQ(sq_gettop(vm), 0);
        sq_close(vm);
    }
}

} // namespace
} // namespace script_json_fuzz_replay_test
} // namespace Toolkit::test
