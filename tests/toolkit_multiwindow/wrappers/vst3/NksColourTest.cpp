#include "toolkit_multiwindow/wrappers/vst3/NksColour.h"

#include <gtest/gtest.h>

namespace halvo::vst3 {
namespace {

TEST(NksColourTest, IndexTable) {
    struct Case {
        std::uint32_t colour;
        int index;
    };
    const Case cases[] = {
        {0xFF0000, 0},                   // hue 0
        {0x00FF00, 5},                   // hue 120: 118.8 twice, value 0.5 nearer to 1.0 than 0.3
        {0x004C00, 6},                   // hue 120, max 0.298: the darker entry is strictly nearer
        {0x000000, 9},                   // zero word
        {0x01000000, 17},                // colour bytes zero, upper byte set
        {0x808080, 0},                   // a grey has no hue: 0, and no division by zero
        {0xFFFFFF, 0},    {0x00FFFF, 9}, // hue 180
        {0x0000FF, 10},                  // hue 240 → 241.2
        {0xFF00FF, 14},                  // hue 300: 298.8 is 1.2 away, 306 is 6 away
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NksColour::indexOf(c.colour), c.index) << std::hex << c.colour;
    }
}

} // namespace
} // namespace halvo::vst3
