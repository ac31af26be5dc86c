/*
 * Finds an impulse by key in a newest-first list and moves a hit to the front. A miss is built
 * without the lock held, then stored at the front unless empty, and the oldest entry goes once
 * there are more than kCapacity.
 */
#include "reverb/ImpulseCache.h"

#include <algorithm>
#include <utility>

namespace halvo::tarrow::audioprocessor {

std::shared_ptr<const dsp::SampleVector> ImpulseCache::get(const Key& key,
                                                           const std::function<dsp::SampleVector()>& make) {
    {
        const std::lock_guard guard(mutex);
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != entries.end()) {
            // splice relinks the node without invalidating found, so found->second still reads the
            // moved entry.
            entries.splice(entries.begin(), entries, found);
            return found->second;
        }
    }
    auto made = std::make_shared<const dsp::SampleVector>(make());
    if (made->empty())
        return made;
    const std::lock_guard guard(mutex);
    entries.emplace_front(key, made);
    if (entries.size() > kCapacity)
        entries.pop_back();
    return made;
}

} // namespace halvo::tarrow::audioprocessor
