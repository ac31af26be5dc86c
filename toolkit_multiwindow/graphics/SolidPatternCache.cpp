#include "toolkit_multiwindow/graphics/SolidPatternCache.h"

#include "toolkit_multiwindow/graphics/ColorOrder.h"

namespace Toolkit::graphics {

SolidPatternCache::~SolidPatternCache() {
    for (Set& set : sets_)
        for (cairo_pattern_t* pattern : set.pattern)
            if (pattern)
                cairo_pattern_destroy(pattern);
}

cairo_pattern_t* SolidPatternCache::add(Set& set, uint32_t argb) noexcept {
    cairo_pattern_t* made = ColorOrder::solidPattern(argb);
    if (cairo_pattern_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(made);
        return nullptr;
    }
    const unsigned way = set.next;
    set.next = (way + 1) & (kWays - 1);
    if (set.pattern[way])
        cairo_pattern_destroy(set.pattern[way]); // Cairo keeps its own reference while it uses it
    set.argb[way] = argb;
    set.pattern[way] = made;
    set.used |= 1u << way;
    return made;
}

} // namespace Toolkit::graphics
