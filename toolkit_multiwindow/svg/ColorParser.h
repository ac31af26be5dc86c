#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Toolkit::svg {

// CSS colour values: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", rgb() and rgba() with numbers or
// percentages (commas or the space-and-slash form), the named colours of CSS and "transparent".
// The result is 0xAABBGGRR, the model's order. Text that is none of these is no colour, so the
// property keeps the value it inherited.
class ColorParser {
  public:
    static std::optional<uint32_t> parse(std::string_view text);
    static std::optional<uint32_t> named(std::string_view name);
};

} // namespace Toolkit::svg
