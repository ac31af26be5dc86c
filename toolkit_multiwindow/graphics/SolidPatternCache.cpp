#include "toolkit_multiwindow/graphics/SolidPatternCache.h"

#include "toolkit_multiwindow/graphics/ColorOrder.h"

namespace Toolkit::graphics {

namespace {
// Spreads neighbouring colours over the sets (a finaliser's mix of all 32 bits).
size_t setOf(uint32_t argb, size_t sets) noexcept {
    uint32_t h = argb;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h & (sets - 1);
}
} // namespace

SolidPatternCache::~SolidPatternCache() {
    for (Set& set : sets_)
        for (cairo_pattern_t* pattern : set.pattern)
            if (pattern)
                cairo_pattern_destroy(pattern);
}

cairo_pattern_t* SolidPatternCache::get(uint32_t argb) noexcept {
    static_assert((kSets & (kSets - 1)) == 0 && (kWays & (kWays - 1)) == 0, "indices are masked");
    Set& set = sets_[setOf(argb, kSets)];
    // Ways fill in order, so the first empty one ends the search.
    for (size_t i = 0; i < kWays && set.pattern[i]; ++i)
        if (set.argb[i] == argb)
            return set.pattern[i];
    cairo_pattern_t* made = ColorOrder::solidPattern(argb);
    if (cairo_pattern_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(made);
        return nullptr;
    }
    const size_t way = set.next;
    set.next = (way + 1) & (kWays - 1);
    if (set.pattern[way])
        cairo_pattern_destroy(set.pattern[way]); // Cairo keeps its own reference while it uses it
    set.argb[way] = argb;
    set.pattern[way] = made;
    return made;
}

} // namespace Toolkit::graphics
