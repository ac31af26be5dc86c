#include "reverb/ChannelConfigRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace channel_config_rules_test {

namespace {

struct ConfigCase {
    std::uint64_t inMask;
    std::uint64_t outMask;
    std::uint32_t outputCount;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const ConfigCase& c) {
    return out << std::hex << "in 0x" << c.inMask << ", out 0x" << c.outMask << std::dec << ", buses "
               << c.outputCount;
}

class ChannelConfigRuleTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ChannelConfigRuleTest, AcceptsMonoOrStereoIntoOneStereoBus) {
    const ConfigCase& c = GetParam();
    EXPECT_EQ(halvo::tarrow::isChannelConfigSupported3D(c.inMask, c.outMask, c.outputCount), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ChannelConfigRuleTest,
    testing::Values(ConfigCase{0x3, 0x3, 1, true},                                   // stereo in, stereo out
                    ConfigCase{0x4, 0x3, 1, true},                                   // mono in, stereo out
                    ConfigCase{0x3, 0x3, 2, false},                                  // two output buses
                    ConfigCase{0x3, 0x3, 0, false},                                  // no output bus
                    ConfigCase{0x4, 0x3, 2, false}, ConfigCase{0x3, 0x3F, 1, false}, // 5.1 out
                    ConfigCase{0x3F, 0x3, 1, false},                                 // 5.1 in
                    ConfigCase{0x0, 0x3, 1, false}, // no input (instrument-like)
                    ConfigCase{0x3, 0x0, 1, false}, // no output
                    ConfigCase{0x4, 0x4, 1, false}, // mono out
                    ConfigCase{0x1, 0x3, 1, false}, // a one-speaker input that is not the centre
                    ConfigCase{0x7, 0x3, 1, false}, // LRC in
                    ConfigCase{0xC, 0x3, 1, false}, // mono + LFE in
                    ConfigCase{0x3, 0xB, 1, false}, // stereo + LFE out
                    // Stray bits beyond the speaker model are not masked away.
                    ConfigCase{0x3 | (std::uint64_t{1} << 63), 0x3, 1, false},
                    ConfigCase{0x3, 0x3 | (std::uint64_t{1} << 51), 1, false},
                    ConfigCase{0x3, 0x3, 0xFFFFFFFFu, false}));

} // namespace

} // namespace channel_config_rules_test
