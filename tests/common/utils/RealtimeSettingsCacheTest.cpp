#include "common/utils/RealtimeSettingsCache.h"

#include "platform/ThreadName.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace realtime_settings_cache_test {

namespace {

using halvo::RealtimeSettingsCache;

constexpr const char* kThreadName = "com.halvo.brivo.RealtimeSettingsCacheThread";
constexpr std::uint32_t kNeverMs = 600'000; // no refresh within any test
constexpr auto kDestructionBound = std::chrono::milliseconds(250);

struct GetterCall {
    std::string type;
    std::string key;
    double defaultValue;
    bool onCallerThread;
    std::string threadName;
};

// Records every getter call. Calls on the refresh thread rename it afterwards, so that a run that
// did not name the thread again would be seen by the next one.
class GetterLog {
  public:
    explicit GetterLog(std::thread::id caller) : caller(caller) {}

    template <typename T> T record(const char* type, const std::string& key, T defaultValue) {
        const bool onCaller = std::this_thread::get_id() == caller;
        {
            std::lock_guard lock(mutex);
            calls.push_back(
                {type, key, static_cast<double>(defaultValue), onCaller, platform::currentThreadName()});
            changed.notify_all();
        }
        if (!onCaller)
            platform::setCurrentThreadName("renamed");
        return defaultValue;
    }

    std::vector<GetterCall> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Waits until count calls were made on the refresh thread after the first `after` calls;
    // the limit only keeps a broken cache from hanging the suite.
    bool waitForRefreshCalls(std::size_t after, std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            std::size_t found = 0;
            for (std::size_t i = after; i < calls.size(); ++i)
                found += calls[i].onCallerThread ? 0 : 1;
            return found >= count;
        });
    }

  private:
    std::thread::id caller;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GetterCall> calls;
};

std::unique_ptr<RealtimeSettingsCache> makeCache(GetterLog& log, std::uint32_t periodMs) {
    return std::make_unique<RealtimeSettingsCache>(
        [&log](const std::string& key, std::int32_t value) { return log.record("int", key, value); },
        [&log](const std::string& key, bool value) { return log.record("bool", key, value); },
        [&log](const std::string& key, double value) { return log.record("double", key, value); }, periodMs);
}

TEST(RealtimeSettingsCache, RegistrationReadsANewKeyOnceAndKeepsItsId) {
    GetterLog log(std::this_thread::get_id());
    auto cache = makeCache(log, kNeverMs);

    EXPECT_EQ(cache->addBoolSetting("presetCreation", false), 1);
    EXPECT_EQ(cache->addBoolSetting("presetCreation", true), 1);
    EXPECT_EQ(cache->addBoolSetting("other", true), 2);
    EXPECT_EQ(cache->addBoolSetting("presetCreation", false), 1);
    EXPECT_EQ(cache->addBoolSetting("other", false), 2);

    const auto calls = log.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, "bool");
    EXPECT_EQ(calls[0].key, "presetCreation");
    EXPECT_EQ(calls[0].defaultValue, 0.0);
    EXPECT_TRUE(calls[0].onCallerThread);
    EXPECT_EQ(calls[1].key, "other");
    EXPECT_EQ(calls[1].defaultValue, 1.0);
}

TEST(RealtimeSettingsCache, RefreshRunsOnTheNamedThreadInKeyOrder) {
    GetterLog log(std::this_thread::get_id());
    auto cache = makeCache(log, 2);
    cache->addBoolSetting("b", false);
    cache->addBoolSetting("c", true);
    cache->addBoolSetting("a", true);

    // A refresh and a registration hold the same mutex, so every refresh call logged after the
    // last registration belongs to a run over all three keys.
    std::size_t lastRegistration = 0;
    const auto before = log.snapshot();
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].onCallerThread)
            lastRegistration = i;
    ASSERT_TRUE(log.waitForRefreshCalls(lastRegistration + 1, 6));
    cache.reset();

    const auto calls = log.snapshot();
    std::vector<GetterCall> refreshes;
    for (std::size_t i = lastRegistration + 1; i < calls.size(); ++i)
        refreshes.push_back(calls[i]);
    ASSERT_GE(refreshes.size(), 6u);
    const struct {
        const char* key;
        double defaultValue;
    } expected[] = {{"a", 1.0}, {"b", 0.0}, {"c", 1.0}};
    for (std::size_t i = 0; i < refreshes.size(); ++i) {
        SCOPED_TRACE("refresh call " + std::to_string(i));
        EXPECT_EQ(refreshes[i].type, "bool");
        EXPECT_EQ(refreshes[i].key, expected[i % 3].key);
        EXPECT_EQ(refreshes[i].defaultValue, expected[i % 3].defaultValue);
        // The getters rename the thread, so only the first call of a run sees the name the run set.
        if (i % 3 == 0) {
            EXPECT_EQ(refreshes[i].threadName, kThreadName);
        }
    }
}

TEST(RealtimeSettingsCache, DestroyingWhileTheThreadWaitsReturns) {
    for (const std::uint32_t periodMs : {1000u, kNeverMs}) {
        GetterLog log(std::this_thread::get_id());
        auto cache = makeCache(log, periodMs);
        cache->addBoolSetting("presetCreation", false);
        // Let the thread get past its yields into the sleeping steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        cache.reset();
        const auto took = std::chrono::steady_clock::now() - start;
        // Waking the thread takes microseconds; the bound leaves room for a loaded machine and still
        // fails a cache that sleeps out its 1,000 ms period.
        EXPECT_LT(took, kDestructionBound) << "period " << periodMs << " ms";
    }
}

TEST(RealtimeSettingsCache, DestructionWaitsForARunningRefresh) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto cache = std::make_unique<RealtimeSettingsCache>(
        [](const std::string&, std::int32_t value) { return value; },
        [&](const std::string&, bool value) {
            if (platform::currentThreadName() == kThreadName && !entered.exchange(true)) {
                // Hold the first refresh while the test destroys the cache: the maps and the
                // mutex must outlive it.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                finished = true;
            }
            return value;
        },
        [](const std::string&, double value) { return value; }, 1);
    cache->addBoolSetting("presetCreation", false);
    while (!entered)
        std::this_thread::yield();
    cache.reset();
    EXPECT_TRUE(finished);
}

} // namespace

} // namespace realtime_settings_cache_test
