#include "common/utils/Settings.h"

#include "common/utils/ReverseDomain.h"
#include "common/utils/StringConversion.h"
#include "platform/FileData.h"
#include "platform/SystemFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace halvo::common::utils {

namespace {

// A burst of reads closer together than this shares one file read.
constexpr std::int64_t kReadCacheWindowNs = 100'000'000;

std::string storedKey(std::string key) {
    std::replace(key.begin(), key.end(), '/', '.');
    return key;
}

} // namespace

Settings::Settings(bool system, const std::string& makerFolder, const std::string& makerDomain,
                   const std::string& productName, MonotonicClock clock)
    : clock(std::move(clock)) {
    // The maker folder takes no part in the path, but it must be valid text like the others.
    halvo::utils::toWideString(makerFolder);
    const std::wstring folder =
        system ? Toolkit::systemPreferencesFolder() : Toolkit::userPreferencesFolder();
    path = folder + L"/" + halvo::utils::toWideString(reverseDomainPrefix(makerDomain)) + L"." +
           halvo::utils::toWideString(productName) + L".plist";
}

platform::PropertyList Settings::readValue(const std::string& key, platform::PropertyList fallback) {
    if (key.empty())
        return fallback;

    std::lock_guard lock(mutex);
    const std::int64_t time = now();
    if (!cachedDictionary || time - lastReadTime > kReadCacheWindowNs) {
        cachedDictionary = {};
        auto dictionary = loadDictionary();
        if (!dictionary)
            return fallback;
        cachedDictionary = std::move(dictionary);
    }
    lastReadTime = time;

    auto value = cachedDictionary.valueForKey(storedKey(key));
    return value ? value : fallback;
}

bool Settings::writeValue(const std::string& key, const platform::PropertyList& value) {
    if (key.empty() || !value)
        return false;

    std::lock_guard lock(mutex);
    ensureFileLocked();
    // Read again rather than trusting the cache: another store may have written meanwhile.
    auto dictionary = loadDictionary();
    if (!dictionary)
        return false;
    dictionary.setValueForKey(storedKey(key), value);

    const auto bytes = dictionary.binaryData();
    if (!bytes || !platform::writeFileDataAtomically(path, *bytes))
        return false;

    cachedDictionary = {};
    return true;
}

void Settings::ensureFile() {
    std::lock_guard lock(mutex);
    ensureFileLocked();
}

void Settings::ensureFileLocked() {
    std::wstring normalized = path;
    Toolkit::normalizePathSeparators(normalized);
    const auto slash = normalized.rfind(L'/');
    if (slash != std::wstring::npos && slash > 0)
        Toolkit::createDirectories(normalized.substr(0, slash));

    const std::string name = Toolkit::fileSystemPath(normalized);
    if (std::FILE* existing = std::fopen(name.c_str(), "rb")) {
        std::fclose(existing);
        return;
    }
    // Exclusive creation: a file that another store wrote since the check above is kept.
    std::FILE* created = std::fopen(name.c_str(), "wbx");
    if (created == nullptr)
        return;
    if (const auto empty = platform::PropertyList::dictionary().binaryData())
        std::fwrite(empty->data(), 1, empty->size(), created);
    std::fclose(created);
}

std::int64_t Settings::now() const {
    if (clock)
        return clock();
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
}

platform::PropertyList Settings::loadDictionary() const {
    const auto bytes = platform::readFileData(path);
    if (!bytes)
        return {};
    auto dictionary = platform::PropertyList::fromBytes(*bytes);
    // A blank or damaged file would otherwise refuse every write for good.
    return dictionary.isDictionary() ? dictionary : platform::PropertyList::dictionary();
}

} // namespace halvo::common::utils
