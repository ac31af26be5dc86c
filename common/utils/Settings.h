#pragma once
// The per-user settings file: one binary property list holding a dictionary. Reads that come in
// bursts are served from the dictionary read last; every write goes back to the file at once,
// atomically, so that other stores over the same file see the old or the new file, never a part.

#include "platform/PropertyList.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace halvo::common::utils {

class Settings {
  public:
    // Nanoseconds of a monotonic clock. Empty means the steady clock.
    using MonotonicClock = std::function<std::int64_t()>;

    // No file access here. The texts are converted with toWideString, whose
    // std::runtime_error("Conversion failed") escapes.
    Settings(bool system, const std::string& makerFolder, const std::string& makerDomain,
             const std::string& productName, MonotonicClock clock = {});

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The value stored under key ("/" in the key stands for "."), or fallback. Blocks on the
    // store's mutex and may read the file.
    platform::PropertyList readValue(const std::string& key, platform::PropertyList fallback = {});

    // Stores value under key and writes the whole file back. False for an empty key, no value,
    // or a file that cannot be read or written; the old file is then left as it was.
    bool writeValue(const std::string& key, const platform::PropertyList& value);

    // Creates the folder and, when there is no file yet, a file holding an empty dictionary.
    // Blocks on the store's mutex.
    void ensureFile();

  private:
    void ensureFileLocked();
    std::int64_t now() const;
    // The file's dictionary: an empty one for a blank or damaged file, none when the file
    // cannot be read at all.
    platform::PropertyList loadDictionary() const;

    std::wstring path;
    std::mutex mutex;
    std::int64_t lastReadTime = 0;
    platform::PropertyList cachedDictionary;
    MonotonicClock clock;
};

} // namespace halvo::common::utils
