#pragma once

// Cairo solid patterns kept per colour. Setting a colour through cairo_set_source_rgba makes and
// frees a pattern on every draw; an editor paints the same few dozen colours every frame, so the
// canvas hands Cairo a kept pattern instead (same colour, same pixels). Set-associative, 256
// patterns at most; a full set makes room in turn, oldest first. GUI thread only.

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
    cairo_pattern_t* get(uint32_t argb) noexcept;

  private:
    static constexpr size_t kSets = 32;
    static constexpr size_t kWays = 8;
    struct Set {
        uint32_t argb[kWays] = {};
        cairo_pattern_t* pattern[kWays] = {};
        size_t next = 0; // the way the next new colour takes
    };
    Set sets_[kSets];
};

} // namespace Toolkit::graphics
