#include "toolkit_multiwindow/scripthost/NotificationRing.h"

#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Toolkit::test {
namespace notification_ring_stress_test {
namespace {

constexpr std::uint32_t kParameters = 137;
constexpr int kProducers = 4;
constexpr std::uint32_t kWordsPerProducer = 250'000;

// Four threads change parameters as fast as they can while the GUI thread drains. A producer counts
// a change before pushing its word, and the drainer notes each reported parameter's count after the
// drain: whether the word arrived or was lost to a full ring (and resynced), the count noted for a
// parameter ends at its last change.
// Lossy producers push once and go on, as the audio thread does, so most words of a flat-out run
// are lost and resynced; patient producers wait for room, so every word travels through the ring.
enum class Producers { Lossy, Patient };

class NotificationRingStressTest : public testing::TestWithParam<Producers> {};

TEST_P(NotificationRingStressTest, EveryParametersLastChangeIsReported) {
    const bool patient = GetParam() == Producers::Patient;
    NotificationRing ring(kParameters);
    std::unique_ptr<std::atomic<std::uint32_t>[]> changes(new std::atomic<std::uint32_t>[kParameters]);
    for (std::uint32_t p = 0; p < kParameters; ++p)
        changes[p].store(0);
    std::vector<std::uint32_t> noted(kParameters, 0);
    std::atomic<int> running{kProducers};
    std::array<std::size_t, kProducers> producerAllocations{};
    std::atomic<std::uint32_t> lostPushes{0};

    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&, t] {
            std::uint32_t lost = 0;
            {
                halvo::test::AllocationCounter counter;
                for (std::uint32_t i = 0; i < kWordsPerProducer; ++i) {
                    const std::uint32_t p = (i * 31u + static_cast<std::uint32_t>(t) * 7u) % kParameters;
                    changes[p].fetch_add(1);
                    const std::int32_t word = NotificationRing::makeWord(ParameterValueChanged, p);
                    if (!ring.push(word)) {
                        ++lost;
                        while (patient && !ring.push(word))
                            std::this_thread::yield();
                    }
                }
                producerAllocations[static_cast<std::size_t>(t)] = counter.allocations();
            }
            lostPushes.fetch_add(lost);
            running.fetch_sub(1);
        });

    std::size_t drainAllocations = 0;
    std::uint32_t badWords = 0;
    {
        halvo::test::AllocationCounter counter;
        bool lastRound = false;
        for (;;) {
            // Once the producers are done, drain until nothing is left (the drain is bounded).
            if (running.load() == 0)
                lastRound = true;
            const auto words = ring.drain();
            for (const std::int32_t word : words) {
                const auto p = static_cast<std::uint32_t>(word) & 0xFFFFu;
                if ((word >> 16) != ParameterValueChanged || p >= kParameters) {
                    ++badWords;
                    continue;
                }
                noted[p] = changes[p].load();
            }
            if (lastRound && words.empty() && !ring.resyncPending())
                break;
        }
        drainAllocations = counter.allocations();
    }
    for (std::thread& producer : producers)
        producer.join();

    EXPECT_EQ(badWords, 0u);
    for (std::uint32_t p = 0; p < kParameters; ++p)
        EXPECT_EQ(noted[p], changes[p].load()) << "parameter " << p;
    if (halvo::test::AllocationCounter::kCounting) {
        for (const std::size_t allocations : producerAllocations)
            EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(drainAllocations, 0u);
    }
    // Not asserted (it depends on scheduling), only shown: how often the resync was needed.
    RecordProperty("lostPushes", static_cast<int>(lostPushes.load()));
}

INSTANTIATE_TEST_SUITE_P(Producers, NotificationRingStressTest,
                         testing::Values(Producers::Lossy, Producers::Patient),
                         [](const testing::TestParamInfo<Producers>& info) {
                             return info.param == Producers::Lossy ? std::string("Lossy")
                                                                   : std::string("Patient");
                         });

} // namespace
} // namespace notification_ring_stress_test
} // namespace Toolkit::test
