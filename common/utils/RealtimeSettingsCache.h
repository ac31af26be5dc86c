#pragma once
// Mirrors registered settings into atomic values that a worker thread re-reads through the
// getters once a period (1000 ms unless told otherwise), the first time one period after
// construction. The thread reads only what the cache owns: a process may exit with the cache
// alive, and its thread then runs on through static destruction (platform/ModuleLifetime.h).

#include "common/utils/PeriodicWorker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace halvo {

class RealtimeSettingsCache {
  public:
    using IntGetter = std::function<std::int32_t(const std::string& key, std::int32_t defaultValue)>;
    using BoolGetter = std::function<bool(const std::string& key, bool defaultValue)>;
    using DoubleGetter = std::function<double(const std::string& key, double defaultValue)>;

    RealtimeSettingsCache(IntGetter intGetter, BoolGetter boolGetter, DoubleGetter doubleGetter,
                          std::uint32_t refreshPeriodMs = 1000);
    // Stops and joins the refresh thread before anything it uses goes away.
    ~RealtimeSettingsCache();

    RealtimeSettingsCache(const RealtimeSettingsCache&) = delete;
    RealtimeSettingsCache& operator=(const RealtimeSettingsCache&) = delete;

    // The id of key (the first is 1). A new key is read once through the bool getter; a key
    // registered before keeps its id and is not read again. Blocks on the cache's mutex.
    int addBoolSetting(const std::string& key, bool defaultValue);

  private:
    template <typename T> struct Entry {
        Entry(T defaultValue, T current) : defaultValue(defaultValue), current(current) {}
        T defaultValue;
        std::atomic<T> current;
    };

    void refreshAll();

    const std::string threadName;
    std::int32_t lastId = 0;
    IntGetter intGetter;
    BoolGetter boolGetter;
    DoubleGetter doubleGetter;
    std::map<int, std::string> keysById;
    std::map<std::string, Entry<std::int32_t>> intSettings;
    std::map<std::string, Entry<double>> doubleSettings;
    std::map<std::string, Entry<bool>> boolSettings;
    std::mutex mutex;
    PeriodicWorker worker;
};

} // namespace halvo
