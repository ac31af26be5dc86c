// Small blocks are kept in the engine: a script that drops a batch of objects and makes another,
// of the same sizes or of others, takes no new memory for it; chunks no block uses go back to the
// system on request; a kept block is out of bounds to AddressSanitizer until it is handed out again.

#include "ScriptHarness.h"

#include "script/SharedState.h"
#include "script/SmallBlockPool.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>
#include <vector>

namespace halvo::script::test {
namespace small_block_pool_test {
namespace {

TEST(SmallBlockPoolTest, DroppedBatchesAreRebuiltInTheSameMemory) {
    ScriptHarness h;
    const ScriptRun defined =
        h.run("tree := function(d) { return d == 0 ? { l = null, r = null } : { l = tree(d - 1), r = tree(d "
              "- 1) }; };\n"
              "count := function(t) { return t == null ? 0 : 1 + count(t.l) + count(t.r); };\n"
              "chain := function(n) { var c = null; for (var i = 0; i < n; i++) c = [c, i, \"link \" + i]; "
              "return c; };");
    ASSERT_EQ(defined.error, "");
    SharedState& shared = h.vm()->shared();
    EXPECT_EQ(h.run("print(count(tree(12)));").printed, "8191");
    const size_t held = shared.heldBytes();
    const uint64_t taken = shared.smallBlocks().chunksTaken();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(h.run("print(count(tree(12)));").printed, "8191");
        EXPECT_EQ(shared.heldBytes(), held) << "round " << round;
    }
    // Other sizes (arrays of three, short strings) take the chunks the tables left.
    EXPECT_EQ(h.run("var c = chain(6000); print(c[1]);").printed, "5999");
    EXPECT_EQ(shared.heldBytes(), held);
    EXPECT_EQ(shared.smallBlocks().chunksTaken(), taken) << "nothing was taken from the system again";
}

TEST(SmallBlockPoolTest, FreeChunksServeAnyClassAndGoBackOnRequest) {
    SmallBlockPool pool;
    std::vector<void*> blocks;
    while (pool.heldBytes() < 2 * SmallBlockPool::kChunkBytes) {
        void* p = pool.tryAllocate(48);
        blocks.push_back(p != nullptr ? p : pool.allocateWithNewChunk(48));
    }
    const size_t held = pool.heldBytes();
    for (void* p : blocks)
        pool.release(p);
    EXPECT_EQ(pool.heldBytes(), held) << "the chunks are kept";
    void* other = pool.tryAllocate(1000);
    ASSERT_NE(other, nullptr) << "a free chunk serves another class";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % 16, 0u);
    pool.release(other);
    pool.releaseFreeChunks();
    EXPECT_EQ(pool.heldBytes(), 0u);
}

#if defined(HALVO_ADDRESS_SANITIZER_BUILD)
TEST(SmallBlockPoolTest, KeptBlocksArePoisoned) {
    SmallBlockPool pool;
    auto* a = static_cast<char*>(pool.allocateWithNewChunk(40));
    auto* b = static_cast<char*>(pool.tryAllocate(40));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(__asan_region_is_poisoned(a, 40));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 40)) << "past the size asked for";
    pool.release(a);
    EXPECT_TRUE(__asan_address_is_poisoned(a)) << "released";
    void* again = pool.tryAllocate(40);
    EXPECT_EQ(again, a);
    EXPECT_FALSE(__asan_region_is_poisoned(a, 40));
    pool.release(again);
    pool.release(b);
}
#endif

} // namespace
} // namespace small_block_pool_test
} // namespace halvo::script::test
