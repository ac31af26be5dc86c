#pragma once
// The NKS colour index of an RGB colour: the palette entry nearest in hue (and then in value).

#include <cstdint>

namespace halvo::vst3 {

class NksColour {
  public:
    struct Entry {
        double hue;
        double saturation;
        double value;
        std::uint8_t index;
    };
    static constexpr int kPaletteSize = 16;
    static constexpr std::uint8_t kBlackIndex = 9; // a colour word of zero
    static constexpr std::uint8_t kDarkIndex = 17; // colour bytes zero with other bits set

    // colour is 0x00RRGGBB; a grey has no hue and counts as hue 0.
    static std::uint8_t indexOf(std::uint32_t colour) noexcept;
    static const Entry* palette() noexcept;
};

} // namespace halvo::vst3
