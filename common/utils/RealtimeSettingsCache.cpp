#include "common/utils/RealtimeSettingsCache.h"

#include "common/utils/ReverseDomain.h"
#include "platform/ThreadName.h"

namespace halvo {

namespace {

template <typename Entries, typename Getter> void refreshEntries(Entries& entries, const Getter& getter) {
    for (auto& [key, entry] : entries)
        entry.current.exchange(getter(key, entry.defaultValue));
}

} // namespace

RealtimeSettingsCache::RealtimeSettingsCache(IntGetter intGetter, BoolGetter boolGetter,
                                             DoubleGetter doubleGetter, std::uint32_t refreshPeriodMs)
    : threadName(common::utils::reverseDomainPrefix(common::utils::kMakerDomain) +
                 ".brivo.RealtimeSettingsCacheThread"),
      intGetter(std::move(intGetter)), boolGetter(std::move(boolGetter)),
      doubleGetter(std::move(doubleGetter)) {
    worker.start(refreshPeriodMs, [this] { refreshAll(); });
}

RealtimeSettingsCache::~RealtimeSettingsCache() {
    worker.stop();
}

int RealtimeSettingsCache::addBoolSetting(const std::string& key, bool defaultValue) {
    std::lock_guard lock(mutex);
    for (const auto& [id, registeredKey] : keysById) {
        if (registeredKey == key)
            return id;
    }
    const int id = ++lastId;
    keysById.emplace(id, key);
    const bool value = boolGetter(key, defaultValue);
    boolSettings.try_emplace(key, defaultValue, value);
    return id;
}

void RealtimeSettingsCache::refreshAll() {
    // Named at every run, so that whatever a getter did to the name does not last.
    platform::setCurrentThreadName(threadName);

    std::lock_guard lock(mutex);
    refreshEntries(intSettings, intGetter);
    refreshEntries(doubleSettings, doubleGetter);
    refreshEntries(boolSettings, boolGetter);
}

} // namespace halvo
