// Chain builds fetch and resample from one shared pack at once: the onset cache (shared lock to
// read, exclusive to insert, the search outside the lock) and the shared table cache must give
// every thread the same onsets, impulses and tables. Run under ThreadSanitizer.

#include "TestPacks.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/ResampleImpulse.h"
#include "reverb/ResamplerTableCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace impulse_fetch_stress_test {

namespace {

TEST(ImpulseFetchStressTest, ThreadsAgreeOnOnsetsImpulsesAndTables) {
    const halvo::test::LoadedPack loaded(halvo::test::completeWriter(2).write());
    const auto& pack = *loaded.pack;
    const auto& entries = pack.getEntries();
    // Reference results, from a pack object of its own (so its cache stays cold).
    const halvo::test::LoadedPack referencePack(halvo::test::completeWriter(2).write());
    std::vector<halvo::dsp::SampleVector> expected;
    for (const auto& entry : referencePack.pack->getEntries())
        expected.push_back(*halvo::tarrow::data::decodeImpulse(*referencePack.pack, entry, 0, false));
    const auto expectedResampled = halvo::tarrow::audioprocessor::resampleImpulse(expected[0], 48000.0);

    halvo::tarrow::audioprocessor::ResamplerTableCache tables;
    constexpr int threadCount = 6;
    constexpr int rounds = 15;
    std::atomic<int> mismatches{0};
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    const std::size_t i = (k * 7 + static_cast<std::size_t>(t)) % entries.size();
                    const auto impulse = halvo::tarrow::data::decodeImpulse(pack, entries[i], 0, false);
                    if (!impulse || *impulse != expected[i])
                        ++mismatches;
                    if (pack.getCachedImpulseStart(entries[i]) != 10u + 3u * (i % 9))
                        ++mismatches;
                }
            const auto resampled =
                halvo::tarrow::audioprocessor::resampleImpulse(expected[0], 48000.0, tables);
            if (resampled != expectedResampled)
                ++mismatches;
        });
    // A reader of the cache beside the fetches sees nothing or the final onset.
    std::thread reader([&] {
        while (running)
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const auto onset = pack.getCachedImpulseStart(entries[i]);
                if (onset != 0 && onset != 10u + 3u * (i % 9))
                    ++mismatches;
            }
    });
    for (std::thread& thread : threads)
        thread.join();
    running = false;
    reader.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(tables.get(48000), tables.get(48000));
}

} // namespace

} // namespace impulse_fetch_stress_test
