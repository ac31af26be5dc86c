#pragma once

// Cairo solid patterns kept per colour. Setting a colour through cairo_set_source_rgba makes and
// frees a pattern on every draw; an editor paints the same few dozen colours every frame, so the
// canvas hands Cairo a kept pattern instead (same colour, same pixels). Set-associative, 256
// patterns at most; a full set makes room in turn, oldest first. GUI thread only.

#include <bit>
#include <cairo.h>
#include <cstddef>
#include <cstdint>

namespace Toolkit::graphics {

class SolidPatternCache {
  public:
    SolidPatternCache() = default;
    ~SolidPatternCache();
    SolidPatternCache(const SolidPatternCache&) = delete;
    SolidPatternCache& operator=(const SolidPatternCache&) = delete;

    // The pattern for an unpremultiplied 0xAARRGGBB colour, in Cairo's channel order (as
    // ColorOrder::setSource gives it); owned by the cache. nullptr when Cairo could not make one.
    cairo_pattern_t* get(uint32_t argb) noexcept {
        Set& set = sets_[setOf(argb)];
        // Every way is compared, without a loop that stops at the match: which way holds a colour
        // cannot be predicted, and the early exit's misprediction cost more than the whole lookup.
        unsigned match = 0;
        for (size_t i = 0; i < kWays; ++i)
            match |= static_cast<unsigned>(set.argb[i] == argb) << i;
        match &= set.used;
        return match != 0 ? set.pattern[std::countr_zero(match)] : add(set, argb);
    }

  private:
    static constexpr size_t kSets = 32;
    static constexpr size_t kWays = 8;
    static_assert((kSets & (kSets - 1)) == 0 && (kWays & (kWays - 1)) == 0, "indices are masked");
    struct Set {
        uint32_t argb[kWays] = {};
        cairo_pattern_t* pattern[kWays] = {};
        unsigned used = 0; // one bit per way that holds a pattern
        unsigned next = 0; // the way the next new colour takes
    };

    // Spreads neighbouring colours over the sets (a finaliser's mix of all 32 bits).
    static size_t setOf(uint32_t argb) noexcept {
        uint32_t h = argb;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        return h & (kSets - 1);
    }
    cairo_pattern_t* add(Set& set, uint32_t argb) noexcept;

    Set sets_[kSets];
};

} // namespace Toolkit::graphics
