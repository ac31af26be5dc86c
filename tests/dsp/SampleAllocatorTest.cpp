// Sample vectors: large ones are the engine's mapped blocks, small ones stay with operator new, and
// a released block serves the next vector of a similar length, so that impulses whose lengths
// change from one chain build to the next reuse pages instead of faulting in fresh ones.

#include "dsp/SampleAllocator.h"
#include "dsp/SampleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace halvo::test {
namespace sample_allocator_test {
namespace {

using dsp::SampleBuffer;
using dsp::SampleVector;

constexpr std::size_t kFirstMappedSize =
    (SampleBuffer::kMappedBytes - SampleBuffer::kHeaderBytes) / sizeof(float);

TEST(SampleAllocatorTest, LargeVectorsAreMappedBlocksAndSmallOnesAreNot) {
    const std::size_t before = SampleBuffer::getMappedBytes();
    {
        const SampleVector small(100, 1.0f);
        EXPECT_EQ(SampleBuffer::getMappedBytes(), before);
        SampleVector large(100000, 0.5f);
        EXPECT_TRUE(SampleBuffer::isMapped(large.data()));
        EXPECT_GE(SampleBuffer::getMappedBytes() - before, 100000 * sizeof(float));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % 64, 0u);
        EXPECT_TRUE(std::all_of(large.begin(), large.end(), [](float s) { return s == 0.5f; }));
        // Growing moves the samples into a larger block and gives the old one back.
        large.resize(300000, 2.0f);
        EXPECT_TRUE(SampleBuffer::isMapped(large.data()));
        EXPECT_EQ(large[99999], 0.5f);
        EXPECT_EQ(large.back(), 2.0f);
        const SampleVector copy = large;
        EXPECT_EQ(copy, large);
    }
    EXPECT_EQ(SampleBuffer::getMappedBytes(), before);
}

TEST(SampleAllocatorTest, AReleasedBlockServesTheNextVectorOfASimilarLength) {
    // 940 and 960 kB fall into the same of the eight sizes between 512 KiB and 1 MiB.
    const float* first = nullptr;
    {
        const SampleVector decoded(240000, 1.0f);
        first = decoded.data();
    }
    const SampleVector next(235000, 0.0f);
    EXPECT_EQ(next.data(), first);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](float s) { return s == 0.0f; }));
}

TEST(SampleAllocatorTest, ReusableSizesComeInEightStepsPerOctave) {
    EXPECT_EQ(SampleBuffer::reusableSize(0), 0u);
    EXPECT_EQ(SampleBuffer::reusableSize(kFirstMappedSize - 1), kFirstMappedSize - 1);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t size = kFirstMappedSize; size < 20'000'000; size = size * 9 / 8 + 7) {
        const std::size_t reusable = SampleBuffer::reusableSize(size);
        const std::size_t bytes = SampleBuffer::kHeaderBytes + reusable * sizeof(float);
        const std::size_t asked = SampleBuffer::kHeaderBytes + size * sizeof(float);
        EXPECT_GE(reusable, size);
        // At most one eighth more (or, for blocks of a few pages, the pages they take anyway),
        // and the whole block in whole pages (no page left half used).
        EXPECT_LE(bytes, std::max(asked + asked / 8, (asked + page - 1) / page * page)) << size;
        EXPECT_EQ(bytes % page, 0u) << size;
        EXPECT_EQ(SampleBuffer::reusableSize(reusable), reusable) << size;
    }
}

} // namespace
} // namespace sample_allocator_test
} // namespace halvo::test
