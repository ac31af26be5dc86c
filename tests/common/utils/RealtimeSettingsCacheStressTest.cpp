#include "common/utils/RealtimeSettingsCache.h"

#include "platform/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace realtime_settings_cache_stress_test {

namespace {

constexpr int kKeys = 32;
constexpr int kThreads = 4;
constexpr int kRounds = 1000;

// Threads register overlapping keys in different orders while the refresh thread runs every
// millisecond. Each key must get one id, the ids must be 1 to kKeys, and each key must be read
// once for its registration, however often it is registered.
TEST(RealtimeSettingsCacheStress, ConcurrentRegistrationGivesOneIdPerKey) {
    std::atomic<int> registrationReads{0};
    std::atomic<int> refreshReads{0};
    auto isRefreshThread = [] {
        return platform::currentThreadName() == "com.halvo.brivo.RealtimeSettingsCacheThread";
    };

    halvo::RealtimeSettingsCache cache([](const std::string&, std::int32_t value) { return value; },
                                       [&](const std::string& key, bool value) {
                                           ++(isRefreshThread() ? refreshReads : registrationReads);
                                           return key.size() % 2 == 0 ? value : !value;
                                       },
                                       [](const std::string&, double value) { return value; }, 1);

    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back("key" + std::to_string(i));

    std::vector<std::map<std::string, int>> idsSeen(kThreads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            auto order = keys;
            for (int round = 0; round < kRounds; ++round) {
                std::shuffle(order.begin(), order.end(), random);
                for (const auto& key : order) {
                    const int id = cache.addBoolSetting(key, round % 2 == 0);
                    const auto [entry, added] = idsSeen[t].try_emplace(key, id);
                    if (!added && entry->second != id)
                        ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::printf("%d refresh reads during registration\n", refreshReads.load());
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(registrationReads, kKeys);
    std::set<int> ids;
    for (const auto& [key, id] : idsSeen[0])
        ids.insert(id);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), kKeys);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(idsSeen[t], idsSeen[0]) << "thread " << t;
}

} // namespace

} // namespace realtime_settings_cache_stress_test
