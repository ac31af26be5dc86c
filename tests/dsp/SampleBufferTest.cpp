// Sample blocks on both sides of the mapping threshold: zeroed (also when a released block is
// handed out again), aligned, writable to their last sample, and mapped exactly from the threshold
// on, so that the engine's big buffers leave the process allocator alone. Released pages serve
// blocks of other sizes, cut from a larger block or joined from neighbours. In the AddressSanitizer
// tree, reads outside what a block hands out are reported, mapped or not.

#include "dsp/SampleBuffer.h"
#include "dsp/SampleAllocator.h"
#include "dsp/QConverror.h"
#include "platform/ModuleResources.h"
#include "support/AllocationCounter.h"
#include "support/ProcessMappings.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace halvo::test {
namespace sample_buffer_test {
namespace {

using dsp::SampleBuffer;

// The samples follow a 64-byte header in their block.
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kLastHeapSize = (SampleBuffer::kMappedBytes - kHeaderBytes) / sizeof(float) - 1;

struct Case {
    std::size_t size;
    bool mapped;
};

constexpr Case kCases[] = {
    {1, false},
    {130, false},              // a 64-point spectrum
    {kLastHeapSize, false},    // one sample below the threshold
    {kLastHeapSize + 1, true}, // the threshold itself
    {16386, true},             // an 8192-point spectrum
    {300 * 1024 + 5, true},    // an odd size spanning many pages
};

class SampleBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(SampleBufferTest, ZeroedAlignedWritableAndMappedFromTheThreshold) {
    const Case c = GetParam();
    SampleBuffer buffer(c.size);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), c.size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u);
    EXPECT_EQ(SampleBuffer::isMapped(buffer.data()), c.mapped);
    EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + c.size, [](float s) { return s == 0.0f; }));
    std::fill(buffer.data(), buffer.data() + c.size, 1.5f);
    EXPECT_EQ(buffer.data()[c.size - 1], 1.5f);
    buffer.clear();
    EXPECT_EQ(buffer.data()[c.size - 1], 0.0f);

    // Moving hands the block over; the raw calls give and take the same kind of block.
    SampleBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(moved.size(), c.size);
    const std::size_t mappedBefore = SampleBuffer::getMappedBytes();
    float* raw = SampleBuffer::allocate(c.size);
    EXPECT_EQ(SampleBuffer::isMapped(raw), c.mapped);
    EXPECT_EQ(raw[c.size - 1], 0.0f);
    // Mapped blocks count in whole pages.
    const std::size_t counted = SampleBuffer::getMappedBytes() - mappedBefore;
    const std::size_t bytes = kHeaderBytes + c.size * sizeof(float);
    if (c.mapped) {
        EXPECT_GE(counted, bytes);
        EXPECT_LT(counted, bytes + 65536);
    } else {
        EXPECT_EQ(counted, 0u);
    }
    // A block given back is zeroed when it is handed out again.
    std::fill(raw, raw + c.size, 2.5f);
    SampleBuffer::release(raw);
    EXPECT_EQ(SampleBuffer::getMappedBytes(), mappedBefore);
    float* again = SampleBuffer::allocate(c.size);
    EXPECT_TRUE(std::all_of(again, again + c.size, [](float s) { return s == 0.0f; }));
    SampleBuffer::release(again);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleBufferTest, ::testing::ValuesIn(kCases));

TEST(SampleBufferEmptyTest, NothingIsAllocatedForNoSamples) {
    EXPECT_EQ(SampleBuffer::allocate(0), nullptr);
    EXPECT_FALSE(SampleBuffer::isMapped(nullptr));
    SampleBuffer::release(nullptr);
    SampleBuffer empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

// The samples of a mapped block of `pages` whole pages.
std::size_t samplesInPages(std::size_t pages) {
    return (pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) - kHeaderBytes) / sizeof(float);
}

bool allZero(const float* samples, std::size_t size) {
    return std::all_of(samples, samples + size, [](float s) { return s == 0.0f; });
}

// A build at a new reverb time asks for blocks of new lengths: the pages the last one gave back
// serve them. The pool starts empty, so that what it holds is this test's alone.
TEST(SampleBufferPoolTest, ReleasedPagesServeBlocksOfOtherSizes) {
    platform::ModuleResources::endAll();
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    float* whole = SampleBuffer::allocate(samplesInPages(64));
    std::fill_n(whole, samplesInPages(64), 1.0f);
    const auto* start = reinterpret_cast<const char*>(whole);
    SampleBuffer::release(whole);

    // A smaller block is the front of the larger one, and the rest serves the next.
    const std::size_t mappedBefore = SampleBuffer::getMappedBytes();
    float* front = SampleBuffer::allocate(samplesInPages(16));
    float* rest = SampleBuffer::allocate(samplesInPages(48));
    EXPECT_EQ(reinterpret_cast<const char*>(front), start);
    EXPECT_EQ(reinterpret_cast<const char*>(rest), start + 16 * page);
    EXPECT_EQ(SampleBuffer::getMappedBytes() - mappedBefore, 64 * page);
    EXPECT_TRUE(allZero(front, samplesInPages(16)));
    EXPECT_TRUE(allZero(rest, samplesInPages(48)));
    std::fill_n(front, samplesInPages(16), 2.0f);
    std::fill_n(rest, samplesInPages(48), 3.0f);

    // Given back, the two neighbours serve a block longer than either.
    SampleBuffer::release(front);
    SampleBuffer::release(rest);
    EXPECT_EQ(SampleBuffer::getMappedBytes(), mappedBefore);
    float* joined = SampleBuffer::allocate(samplesInPages(60));
    EXPECT_EQ(reinterpret_cast<const char*>(joined), start);
    EXPECT_TRUE(allZero(joined, samplesInPages(60)));
    std::fill_n(joined, samplesInPages(60), 4.0f);
    SampleBuffer::release(joined);
    platform::ModuleResources::endAll();
}

// A session that rebuilds its chains for minutes gives blocks back while their neighbours are
// still in use, more of them than the pool keeps. Those past the pool's limit go back to the
// system, but not one by one: a block unmapped between neighbours still mapped splits their
// mapping, and a process splintered into thousands of mappings made every later build and every
// later instance slower. Here 2 x 520 blocks of 64 pages, every other one given back first, are
// 2 x 130 MB, past the pool's 128 MB: splintered, they would leave some 520 mappings more. The
// sanitizer's own bookkeeping of the memory described to it may add a few dozen.
constexpr int kFewMappings = 64;

TEST(SampleBufferPoolTest, BlocksGivenBackPastTheLimitLeaveNoSplinteredMappings) {
    constexpr std::size_t kBlocks = 2 * 520;
    platform::ModuleResources::endAll();
    const int mappingsBefore = ProcessMappings::count();
    std::vector<float*> blocks;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        blocks.push_back(SampleBuffer::allocate(samplesInPages(64)));
        blocks.back()[0] = 1.0f;
    }
    for (const std::size_t first : {std::size_t{0}, std::size_t{1}})
        for (std::size_t b = first; b < kBlocks; b += 2)
            SampleBuffer::release(blocks[b]);
    EXPECT_EQ(SampleBuffer::getMappedBytes(), 0u);
    EXPECT_LE(ProcessMappings::count(), mappingsBefore + kFewMappings);

    // What the pool kept serves again, zeroed.
    float* again = SampleBuffer::allocate(samplesInPages(256));
    EXPECT_TRUE(allZero(again, samplesInPages(256)));
    SampleBuffer::release(again);
    platform::ModuleResources::endAll();
    EXPECT_LE(ProcessMappings::count(), mappingsBefore + kFewMappings);
}

// A block the system has no room for is refused with the engine's code for exhausted memory, and
// the pool goes on serving as before.
TEST(SampleBufferPoolTest, ABlockTheSystemRefusesLeavesThePoolServing) {
    platform::ModuleResources::endAll();
    float* kept = SampleBuffer::allocate(samplesInPages(16));
    std::fill_n(kept, samplesInPages(16), 1.0f);
    const std::size_t mappedBefore = SampleBuffer::getMappedBytes();
    EXPECT_THROW(static_cast<void>(SampleBuffer::allocate(std::size_t{1} << 60)), dsp::QConverror);
    EXPECT_EQ(SampleBuffer::getMappedBytes(), mappedBefore);
    float* next = SampleBuffer::allocate(samplesInPages(16));
    EXPECT_TRUE(allZero(next, samplesInPages(16)));
    std::fill_n(next, samplesInPages(16), 2.0f);
    EXPECT_EQ(kept[samplesInPages(16) - 1], 1.0f);
    SampleBuffer::release(kept);
    SampleBuffer::release(next);
    EXPECT_EQ(SampleBuffer::getMappedBytes(), mappedBefore - 16 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    platform::ModuleResources::endAll();
}

// A release whose list of waiting blocks finds no memory gives its block back to the system and
// leaves the pool as it was: each allocation of the release fails in turn (the pool already holds
// a smaller block, so the release is not its first), and the blocks asked for next are whole,
// zeroed and writable.
TEST(SampleBufferPoolTest, AReleaseThatFindsNoMemoryLeavesThePoolServing) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "the failing operator new is not available in this tree";
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        platform::ModuleResources::endAll();
        float* released = SampleBuffer::allocate(samplesInPages(8));
        SampleBuffer::release(SampleBuffer::allocate(samplesInPages(2)));
        AllocationCounter::failOperatorNew(n);
        SampleBuffer::release(released);
        AllocationCounter::failOperatorNew(0);
        for (const std::size_t pages : {8u, 4u, 1u}) {
            float* block = SampleBuffer::allocate(samplesInPages(pages));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(allZero(block, samplesInPages(pages)));
            std::fill_n(block, samplesInPages(pages), 1.0f);
            SampleBuffer::release(block);
        }
    }
    platform::ModuleResources::endAll();
}

// Reads the sanitizer must see in the engine's memory, each of a block of the mapped sizes.
struct BadRead {
    const char* name;
    void (*read)();
};

void PrintTo(const BadRead& read, std::ostream* out) {
    *out << read.name;
}

float readAt(const float* samples, std::ptrdiff_t index) {
    const volatile float* sample = samples + index;
    return *sample;
}

constexpr std::size_t kMappedSize = 2000;

const BadRead kBadReads[] = {
    {"OnePastTheEnd",
     [] {
         const SampleBuffer buffer(kMappedSize);
         readAt(buffer.data(), kMappedSize);
     }},
    {"OneBeforeTheStart",
     [] {
         const SampleBuffer buffer(kMappedSize);
         readAt(buffer.data(), -1);
     }},
    {"AfterRelease",
     [] {
         float* block = SampleBuffer::allocate(kMappedSize);
         SampleBuffer::release(block);
         readAt(block, 0);
     }},
    // Its block is rounded up to a size the pool serves again; the rounding is not the vector's.
    {"PastASampleVectorsSize",
     [] {
         const dsp::SampleVector vector(kMappedSize);
         ASSERT_LT(kMappedSize, SampleBuffer::reusableSize(kMappedSize));
         readAt(vector.data(), kMappedSize);
     }},
};

class SampleBufferSanitizerTest : public ::testing::TestWithParam<BadRead> {};

TEST_P(SampleBufferSanitizerTest, AReadOutsideTheSamplesIsReported) {
#if defined(HALVO_ADDRESS_SANITIZER_BUILD)
    EXPECT_TRUE(SampleBuffer::isMapped(SampleBuffer(kMappedSize).data()));
    // The report needs no symbols, whose reading takes 0.4 s per case.
    const char* options = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironment quick("ASAN_OPTIONS",
                                  (std::string(options ? options : "") + ":symbolize=0").c_str());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().read(), "AddressSanitizer: use-after-poison");
#else
    GTEST_SKIP() << "only the AddressSanitizer tree checks reads";
#endif
}

INSTANTIATE_TEST_SUITE_P(Reads, SampleBufferSanitizerTest, ::testing::ValuesIn(kBadReads),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sample_buffer_test
} // namespace halvo::test
