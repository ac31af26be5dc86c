#include "reverb/ResamplerTableCache.h"

#include <cstdlib>
#include <limits>
#include <numeric>

namespace halvo::tarrow::audioprocessor {

namespace {

static_assert(cSRC::maxDownTableFloats == ResamplerTableCache::kMaxTableFloats);

std::int64_t upTableFloats(std::int64_t rate) {
    return rate / std::gcd(rate, std::int64_t{cSRC::inputRate}) * cSRC::upTapsPerPhase;
}

} // namespace

int ResamplerTableCache::tableRateFor(int outRate) {
    if (outRate <= cSRC::inputRate || upTableFloats(outRate) <= kMaxTableFloats)
        return outRate;
    // A multiple of a divisor g of 44,100 has at most rate / g phases: the nearest multiple of
    // each divisor is a candidate, and the closest one that fits wins.
    std::int64_t best = 0;
    for (std::int64_t g = 1; g <= cSRC::inputRate; ++g) {
        if (cSRC::inputRate % g != 0)
            continue;
        const std::int64_t below = outRate / g * g;
        for (const std::int64_t candidate : {below, below + g}) {
            if (candidate <= cSRC::inputRate || candidate > std::numeric_limits<int>::max() ||
                upTableFloats(candidate) > kMaxTableFloats)
                continue;
            if (best == 0 || std::llabs(candidate - outRate) < std::llabs(best - outRate))
                best = candidate;
        }
    }
    return static_cast<int>(best);
}

std::shared_ptr<const cSRC::PhaseTable> ResamplerTableCache::get(int outRate, const std::atomic<bool>* cancelled) {
    std::lock_guard lock(mutex);
    auto found = tables.find(outRate);
    if (found != tables.end())
        return found->second;
    const int tableRate = tableRateFor(outRate);
    auto table = tableRate > cSRC::inputRate ? cSRC::designUpFilter(tableRate, cancelled)
                                             : cSRC::designDownFilter(tableRate, cancelled);
    if (table)
        tables.emplace(outRate, table);
    return table;
}

} // namespace halvo::tarrow::audioprocessor
