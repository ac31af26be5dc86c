// The module's exit ends the pool of mapped blocks while loader threads may still be giving back
// the blocks of a build that outlived its instance. Each round here releases and takes mapped
// blocks on several threads while the main thread ends the module's resources: every block must
// come back zeroed and whole, and the count of mapped bytes must match what is alive (under TSan,
// a pool ended under a thread still using it shows as a race).
//
// Blocks given back on two threads at once meet only under the pool's lock: nothing else orders
// the two gives, so under ThreadSanitizer a give without the lock is a race on every run, whatever
// the interleaving; elsewhere both blocks must be in the pool afterwards.

#include "dsp/SampleBuffer.h"
#include "platform/ModuleResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace halvo::test {
namespace sample_buffer_stress_test {
namespace {

using dsp::SampleBuffer;

constexpr std::size_t kSize = SampleBuffer::kMappedBytes; // four times the threshold in bytes

TEST(SampleBufferStress, BlocksGivenBackWhileTheModuleEndsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    constexpr int kBlocksPerThread = 6;
    std::atomic<int> faults{0};

    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        std::vector<std::vector<SampleBuffer>> kept(kThreads);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::vector<SampleBuffer> blocks;
                for (int i = 0; i < kBlocksPerThread; ++i) {
                    blocks.emplace_back(kSize);
                    std::fill_n(blocks.back().data(), kSize, 1.0f);
                }
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                for (auto& block : blocks) {
                    block = SampleBuffer(); // given back to the pool
                    SampleBuffer again(kSize);
                    if (!std::all_of(again.data(), again.data() + kSize, [](float s) { return s == 0.0f; }))
                        faults.fetch_add(1);
                    std::fill_n(again.data(), kSize, 2.0f);
                    block = std::move(again);
                }
                kept[static_cast<std::size_t>(t)] = std::move(blocks);
            });
        while (ready.load() < kThreads)
            std::this_thread::yield();
        go.store(true);
        platform::ModuleResources::endAll();
        for (auto& thread : threads)
            thread.join();

        std::size_t alive = 0;
        for (const auto& blocks : kept)
            for (const auto& block : blocks) {
                alive += block.size();
                if (!std::all_of(block.data(), block.data() + block.size(),
                                 [](float s) { return s == 2.0f; }))
                    faults.fetch_add(1);
            }
        EXPECT_EQ(alive, std::size_t{kThreads} * kBlocksPerThread * kSize);
        EXPECT_GE(SampleBuffer::getMappedBytes(), alive * sizeof(float));
        kept.clear();
        EXPECT_EQ(SampleBuffer::getMappedBytes(), 0u) << "round " << round;
    }
    platform::ModuleResources::endAll();
    EXPECT_EQ(faults.load(), 0);
}

TEST(SampleBufferStress, BlocksGivenBackOnTwoThreadsBothReachThePool) {
    constexpr std::size_t kPoolTestSize = 3 * kSize;
    constexpr int kRounds = 8;
    platform::ModuleResources::endAll();
    // The pool is made here, before the threads: its making takes locks that would order them.
    SampleBuffer(kPoolTestSize).clear();

    for (int round = 0; round < kRounds; ++round) {
        SampleBuffer first(kPoolTestSize);
        SampleBuffer second(kPoolTestSize);
        const float* given[] = {first.data(), second.data()};
        std::thread a([&] { first = SampleBuffer(); });
        std::thread b([&] { second = SampleBuffer(); });
        a.join();
        b.join();

        SampleBuffer again(kPoolTestSize);
        SampleBuffer andAgain(kPoolTestSize);
        std::vector<const float*> taken{again.data(), andAgain.data()};
        std::sort(taken.begin(), taken.end());
        std::sort(std::begin(given), std::end(given));
        EXPECT_EQ(taken, std::vector<const float*>(std::begin(given), std::end(given))) << "round " << round;
    }
    platform::ModuleResources::endAll();
}

} // namespace
} // namespace sample_buffer_stress_test
} // namespace halvo::test
