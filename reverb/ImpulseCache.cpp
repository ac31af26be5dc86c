#include "reverb/ImpulseCache.h"

#include <algorithm>
#include <utility>

namespace halvo::tarrow::audioprocessor {

dsp::SampleVector ImpulseCache::get(const Key& key, const std::function<dsp::SampleVector()>& make) {
    std::shared_ptr<const dsp::SampleVector> held;
    {
        const std::lock_guard guard(mutex);
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != entries.end()) {
            entries.splice(entries.begin(), entries, found);
            held = found->second;
        }
    }
    if (held)
        return *held;
    dsp::SampleVector made = make();
    if (made.empty())
        return made;
    auto kept = std::make_shared<const dsp::SampleVector>(made);
    const std::lock_guard guard(mutex);
    entries.emplace_front(key, std::move(kept));
    if (entries.size() > kCapacity)
        entries.pop_back();
    return made;
}

} // namespace halvo::tarrow::audioprocessor
