#pragma once
// The microphone impulses of the last builds, as fetched (trimmed and converted to the working
// rate), so that a build for a new reverb time or width at the same position does not decode and
// convert them again: a host's ramp builds one chain after another from the same impulses. Holds
// the newest kCapacity impulses (one position's two strips); any thread.

#include "dsp/SampleAllocator.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace halvo::tarrow::audioprocessor {

class ImpulseCache {
  public:
    static constexpr std::size_t kCapacity = 18;

    struct Key {
        const void* entry = nullptr; // the pack's index entry
        double targetRate = 0.0;
        double startOverride = 0.0;
        bool hasOverride = false;
        bool operator==(const Key&) const = default;
    };

    // The impulse held for key, else what make() returns, which is kept unless it is empty (a
    // cancelled fetch). Shared, not copied: an impulse is read by every build of its position, and
    // copies of a build's 18 impulses were a tenth of its CPU. make() runs outside the cache's lock.
    std::shared_ptr<const dsp::SampleVector> get(const Key& key,
                                                 const std::function<dsp::SampleVector()>& make);

  private:
    std::mutex mutex;
    // Newest first.
    std::list<std::pair<Key, std::shared_ptr<const dsp::SampleVector>>> entries;
};

} // namespace halvo::tarrow::audioprocessor
