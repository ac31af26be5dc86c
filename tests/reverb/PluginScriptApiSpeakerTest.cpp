// The root speaker functions, the speaker index in the output layout and the open-file panel, as
// the editor script calls them over the stereo output: masks as [high, low] arrays, null for
// masks that are not one speaker, the index of a speaker by its short name, and the panel asked
// for files with the title and start folder the script gives.

#include "PluginScriptFixture.h"

#include "platform/PanelRunner.h"
#include "reverb/PluginScriptApi.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::test {
namespace plugin_script_api_speaker_test {
namespace {

using tarrow::PluginScriptApi;

class PluginScriptApiSpeakerTest : public PluginScriptFixture {};

// Masks go to the script as [high, low] 32-bit halves and come back printed as signed numbers. So
// [0, 3] sets low bits 0 and 1 at once; it is not one speaker, and the name functions answer it
// with null. [131072, 0] is bit 17 of the high half, bit 49 overall, and [262144, 0] is bit 50.
TEST_F(PluginScriptApiSpeakerTest, RootSpeakerFunctionsAnswerAsTheSpeakerModel) {
    struct Case {
        std::string expression;
        std::string printed;
    };
    // The indexToSpeaker cases expect the index cut to its low six bits and truncated toward zero.
    // So 64 gives bit 0, 2.9 gives bit 2, and -1 gives bit 63, which prints as the high half's
    // sign bit.
    const std::vector<Case> cases = {
        {"getSpeakerName([0, 3])", "null"},
        {"getSpeakerName([0, 1])", "Left"},
        {"getSpeakerName([0, 0])", "null"},
        {"getSpeakerName([524288, 0])", "null"}, // bit 51: no speaker of the model
        {"getSpeakerShortName([0, 1])", "L"},
        {"getSpeakerShortName([0, 4])", "C"},
        {"getSpeakerShortName([0, 3])", "null"},
        {"getSpeakerShortName([131072, 0])", "LW"},
        {"getChannelConfigName([0, 0])", "Empty"},
        {"getChannelConfigName([0, 3])", Toolkit::getChannelConfigName(Toolkit::SpeakerLayout::Stereo)},
        {"getChannelConfigName([-1, -1])", "Unknown"},
        {"isLeftSpeaker([0, 1])", "true"},
        {"isLeftSpeaker([0, 2])", "false"},
        {"isLeftSpeaker([0, 3])", "true"},
        {"isRightSpeaker([0, 3])", "true"},
        {"isRightSpeaker([0, 0])", "false"},
        {"isLeftSpeaker([131072, 0])", "false"}, // LW belongs to neither side
        {"indexToSpeaker(51)", "[524288, 0]"},
        {"indexToSpeaker(31)", "[0, -2147483648]"},
        {"indexToSpeaker(0)", "[0, 1]"},
        {"indexToSpeaker(64)", "[0, 1]"}, // the low six bits
        {"indexToSpeaker(-1)", "[-2147483648, 0]"},
        {"indexToSpeaker(2.9)", "[0, 4]"},
        {"speakerToIndex([0, 3])", "-1"},
        {"speakerToIndex([0, 0])", "-1"},
        {"speakerToIndex([524288, 0])", "-1"},
        {"speakerToIndex([262144, 0])", "50"},
        {"rightFromLeftSpeaker([0, 1])", "[0, 2]"},
        {"rightFromLeftSpeaker([0, 2])", "[0, 2]"},
        {"rightFromLeftSpeaker([0, 3])", "[0, 3]"},
        {"rightFromLeftSpeaker([131072, 0])", "[262144, 0]"},
        {"rightFromLeftSpeaker([0, -2147483648])", "[1, 0]"}, // PL to PR
        {"leftFromRightSpeaker([0, 2])", "[0, 1]"},
        {"leftFromRightSpeaker([0, 4])", "[0, 4]"},
        {"leftFromRightSpeaker([-1, -1])", "[-1, -1]"},
    };
    // Every case runs in the same engine, wrapped in say(), so the expected text is the printed
    // form plus one newline. The expression is streamed on failure to name the case.
    for (const Case& c : cases)
        EXPECT_EQ(run("say(" + c.expression + ");"), c.printed + "\n") << c.expression;
}

// Checks the script's index-to-mask-to-index round trip and both names against the C++ speaker
// functions. The script loop covers indices 0 to 50, so the two strings match only while
// kNumSpeakers is 51.
TEST_F(PluginScriptApiSpeakerTest, EverySpeakerBitRoundTripsWithItsNames) {
    std::string expected;
    for (int bit = 0; bit < Toolkit::kNumSpeakers; ++bit) {
        // The shift is done on a 64-bit one because speaker bits reach past bit 31.
        const std::uint64_t speaker = std::uint64_t{1} << bit;
        expected += std::to_string(bit) + " " + Toolkit::getSpeakerShortName(speaker) + " " +
                    Toolkit::getSpeakerName(speaker) + "\n";
    }
    EXPECT_EQ(run("for (var i = 0; i <= 50; ++i) {"
                  "    var s = indexToSpeaker(i);"
                  "    print(speakerToIndex(s) + \" \" + getSpeakerShortName(s) + \" \" + getSpeakerName(s) "
                  "+ \"\\n\");"
                  "}"),
              expected);
}

// Only an exact short name of a speaker in the stereo output gives an index. A full name, another
// letter case, an extra space, a number or null gives -1. A known short name that the stereo
// output lacks raises an error instead.
TEST_F(PluginScriptApiSpeakerTest, SpeakerIndexInTheStereoOutputByShortName) {
    struct Case {
        std::string argument;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"\"L\"", "0"},
        {"\"R\"", "1"},
        {"\"Left\"", "-1"},
        {"\"l\"", "-1"},
        {"\"\"", "-1"},
        {"\"L \"", "-1"},
        {"3", "-1"},
        {"null", "-1"},
        {"\"C\"", "error: Channel not part of configuration!"},
        {"\"RW\"", "error: Channel not part of configuration!"},
    };
    // attempt() turns a raised error into "error: <text>". print adds no newline, so the expected
    // text has none.
    for (const Case& c : cases) {
        EXPECT_EQ(run("print(attempt(function() { return plugin.getSpeakerIndexForOutputConfig(" +
                      c.argument + "); }));"),
                  c.printed)
            << c.argument;
    }
    // The output layout is [0, 3], the L and R bits, which is why "L" and "R" get indices 0 and 1.
    EXPECT_EQ(run("say(plugin.getChannelConfig());"), "[0, 3]\n");
}

// A plain test on the static function over a bare mask. The index is the count of layout bits set
// below the speaker's bit, so C gets 2 because L and R lie below it. With ACN0 added, ACN0 takes
// index 4, the four bits below it being L, R, C and LS.
TEST(PluginScriptApiSpeakerIndexTest, CountsTheSetBitsBelowTheSpeaker) {
    using Toolkit::Speaker::C;
    using Toolkit::Speaker::L;
    using Toolkit::Speaker::LS;
    using Toolkit::Speaker::R;
    using Toolkit::Speaker::RW;
    const std::uint64_t layout = L | R | C | LS | RW;
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("L", layout), 0);
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("C", layout), 2);
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("LS", layout), 3);
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("RW", layout), 4);
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("ACN0", layout | Toolkit::Speaker::ACN0), 4);
    // LFE is a known name absent from the layout, so it throws. "Centre" is no short name, so it
    // gives -1.
    EXPECT_THROW(PluginScriptApi::speakerIndexInOutput("LFE", layout), std::runtime_error);
    EXPECT_EQ(PluginScriptApi::speakerIndexInOutput("Centre", layout), -1);
}

// The panel is scripted: it records what it was asked and answers as the case says.
class PluginScriptApiOpenFileTest : public PluginScriptFixture {
  protected:
    // Empties the panel runner first, so the lambda that captures this fixture is not left
    // installed after the test.
    void TearDown() override {
        platform::PanelRunner::setRunner({});
        PluginScriptFixture::TearDown();
    }

    // Clears the recorded requests and installs a runner that copies `paths`. With nullopt, the
    // answer stays default-constructed; ok is never set to true and no paths are given.
    void answerWith(std::optional<std::vector<std::string>> paths) {
        requests.clear();
        platform::PanelRunner::setRunner([this, paths](const platform::PanelRequest& request) {
            requests.push_back(request);
            platform::PanelAnswer answer;
            if (paths) {
                answer.ok = true;
                answer.paths = *paths;
            }
            return answer;
        });
    }

    // Every PanelRequest the runner received since the last answerWith.
    std::vector<platform::PanelRequest> requests;
};

// Two paths come back but only the first is returned. The second argument never reaches the
// request, whose fileTypes stay empty.
TEST_F(PluginScriptApiOpenFileTest, AsksForFilesAndAnswersTheFirstChosen) {
    answerWith(std::vector<std::string>{"/tmp/h\xC3\xA4ll.wav", "/tmp/second.wav"});
    EXPECT_EQ(run("say(getOpenFileName(\"Open \\xC3\\xA9\", \"unused\", \"/tmp\"));"),
              "/tmp/h\xC3\xA4ll.wav\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Open \xC3\xA9");
    EXPECT_EQ(requests[0].startFolder, "/tmp");
    EXPECT_TRUE(requests[0].fileTypes.empty());
    EXPECT_TRUE(requests[0].chooseFiles);
    EXPECT_FALSE(requests[0].chooseFolders);
    EXPECT_TRUE(requests[0].allowMultiple);

    // A cancelled panel prints an empty line. A numeric title reaches the panel as its text "3".
    answerWith(std::nullopt);
    EXPECT_EQ(run("say(getOpenFileName(3, null, \"\"));"), "\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "3");
}

// Text that is not UTF-8, in either the title or the start folder, raises "Conversion failed"
// before the panel runs, as the empty request list shows.
TEST_F(PluginScriptApiOpenFileTest, TextThatIsNoUtf8IsAScriptErrorAndOpensNothing) {
    answerWith(std::vector<std::string>{"/tmp/a.wav"});
    EXPECT_EQ(run("print(attempt(function() { return getOpenFileName(\"\\xFF\", \"\", \"/tmp\"); }));"),
              "error: Conversion failed");
    EXPECT_EQ(run("print(attempt(function() { return getOpenFileName(\"Open\", \"\", \"/tmp/\\xC3\"); }));"),
              "error: Conversion failed");
    EXPECT_TRUE(requests.empty());
}

} // namespace
} // namespace plugin_script_api_speaker_test
} // namespace halvo::test
