#include "toolkit_multiwindow/wrappers/vst3/NksColour.h"

#include <algorithm>
#include <cmath>

namespace halvo::vst3 {

namespace {

constexpr NksColour::Entry kPalette[NksColour::kPaletteSize] = {
    {0.0, 1.0, 0.5, 0},    {39.6, 1.0, 0.5, 1},   {43.2, 1.0, 0.5, 2},   {50.4, 1.0, 0.5, 3},
    {61.2, 1.0, 0.5, 4},   {118.8, 1.0, 0.5, 5},  {118.8, 1.0, 0.3, 6},  {151.2, 1.0, 0.5, 7},
    {172.8, 1.0, 0.5, 8},  {180.0, 1.0, 0.5, 9},  {241.2, 1.0, 0.5, 10}, {284.4, 1.0, 0.5, 12},
    {298.8, 1.0, 0.5, 14}, {306.0, 1.0, 0.3, 13}, {306.0, 0.5, 0.6, 11}, {320.4, 1.0, 0.3, 15},
};

constexpr double kDarkest = 0.00001;

} // namespace

const NksColour::Entry* NksColour::palette() noexcept {
    return kPalette;
}

std::uint8_t NksColour::indexOf(std::uint32_t colour) noexcept {
    if (colour == 0)
        return kBlackIndex;
    const double r = ((colour >> 16) & 0xFF) / 255.0;
    const double g = ((colour >> 8) & 0xFF) / 255.0;
    const double b = (colour & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    if (max < kDarkest)
        return kDarkIndex;

    double hue = 0.0; // greys have none
    if (delta > 0.0) {
        if (r == max)
            hue = (g - b) / delta;
        else if (g == max)
            hue = (b - r) / delta + 2.0;
        else
            hue = (r - g) / delta + 4.0;
        hue *= 60.0;
        if (hue < 0.0)
            hue += 360.0;
    }

    int chosen = 0;
    for (int i = 1; i < kPaletteSize; ++i)
        if (std::fabs(kPalette[i].hue - hue) < std::fabs(kPalette[chosen].hue - hue))
            chosen = i;
    if (chosen + 1 < kPaletteSize && kPalette[chosen + 1].hue == kPalette[chosen].hue &&
        std::fabs(kPalette[chosen + 1].value - max) < std::fabs(kPalette[chosen].value - max))
        ++chosen;
    return kPalette[chosen].index;
}

} // namespace halvo::vst3
