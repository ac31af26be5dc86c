#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/ClassRegistry.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace Sqrat::test {
namespace engine_reuse_test {
namespace {

struct Lantern {
    int glow = 4;
    int brightness() const { return glow * 10; }
};

void bindLantern(HSQUIRRELVM v, const char* member) {
    Class<Lantern> lantern(v, "Lantern");
    lantern.Func(member, &Lantern::brightness);
    RootTable(v).Bind("Lantern", lantern);
}

bool lanternBound(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    const bool bound = ClassRegistry::pushClass(v, ClassType<Lantern>::tag());
    sq_settop(v, top);
    return bound;
}

// Runs `source` at the root; the value of root slot `name` as a bool (false when missing).
bool rootFlagAfter(HSQUIRRELVM v, const std::string& source, const char* name) {
    const SQInteger top = sq_gettop(v);
    bool flag = false;
    if (SQ_SUCCEEDED(
            sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "reuse", SQTrue))) {
        sq_pushroottable(v);
        if (SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse))) {
            sq_pushroottable(v);
            sq_pushstring(v, name, -1);
            SQBool value = SQFalse;
            if (SQ_SUCCEEDED(sq_get(v, -2)) && SQ_SUCCEEDED(sq_getbool(v, -1, &value)))
                flag = value != SQFalse;
        }
    }
    sq_settop(v, top);
    return flag;
}

// AddressSanitizer parks freed blocks in a quarantine (256 MB unless told otherwise) before handing
// them out again. Large blocks pushed through it move the engine's freed blocks out, back to the
// allocator. Elsewhere the allocator reuses freed blocks at once.
void flushAllocatorQuarantine() {
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kBlockBytes = std::size_t{64} << 20;
    constexpr int kBlocks = 6;
    for (int i = 0; i < kBlocks; ++i) {
        auto* block = static_cast<volatile char*>(std::malloc(kBlockBytes));
        if (block == nullptr)
            return;
        block[0] = 1;
        std::free(const_cast<char*>(block));
    }
#endif
}

TEST(EngineReuseTest, AnEngineAtAClosedEnginesAddressSeesNoneOfItsClasses) {
    constexpr int kRounds = 8;
    constexpr int kEnginesPerRound = 64;
    bool landed = false;
    for (int round = 0; round < kRounds && !landed; ++round) {
        HSQUIRRELVM closed = sq_open(1024, 0, 0);
        ASSERT_NE(closed, nullptr);
        bindLantern(closed, "brightness");
        ASSERT_TRUE(lanternBound(closed));
        ASSERT_TRUE(rootFlagAfter(closed, "::bound := (\"Lantern\" in getroottable());", "bound"));
        sq_close(closed);
        flushAllocatorQuarantine();

        // Kept open while looking, so that each new engine takes another freed block.
        std::vector<HSQUIRRELVM> opened;
        for (int i = 0; i < kEnginesPerRound && !landed; ++i) {
            HSQUIRRELVM v = sq_open(1024, 0, 0);
            ASSERT_NE(v, nullptr);
            opened.push_back(v);
            if (v != closed)
                continue;
            landed = true;
            RecordProperty("landed_after", std::to_string(round * kEnginesPerRound + i + 1) + " engines");
            EXPECT_FALSE(lanternBound(v));
            EXPECT_EQ(ClassRegistry::name(v, ClassType<Lantern>::tag()), "");
            EXPECT_FALSE(rootFlagAfter(v, "::bound := (\"Lantern\" in getroottable());", "bound"));
            // Binding again makes a class with the new member only.
            bindLantern(v, "shine");
            EXPECT_TRUE(
                rootFlagAfter(v, "::ok := Lantern().shine() == 40 && !(\"brightness\" in Lantern);", "ok"));
        }
        for (HSQUIRRELVM v : opened)
            sq_close(v);
    }
    EXPECT_TRUE(landed) << "no engine was opened at the closed engine's address";
}

} // namespace
} // namespace engine_reuse_test
} // namespace Sqrat::test
