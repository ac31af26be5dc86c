#include "reverb/ResamplerTableCache.h"

namespace halvo::tarrow::audioprocessor {

std::shared_ptr<const cSRC::PhaseTable> ResamplerTableCache::get(int outRate) {
    std::lock_guard lock(mutex);
    auto& table = tables[outRate];
    if (!table)
        table = outRate > cSRC::inputRate ? cSRC::designUpFilter(outRate) : cSRC::designDownFilter(outRate);
    return table;
}

} // namespace halvo::tarrow::audioprocessor
