// The script's "Channel" instances over the stereo output: one per record, null past them, the
// speaker read and written as a [high, low] mask, meters that hold the highest value of the blocks
// processed since the previous read, and an instance kept by the script across a new channel
// set-up that rebuilds the records (never a freed record: AddressSanitizer watches).

#include "PluginScriptFixture.h"

#include "reverb/ChannelScriptRef.h"
#include "reverb/PluginChannel.h"
#include "reverb/PluginParameters.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/scripthost/ScriptInt64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo::test {
namespace channel_script_ref_test {
namespace {

using tarrow::PluginParameters;

constexpr std::size_t kSettleSamples = 9600;

float maxMagnitude(const Planar& output, std::size_t channel) {
    float peak = 0.0f;
    for (const float s : output[channel])
        peak = std::max(peak, std::fabs(s));
    return peak;
}

class ChannelScriptRefTest : public PluginScriptFixture {
  protected:
    // A root slot's number as the script left it.
    float rootFloat(const char* name) {
        HSQUIRRELVM v = engine->vm();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQFloat value = -1.0f;
        if (SQ_FAILED(sq_get(v, -2)) || SQ_FAILED(sq_getfloat(v, -1, &value)))
            ADD_FAILURE() << "no number in " << name;
        sq_settop(v, top);
        return value;
    }

    // Rebuilds the channel records as a set-up of another output layout does.
    void setUpOutput(std::uint64_t outMask) {
        reverbPlugin().tarrow::Plugin::setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, outMask, 1);
    }

    std::vector<std::unique_ptr<tarrow::PluginChannel>>& records() {
        return reverbPlugin().getOutputChannels();
    }
};

TEST_F(ChannelScriptRefTest, OneInstancePerOutputRecordAndNullPastThem) {
    struct Case {
        std::string expression;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"plugin.getChannelCount()", "2"},
        {"plugin.getChannel(0).speaker", "[0, 1]"},
        {"plugin.getChannel(1).speaker", "[0, 2]"},
        {"plugin.getChannel(1.9).speaker", "[0, 2]"},
        {"plugin.getChannel(true).speaker", "[0, 2]"},
        {"plugin.getChannel(2)", "null"},
        {"plugin.getChannel(-1)", "null"},
        {"plugin.getChannel(2147483647)", "null"},
        {"plugin.getChannel(-2147483648)", "null"},
        {"typeof plugin.getChannel(0)", "instance"},
        {"plugin.getChannel(0) instanceof Channel", "true"},
        {"plugin.getChannel(0).getPeak()", "0"},
        {"plugin.getChannel(0).getRmsSquared()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("say(" + c.expression + ");"), c.printed + "\n") << c.expression;
}

TEST_F(ChannelScriptRefTest, SpeakerIsWrittenAsAnyMaskAndRefusesOtherShapes) {
    tarrow::PluginChannel& left = *records()[0];
    EXPECT_EQ(run("plugin.getChannel(0).speaker = [0, 4]; say(getChannel(0).speaker);"), "[0, 4]\n");
    EXPECT_EQ(left.getSpeaker(), Toolkit::Speaker::C);
    EXPECT_EQ(run("getChannel(0).speaker = [-1, -2]; say(getChannel(0).speaker);"), "[-1, -2]\n");
    EXPECT_EQ(left.getSpeaker(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(run("getChannel(0).speaker = [0, 1];"), "");
    const std::string shapeError = std::string("error: ") + Toolkit::ScriptInt64::kShapeError;
    for (const char* bad : {"[1]", "[0, 1, 2]", "\"L\"", "null", "{}", "1"}) {
        EXPECT_EQ(run(std::string("getChannel(0).speaker = ") + bad + ";"), shapeError) << bad;
        EXPECT_EQ(left.getSpeaker(), Toolkit::Speaker::L) << bad;
    }
}

TEST_F(ChannelScriptRefTest, MetersHoldTheHighestValueOfTheBlocksSinceTheLastRead) {
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.0f); // dry only: the input, delayed
    startPlugin(*plugin);
    processAll(*plugin, constantInput(2, kSettleSamples, 0.25f));
    ASSERT_TRUE(plugin->queryProperty("guiCreate", nullptr, 0));

    const Planar loud = processAll(*plugin, constantInput(2, 512, 0.25f));
    ASSERT_GT(maxMagnitude(loud, 0), 0.2f);
    EXPECT_EQ(run("var c = plugin.getChannel(0);"
                  "::p1 := c.getPeak(); ::p2 := getChannel(0).getPeak();"
                  "::r1 := c.getRmsSquared(); ::r2 := c.getRmsSquared();"),
              "");
    EXPECT_EQ(rootFloat("p1"), maxMagnitude(loud, 0));
    EXPECT_EQ(rootFloat("p2"), rootFloat("p1")); // no block between the reads
    EXPECT_EQ(rootFloat("r2"), rootFloat("r1"));
    EXPECT_GT(rootFloat("r1"), 0.0f);
    EXPECT_LE(rootFloat("r1"), 0.0625f * 1.001f); // the mean square of 0.25 approached from below

    // Two blocks, the first still starting loud, then one quiet block alone.
    const Planar falling = processAll(*plugin, constantInput(2, 1024, 0.125f));
    EXPECT_EQ(run("::p3 := plugin.getChannel(0).getPeak(); ::s3 := plugin.getChannel(1).getPeak();"), "");
    EXPECT_EQ(rootFloat("p3"), maxMagnitude(falling, 0));
    EXPECT_EQ(rootFloat("s3"), maxMagnitude(falling, 1));
    const Planar quiet = processAll(*plugin, constantInput(2, 512, 0.125f));
    EXPECT_EQ(run("::p4 := plugin.getChannel(0).getPeak();"), "");
    EXPECT_EQ(rootFloat("p4"), maxMagnitude(quiet, 0));
    EXPECT_LT(rootFloat("p4"), rootFloat("p3"));
}

TEST_F(ChannelScriptRefTest, AnInstanceKeptAcrossANewChannelSetUpFollowsTheRecords) {
    EXPECT_EQ(run("::kept := plugin.getChannel(1); say(kept.speaker);"), "[0, 2]\n");

    setUpOutput(Toolkit::SpeakerLayout::Mono); // one record: index 1 is gone
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(run("say(kept.speaker); say(kept.getPeak()); say(kept.getRmsSquared());"
                  "kept.speaker = [0, 8]; say(kept.speaker); say(plugin.getChannel(1));"),
              "[0, 0]\n0\n0\n[0, 0]\nnull\n");

    setUpOutput(Toolkit::SpeakerLayout::Stereo); // a new record at index 1
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(run("say(kept.speaker); kept.speaker = [0, 4]; say(kept.getPeak());"), "[0, 2]\n0\n");
    EXPECT_EQ(records()[1]->getSpeaker(), Toolkit::Speaker::C);
}

TEST(ChannelScriptRefDirectTest, ResolvesItsIndexAtEveryCall) {
    const PluginPointer plugin = makePlugin();
    tarrow::Plugin& r = reverb(*plugin);
    tarrow::ChannelScriptRef ref(r, 1);
    EXPECT_EQ(ref.getIndex(), 1u);
    EXPECT_EQ(ref.getSpeaker(), Toolkit::Speaker::R);
    r.getOutputChannels().pop_back();
    EXPECT_EQ(ref.getSpeaker(), 0u);
    ref.setSpeaker(Toolkit::Speaker::C);
    EXPECT_EQ(ref.getPeak(), 0.0f);
    EXPECT_EQ(ref.getRmsSquared(), 0.0f);
    r.getOutputChannels().push_back(std::make_unique<tarrow::PluginChannel>(Toolkit::Speaker::RS));
    EXPECT_EQ(ref.getSpeaker(), Toolkit::Speaker::RS);
}

} // namespace
} // namespace channel_script_ref_test
} // namespace halvo::test
