// Sample blocks on both sides of the mapping threshold: zeroed (also when a released block is
// handed out again), aligned, writable to their last sample, and mapped exactly from the threshold
// on, so that the engine's big buffers leave the process allocator alone. In the AddressSanitizer
// tree, reads outside what a block hands out are reported, mapped or not.

#include "dsp/SampleBuffer.h"
#include "dsp/SampleAllocator.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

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
