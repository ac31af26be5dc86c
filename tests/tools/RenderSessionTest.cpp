#include "DelayTestPlugin.h"

#include "tools/render/RenderSession.h"

#include "support/Signals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace halvo::tools {
namespace render_session_test {
namespace {

using test::DelayTestPlugin;
using test::FinalDelayTestPlugin;

Toolkit::PluginInterface* makeDelayPlugin() {
    auto* plugin = new FinalDelayTestPlugin();
    plugin->init();
    return plugin;
}

DelayTestPlugin& delayPlugin(RenderSession& session) {
    return dynamic_cast<DelayTestPlugin&>(session.plugin());
}

struct Rendered {
    std::vector<std::vector<float>> channels;
    std::uint64_t plainFrames = 0; // delivered with tail = false, all before the first tail frame
    bool tailAfterPlain = true;
    RenderSession::Result result;
};

// Renders planar input vectors through a configured, started session and collects the output.
Rendered renderVectors(RenderSession& session, const std::vector<std::vector<float>>& input,
                       std::uint64_t tail, const std::vector<RenderSession::ParameterChange>& changes = {}) {
    Rendered rendered;
    rendered.channels.resize(static_cast<std::size_t>(session.outputChannels()));
    std::size_t read = 0;
    bool seenTail = false;
    rendered.result = session.render(
        [&](float* const* planar, std::size_t frames) {
            const std::size_t count = std::min(frames, input[0].size() - read);
            for (std::size_t c = 0; c < input.size(); ++c)
                std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(read), count, planar[c]);
            read += count;
            return count;
        },
        [&](const float* const* planar, std::size_t frames, bool tail) {
            for (std::size_t c = 0; c < rendered.channels.size(); ++c)
                rendered.channels[c].insert(rendered.channels[c].end(), planar[c], planar[c] + frames);
            if (tail)
                seenTail = true;
            else if (seenTail)
                rendered.tailAfterPlain = false;
            else
                rendered.plainFrames += frames;
        },
        tail, changes);
    return rendered;
}

struct PassThroughCase {
    int channels;
    int blockSize;
    std::size_t inputFrames;
    std::uint64_t tailFrames;
};

class PassThroughTest : public testing::TestWithParam<PassThroughCase> {};

// The delay plug-in passes its input unchanged, 100 samples late: after compensation the output is
// the input sample for sample (exact), followed by the tail's silence.
TEST_P(PassThroughTest, OutputEqualsInputAfterLatencyCompensation) {
    const auto& param = GetParam();
    RenderSession session(makeDelayPlugin);
    session.configure(param.channels, 48000.0, param.blockSize);
    session.start();
    ASSERT_EQ(session.latency(), DelayTestPlugin::kLatency);

    std::vector<std::vector<float>> input;
    for (int c = 0; c < param.channels; ++c)
        input.push_back(
            test::randomSignal(static_cast<int>(param.inputFrames), 11u + static_cast<unsigned>(c)));
    const Rendered rendered = renderVectors(session, input, param.tailFrames);

    EXPECT_EQ(rendered.result.inputFrames, param.inputFrames);
    EXPECT_EQ(rendered.result.outputFrames, param.inputFrames + param.tailFrames);
    EXPECT_EQ(rendered.plainFrames, param.inputFrames);
    EXPECT_TRUE(rendered.tailAfterPlain);
    ASSERT_EQ(rendered.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& source = input[std::min<std::size_t>(c, input.size() - 1)];
        ASSERT_EQ(rendered.channels[c].size(), param.inputFrames + param.tailFrames);
        for (std::size_t i = 0; i < param.inputFrames; ++i)
            ASSERT_EQ(rendered.channels[c][i], source[i]) << "channel " << c << " frame " << i;
        for (std::size_t i = param.inputFrames; i < rendered.channels[c].size(); ++i)
            ASSERT_EQ(rendered.channels[c][i], 0.0f) << "channel " << c << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndChannels, PassThroughTest,
                         testing::Values(PassThroughCase{2, 512, 5000, 300}, PassThroughCase{2, 1, 700, 50},
                                         PassThroughCase{1, 64, 4096, 0}, PassThroughCase{2, 100, 1000, 1000},
                                         PassThroughCase{1, 1000, 50, 17}, PassThroughCase{2, 4096, 0, 200}));

TEST(RenderSessionTest, ParameterChangesLandOnTheBlockThatHoldsTheirFrame) {
    RenderSession session(makeDelayPlugin);
    session.configure(1, 48000.0, 64);
    session.start();
    const std::vector<std::vector<float>> ones{std::vector<float>(1000, 1.0f)};
    // Gain is linear 0..2: normalised 0.25 is 0.5, 1.0 is 2.0.
    const std::vector<RenderSession::ParameterChange> changes{{200, DelayTestPlugin::kGain, 0.25f},
                                                              {640, DelayTestPlugin::kGain, 1.0f}};
    const Rendered rendered = renderVectors(session, ones, 0, changes);

    // 200 lies in the block from 192, 640 starts a block; the gain acts before the delay, so after
    // compensation it shows at the same frames.
    ASSERT_EQ(rendered.channels[0].size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        const float expected = i < 192 ? 1.0f : (i < 640 ? 0.5f : 2.0f);
        ASSERT_EQ(rendered.channels[0][i], expected) << "frame " << i;
    }
    // The first processed block is the frame of silence before the input.
    const auto& gains = delayPlugin(session).blockGains;
    ASSERT_GE(gains.size(), 12u);
    EXPECT_EQ(gains[3], 1.0f);
    EXPECT_EQ(gains[4], 0.5f);
    EXPECT_EQ(gains[10], 0.5f);
    EXPECT_EQ(gains[11], 2.0f);
}

TEST(RenderSessionTest, StateSavedInOneSessionLoadsIntoAnother) {
    std::string chunk;
    {
        RenderSession first(makeDelayPlugin);
        first.setParameter(DelayTestPlugin::kGain, 0.3f);
        first.setParameter(DelayTestPlugin::kMode, 1.0f);
        first.mergeCustomState({{"positionIndex", 7}});
        EXPECT_EQ(delayPlugin(first).positionIndex, 7);
        EXPECT_FLOAT_EQ(first.plugin().getParameterValue(DelayTestPlugin::kGain), 0.3f); // kept by the merge
        chunk = first.saveState();
    }
    RenderSession second(makeDelayPlugin);
    second.loadState(chunk);
    EXPECT_EQ(delayPlugin(second).positionIndex, 7);
    EXPECT_EQ(second.plugin().getParameterValue(DelayTestPlugin::kGain), 0.3f);
    EXPECT_EQ(second.plugin().getParameterValue(DelayTestPlugin::kMode), 1.0f);
    EXPECT_EQ(second.saveState(), chunk);

    EXPECT_THROW(second.loadState("not a state"), std::runtime_error);
    EXPECT_THROW(second.loadState(R"({"version":0,"data":{"custom":{"positionIndex":"x"}}})"),
                 std::runtime_error);
}

TEST(RenderSessionTest, ChannelCountsTheRuleRefusesAreReported) {
    for (const int channels : {0, 3, 4, 6, 64}) {
        RenderSession session(makeDelayPlugin);
        try {
            session.configure(channels, 48000.0, 512);
            FAIL() << channels << " channels were accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("unsupported channel count " + std::to_string(channels)),
                      std::string::npos)
                << error.what();
        }
    }
    RenderSession mono(makeDelayPlugin);
    mono.configure(1, 44100.0, 256);
    EXPECT_EQ(mono.inputChannels(), 1);
    EXPECT_EQ(mono.outputChannels(), 2);
    mono.start();
    EXPECT_EQ(delayPlugin(mono).startedAt, 44100.0f);
    EXPECT_EQ(mono.plugin().getBlockSize(), 256);
    EXPECT_TRUE(mono.plugin().isOffline());
}

TEST(RenderSessionTest, AnswersTheHostRequestsOfAnAdapter) {
    RenderSession session(makeDelayPlugin);
    session.configure(2, 48000.0, 512);
    session.start();
    EXPECT_EQ(session.plugin().getHostName(), RenderSession::kHostName);
    const std::vector<std::vector<float>> input(2, std::vector<float>(600, 0.0f));
    renderVectors(session, input, 0);
    const Toolkit::HostTimeInfo* time = session.plugin().getHostTimeInfo();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_EQ(time->projectTimeSamples, 1024); // two blocks of 512 were processed
}

TEST(RenderSessionTest, AFactoryWithoutAPluginIsAnError) {
    EXPECT_THROW(RenderSession([]() -> Toolkit::PluginInterface* { return nullptr; }), std::runtime_error);
}

} // namespace
} // namespace render_session_test
} // namespace halvo::tools
