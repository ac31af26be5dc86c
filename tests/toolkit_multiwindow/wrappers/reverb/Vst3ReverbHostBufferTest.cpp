// The host's input buffers belong to the host, which may share them with its sends: the effect
// never writes them, not even to silence a NaN, an infinity or an oversized sample, and not when
// a block is longer than the largest the host set up (or the host set up none).

#include "ReverbScenarioSupport.h"
#include "Vst3HostedReverb.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vst3_reverb_host_buffer_test {

using namespace halvo::test;
using namespace halvo::test::reverb_scenario;
using namespace halvo::test::vst3;

class Vst3ReverbHostBufferTest : public ReverbScenarioTest, public testing::WithParamInterface<int32> {};

TEST_P(Vst3ReverbHostBufferTest, UnplayableSamplesStayInTheHostsBuffer) {
    constexpr int32 kFrames = 512;
    constexpr int kBlocks = 4;
    HostedEffect hosted;
    ASSERT_TRUE(hosted.initialised);
    hosted.activate(GetParam(), 44100.0, kOffline);

    Planar input = randomChannels(2, kFrames, 23, 0.5f);
    input[0][3] = std::numeric_limits<float>::quiet_NaN();
    input[0][300] = std::numeric_limits<float>::infinity();
    input[1][kFrames - 1] = std::numeric_limits<float>::max();
    Planar output(2, std::vector<float>(kFrames));
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};
    for (int block = 0; block < kBlocks; ++block) {
        const Planar before = input;
        hosted.processBlock(in, out, kFrames, kOffline);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(std::memcmp(input[c].data(), before[c].data(), kFrames * sizeof(float)), 0)
                << "block " << block << ", channel " << c;
            EXPECT_TRUE(
                std::all_of(output[c].begin(), output[c].end(), [](float x) { return std::isfinite(x); }));
        }
    }
}

// No block size at all, and one far below the host's blocks.
INSTANTIATE_TEST_SUITE_P(LargestBlocks, Vst3ReverbHostBufferTest, testing::Values(0, 64),
                         [](const testing::TestParamInfo<int32>& info) {
                             return "SetUpFor" + std::to_string(info.param);
                         });

} // namespace vst3_reverb_host_buffer_test
