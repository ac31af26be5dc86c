// The render host over the reverb, as a new user meets it: the README's example rendered with the
// plug-in's defaults reverberates audibly, and the summary names the position and reports the
// plug-in's own wet level and T30; a position outside the hall is refused with the list; values
// typed with a unit prefix reach the plug-in. Then the program itself, run as a shell runs it: a
// device as a target, output that cannot be printed, a kill that cannot be caught, and allocations
// that fail.

#include "PluginTestSupport.h"

#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/PositionTitles.h"
#include "tools/render/AllocationWatch.h"
#include "tools/render/RenderCommand.h"
#include "tools/render/RenderSession.h"

#include "support/AllocationCounter.h"
#include "support/AudioFiles.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/Signals.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace halvo::test {
namespace render_host_test {
namespace {

struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

CommandRun run(const std::vector<std::string>& arguments) {
    const tools::RenderCommand command(
        [] {
            forgetInitPresetTreesIfTheFolderChanged();
            return createNewToolkitPlugin();
        },
        &tarrow::PositionTitles::required);
    std::vector<const char*> argv{"halvo_render"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    const int code = command.run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// The number after a summary line's label.
double valueAfter(const std::string& summary, const std::string& label) {
    const auto at = summary.find(label);
    return at == std::string::npos ? NAN : std::strtod(summary.c_str() + at + label.size(), nullptr);
}

double meanSquare(const std::string& path) {
    const Planar channels = readAudio(path);
    double sum = 0.0;
    for (const auto& channel : channels)
        for (const float sample : channel)
            sum += static_cast<double>(sample) * sample;
    return sum / static_cast<double>(channels.size() * channels[0].size());
}

class RenderHostTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }

    std::string file(const std::string& name) const { return folder.path() + "/" + name; }

    TestFolder folder;
};

// Without its preset the hall has no positions: no render of silence, one line naming the folder.
class RenderHostWithoutPresetTest : public PluginFolderTest {
  protected:
    std::string file(const std::string& name) const { return folder.path() + "/" + name; }

    TestFolder folder;
};

TEST_F(RenderHostWithoutPresetTest, AMissingPresetIsRefusedWithTheFolderItWasLookedFor) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    const CommandRun render = run({file("dry.wav"), file("hall.wav")});
    EXPECT_EQ(render.code, 1);
    EXPECT_EQ(render.out, "");
    EXPECT_EQ(
        render.err.rfind("halvo_render: the plug-in's preset \"init\" is missing: it was looked for in \"" +
                             folders.root(),
                         0),
        0u)
        << render.err;
    EXPECT_NE(render.err.find("/HALVO/Ostrell Tarrow Reverb Vemo/Presets\"\n"), std::string::npos)
        << render.err;
    EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(file("hall.wav")));
}

TEST_F(RenderHostTest, TheExampleReverberatesAndItsSummaryReportsAT30) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    const CommandRun render = run({"--tail", "0.5", file("dry.wav"), file("hall.wav")});
    ASSERT_EQ(render.code, 0) << render.err;
    EXPECT_NE(render.out.find("position:    0 (Violin I)\n"), std::string::npos) << render.out;
    EXPECT_NE(render.out.find("s (T30 of the plug-in's impulse response)"), std::string::npos) << render.out;
    EXPECT_NEAR(valueAfter(render.out, "reverb time: "), 1.8, 0.1) << render.out;
    const double wetLevel = valueAfter(render.out, "wet level:   ");
    EXPECT_GE(wetLevel, -6.0) << render.out;
    EXPECT_LE(wetLevel, 0.0) << render.out;
    // The render as a whole is within 10 dB of the dry signal's level: it is heard.
    EXPECT_GT(10.0 * std::log10(meanSquare(file("hall.wav")) / meanSquare(file("dry.wav"))), -10.0);
}

TEST_F(RenderHostTest, APositionOutsideTheHallIsRefusedWithTheList) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    const CommandRun render = run({"--position", "37", file("dry.wav"), file("hall.wav")});
    EXPECT_EQ(render.code, 1);
    EXPECT_EQ(render.out, "");
    EXPECT_NE(
        render.err.find("--position 37 is not a listening position: 0 to 36 (0 Violin I, 1 Violin II, "),
        std::string::npos)
        << render.err;
    EXPECT_NE(render.err.find(", 3 Cello, "), std::string::npos) << render.err;
    EXPECT_NE(render.err.find(", 36 Mallets)\n"), std::string::npos) << render.err;
    EXPECT_FALSE(std::filesystem::exists(file("hall.wav")));
}

// From the first position past the list on, written whole or with a point, and numbers the plug-in
// reads into 32 bits: 2^32 + 5 would play position 5, 2^63 and -2^63 position 0, 2^31 and 1e20 the
// lowest int; and what is no number (true would play position 1). The message quotes the file's
// value.
TEST_F(RenderHostTest, AStateWithAPositionOutsideTheHallIsRefused) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "8000"}).code, 0);
    const std::string kNotListed = ", which is not a listening position: 0 to 36 (0 Violin I, ";
    const std::string kNoNumber = ", which is not a number\n";
    const struct {
        const char* written;
        const char* quoted;
        const std::string& reason;
    } cases[] = {{"999", "999", kNotListed},
                 {"-5", "-5", kNotListed},
                 {"37", "37", kNotListed},
                 {"37.0", "37.0", kNotListed},
                 {"4294967301", "4294967301", kNotListed},
                 {"9223372036854775808", "9223372036854775808", kNotListed},
                 {"-9223372036854775808", "-9223372036854775808", kNotListed},
                 {"2147483648", "2147483648", kNotListed},
                 {"1e20", "1e20", kNotListed},
                 {"36.5", "36.5", kNotListed},
                 {"3.70E1", "3.70E1", kNotListed},
                 {"true", "true", kNoNumber},
                 {"false", "false", kNoNumber},
                 {"\"3\"", "\"3\"", kNoNumber},
                 {"null", "null", kNoNumber}};
    for (const auto& position : cases) {
        std::ofstream(file("state.json"))
            << "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":" << position.written << "}}}";
        const CommandRun render =
            run({"--load-state", file("state.json"), file("dry.wav"), file("hall.wav")});
        EXPECT_EQ(render.code, 1) << position.written;
        EXPECT_EQ(render.err.rfind("halvo_render: the state \"" + file("state.json") + "\" holds position " +
                                       position.quoted + position.reason,
                                   0),
                  0u)
            << render.err;
        EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1);
        EXPECT_FALSE(std::filesystem::exists(file("hall.wav")));
    }
}

// -0 is the number 0, which the plug-in plays as its first position: the render host agrees.
TEST_F(RenderHostTest, AStatesPositionMinusZeroIsTheFirstPosition) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "8000"}).code, 0);
    for (const char* written : {"-0", "-0.0"}) {
        std::ofstream(file("state.json"))
            << "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":" << written << "}}}";
        const CommandRun render =
            run({"--load-state", file("state.json"), "--tail", "0", file("dry.wav"), file("hall.wav")});
        ASSERT_EQ(render.code, 0) << written << render.err;
        EXPECT_NE(render.out.find("position:    0 (Violin I)\n"), std::string::npos) << render.out;
    }
}

// A member of the wrong type would leave its part at the defaults, and a parameter value that is no
// number, or one no float holds, its parameter: each is refused with one line that names the
// member, and nothing is rendered.
TEST_F(RenderHostTest, AStateWithAMemberOfTheWrongTypeIsRefused) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "8000"}).code, 0);
    const struct {
        const char* data;
        const char* member;
    } cases[] = {
        {"null", "\"data\" is null"},
        {"5", "\"data\" is 5"},
        {"\"x\"", "\"data\" is a string"},
        {"[]", "\"data\" is an array"},
        {"true", "\"data\" is true"},
        {"{\"custom\":{\"positionIndex\":3},\"parameters\":null}", "\"data\" / \"parameters\" is null"},
        {"{\"custom\":{\"positionIndex\":3},\"parameters\":5}", "\"data\" / \"parameters\" is 5"},
        {"{\"custom\":{\"positionIndex\":3},\"parameters\":\"x\"}", "\"data\" / \"parameters\" is a string"},
        {"{\"custom\":{\"positionIndex\":3},\"parameters\":[1]}", "\"data\" / \"parameters\" is an array"},
        {"{\"custom\":{\"positionIndex\":3},\"parameters\":true}", "\"data\" / \"parameters\" is true"},
        {"{\"custom\":null}", "\"data\" / \"custom\" is null"},
        {"{\"custom\":5}", "\"data\" / \"custom\" is 5"},
        {"{\"custom\":\"x\"}", "\"data\" / \"custom\" is a string"},
        {"{\"custom\":[]}", "\"data\" / \"custom\" is an array"},
        {"{\"custom\":true}", "\"data\" / \"custom\" is true"},
        {"{\"parameters\":{\"reverbTime\":\"long\"}}", "\"data\" / \"parameters\" / \"reverbTime\" is a string"},
        {"{\"parameters\":{\"reverbTime\":true}}", "\"data\" / \"parameters\" / \"reverbTime\" is true"},
        {"{\"parameters\":{\"reverbTime\":null}}", "\"data\" / \"parameters\" / \"reverbTime\" is null"},
        {"{\"parameters\":{\"reverbTime\":[2]}}", "\"data\" / \"parameters\" / \"reverbTime\" is an array"},
        {"{\"parameters\":{\"reverbTime\":1e308}}", "\"data\" / \"parameters\" / \"reverbTime\" is 1e+308"},
        {"{\"parameters\":{\"width\":-1e39}}", "\"data\" / \"parameters\" / \"width\" is -1e+39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        std::ofstream(file("state.json")) << "{\"version\":0,\"data\":" << c.data << "}";
        const CommandRun render = run({"--load-state", file("state.json"), file("dry.wav"), file("hall.wav")});
        EXPECT_EQ(render.code, 1);
        EXPECT_EQ(render.err.rfind("halvo_render: the state \"" + file("state.json") + "\" is refused: its " +
                                       c.member,
                                   0),
                  0u)
            << render.err;
        EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1) << render.err;
        EXPECT_FALSE(std::filesystem::exists(file("hall.wav")));
    }
}

// A short stereo file of silence: enough for the settings to reach a saved state.
void writeSilence(const std::string& path) {
    writeAudio(path, Planar(2, std::vector<float>(2048, 0.0f)), 44100.0);
}

// Values typed in units with a prefix, as the editor shows and takes them: band frequencies in
// hertz or in the thousands their range texts print ("1k", "1 kHz", "20k Hz"), by title and by id,
// and a time in milliseconds. Each reaches the plug-in (its saved state, within 1e-5 of the value).
TEST_F(RenderHostTest, ValuesTypedWithAUnitPrefixReachThePlugin) {
    const struct {
        const char* setting;
        const char* id;
        double value;
    } cases[] = {
        {"EQ/1/Frequency=200 Hz", "eq0frequency", 200.0},   {"eq1frequency=1 kHz", "eq1frequency", 1000.0},
        {"EQ/3/Frequency=1k", "eq2frequency", 1000.0},      {"eq3frequency=2,5k Hz", "eq3frequency", 2500.0},
        {"EQ/5/Frequency=20k Hz", "eq4frequency", 20000.0}, {"Reverb Time=2400 ms", "reverbTime", 2.4}};
    writeSilence(file("in.wav"));
    std::vector<std::string> arguments{"--set", "bypass=On",    "--tail",
                                       "0",     "--save-state", file("state.json")};
    for (const auto& c : cases)
        arguments.insert(arguments.end(), {"--set", c.setting});
    arguments.insert(arguments.end(), {file("in.wav"), file("out.wav")});
    const CommandRun render = run(arguments);
    ASSERT_EQ(render.code, 0) << render.err;
    std::ifstream state(file("state.json"));
    const auto parameters = nlohmann::json::parse(state)["data"]["parameters"];
    for (const auto& c : cases)
        EXPECT_NEAR(parameters[c.id].get<double>(), c.value, 1e-5 * c.value) << c.setting;
}

// Beyond the range, or with a prefix the parameter's texts never print: one line, and no render.
TEST_F(RenderHostTest, PrefixedValuesBeyondTheRangeOrInAnotherUnitAreRefused) {
    const struct {
        const char* setting;
        const char* message;
    } cases[] = {
        {"EQ/2/Frequency=25 kHz", "value 25 kHz is out of range for \"EQ/2/Frequency\" (20 to 20k Hz)"},
        {"eq1frequency=19 Hz", "value 19 Hz is out of range for \"EQ/2/Frequency\" (20 to 20k Hz)"},
        {"eq1frequency=1 MHz",
         "\"1 MHz\" is not in the unit of \"EQ/2/Frequency\" (20 to 20k Hz): give it in Hz"},
        {"Reverb Time=2 ks", "\"2 ks\" is not in the unit of \"Reverb Time\""},
    };
    writeSilence(file("in.wav"));
    for (const auto& c : cases) {
        const CommandRun render = run({"--set", c.setting, file("in.wav"), file("out.wav")});
        EXPECT_EQ(render.code, 1) << c.setting;
        EXPECT_EQ(render.err.rfind(std::string("halvo_render: ") + c.message, 0), 0u) << render.err;
        EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1) << render.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << c.setting;
    }
}

// A separator before three digits, as --set reads it in the user's locale: never 20 Hz for
// "20,000 Hz" or "20.000 Hz" where nothing tells thousands from decimals (one line, no render);
// thousands where the locale groups with it, decimals where it is the locale's point. Stored values
// within 1e-5 of the value.
TEST_F(RenderHostTest, ASeparatorBeforeThreeDigitsIsReadInTheUsersLocaleOrRefused) {
    constexpr double kRefused = -1.0;
    const struct {
        const char* locale;
        const char* setting;
        const char* id;
        double value; // kRefused: refused as ambiguous
    } cases[] = {
        {"C.UTF-8", "EQ/2/Frequency=20,000 Hz", "eq1frequency", kRefused},
        {"C.UTF-8", "EQ/2/Frequency=20.000 Hz", "eq1frequency", kRefused},
        {"C.UTF-8", "EQ/2/Frequency=100.000 Hz", "eq1frequency", kRefused},
        {"C.UTF-8", "Reverb Time=1.500 s", "reverbTime", kRefused},
        {"C.UTF-8", "EQ/2/Frequency=1,234.5 Hz", "eq1frequency", 1234.5},
        {"C.UTF-8", "Reverb Time=1.125 s", "reverbTime", 1.125},
        {"de_DE.UTF-8", "EQ/2/Frequency=20.000 Hz", "eq1frequency", 20000.0},
        {"de_DE.UTF-8", "EQ/2/Frequency=20,000 Hz", "eq1frequency", 20.0},
        {"de_DE.UTF-8", "EQ/2/Frequency=1.500", "eq1frequency", 1500.0},
        {"de_DE.UTF-8", "Reverb Time=1,500 s", "reverbTime", 1.5},
    };
    writeSilence(file("in.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " in " + c.locale);
        const ScopedEnvironment locale("LC_ALL", c.locale);
        std::filesystem::remove(file("state.json"));
        std::filesystem::remove(file("out.wav"));
        const CommandRun render =
            run({"--set", "bypass=On", "--tail", "0", "--save-state", file("state.json"), "--set", c.setting,
                 file("in.wav"), file("out.wav")});
        if (c.value == kRefused) {
            const std::string text = std::string(c.setting).substr(std::string(c.setting).find('=') + 1);
            EXPECT_EQ(render.code, 1);
            EXPECT_EQ(render.err.rfind("halvo_render: \"" + text + "\" is ambiguous for ", 0), 0u)
                << render.err;
            EXPECT_NE(render.err.find("write thousands without a separator"), std::string::npos)
                << render.err;
            EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1) << render.err;
            EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
            continue;
        }
        ASSERT_EQ(render.code, 0) << render.err;
        std::ifstream state(file("state.json"));
        const auto parameters = nlohmann::json::parse(state)["data"]["parameters"];
        EXPECT_NEAR(parameters[c.id].get<double>(), c.value, 1e-5 * c.value);
    }
}

// Noise after silence that starts exactly on one of the render's blocks (512 frames) comes out as
// the same noise starting one frame later, one frame later: the first sound after silence does not
// depend on the block grid. Within 1e-6 of the peak; the shortest Reverb Time keeps the summary's
// measurement short.
TEST_F(RenderHostTest, ASoundOnABlockBoundaryRendersAsTheSameSoundAFrameLater) {
    constexpr double kRate = 44100.0;
    constexpr std::size_t kOnset = 4 * 512;
    constexpr auto kSound = static_cast<std::size_t>(0.15 * kRate);
    const std::vector<float> noise = randomSignal(static_cast<int>(kSound), 29, 0.3f);
    Planar outputs[2];
    for (std::size_t shift = 0; shift < 2; ++shift) {
        Planar input(2, std::vector<float>(kOnset + 1 + kSound, 0.0f));
        for (auto& channel : input)
            std::copy(noise.begin(), noise.end(),
                      channel.begin() + static_cast<std::ptrdiff_t>(kOnset + shift));
        const std::string in = file("in" + std::to_string(shift) + ".wav");
        const std::string out = file("out" + std::to_string(shift) + ".wav");
        writeAudio(in, input, kRate);
        const CommandRun render = run({"--tail", "0", "--reverb-time", "0.9", in, out});
        ASSERT_EQ(render.code, 0) << render.err;
        outputs[shift] = readAudio(out);
    }
    const float peak = peakOf(outputs[0]);
    ASSERT_GT(peak, 0.1f);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i + 1 < outputs[1][c].size(); ++i)
            ASSERT_NEAR(outputs[0][c][i], outputs[1][c][i + 1], 1e-6 * peak)
                << "channel " << c << ", frame " << i;
}

// A file's first frame is where its sound starts: a drum one-shot (noise dying away over 20 ms)
// and a file of 64 frames, both loud from frame 0, render as the same file with one leading zero
// frame, one frame later. Before, the render took them for a cut into a sound already playing
// and ramped them in (the one-shot's first 10 ms 20 dB down, dry part too; the short file silent).
// At Dry/Wet 50 %, so that both paths are heard; within 1e-6 of the peak, and the first 10 ms
// within 0.5 dB.
TEST_F(RenderHostTest, ASoundOnTheFirstFrameRendersAsAfterAZeroFrame) {
    constexpr double kRate = 44100.0;
    const auto tenMilliseconds = static_cast<std::size_t>(0.01 * kRate);
    struct Sound {
        const char* name;
        std::size_t frames;
    };
    for (const Sound& sound :
         {Sound{"one-shot", static_cast<std::size_t>(0.1 * kRate)}, Sound{"64 frames", 64}}) {
        SCOPED_TRACE(sound.name);
        std::vector<float> hit = randomSignal(static_cast<int>(sound.frames), 9, 0.5f);
        for (std::size_t i = 0; i < hit.size(); ++i)
            hit[i] *= static_cast<float>(std::exp(-static_cast<double>(i) / (0.02 * kRate)));
        Planar outputs[2];
        for (std::size_t lead = 0; lead < 2; ++lead) {
            Planar input(2, std::vector<float>(lead, 0.0f));
            for (auto& channel : input)
                channel.insert(channel.end(), hit.begin(), hit.end());
            const std::string in = file("hit" + std::to_string(lead) + ".wav");
            const std::string out = file("hit" + std::to_string(lead) + "-out.wav");
            writeAudio(in, input, kRate);
            const CommandRun render =
                run({"--tail", "0", "--reverb-time", "0.9", "--dry-wet", "50", in, out});
            ASSERT_EQ(render.code, 0) << render.err;
            outputs[lead] = readAudio(out);
        }
        const float peak = peakOf(outputs[1]);
        ASSERT_GT(peak, 0.1f);
        const std::size_t measured = std::min(tenMilliseconds, outputs[0][0].size());
        for (std::size_t c = 0; c < 2; ++c) {
            double plain = 0.0;
            double shifted = 0.0;
            for (std::size_t i = 0; i < measured; ++i) {
                plain += static_cast<double>(outputs[0][c][i]) * outputs[0][c][i];
                shifted += static_cast<double>(outputs[1][c][i + 1]) * outputs[1][c][i + 1];
            }
            EXPECT_NEAR(10.0 * std::log10(plain / shifted), 0.0, 0.5) << "channel " << c;
            double worst = 0.0;
            std::size_t worstAt = 0;
            for (std::size_t i = 0; i < outputs[0][c].size(); ++i)
                if (const double error = std::fabs(outputs[0][c][i] - outputs[1][c][i + 1]); error > worst) {
                    worst = error;
                    worstAt = i;
                }
            EXPECT_LE(worst, 1e-6 * peak) << "channel " << c << ", worst at frame " << worstAt;
        }
    }
}

// The JSON library allocates to destroy a tree (it flattens it on a stack of its own), in a
// destructor that cannot throw: a failure there ended the render host in std::terminate, from the
// state saved for --save-state and from the state the response measurement loads. The host's
// watch gives its reserve back to that allocation and still fails the run. Each call is tried with
// one of its last allocations failing, where the trees it made are destroyed, each time with the
// reserve taken up again; run in a child, so that the watch's handler stays out of this process.
TEST_F(RenderHostTest, AFailedAllocationWhereTheStatesTreesAreDestroyedIsNoCrash) {
    constexpr std::size_t kLastAllocations = 16;
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "the failing operator new is not available in this tree";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweepTheEnd = [](const std::function<void()>& call) {
        call(); // a first call may make what later ones find
        std::size_t total = 0;
        {
            const AllocationCounter counter;
            call();
            total = counter.operatorNewAllocations();
        }
        for (std::size_t n = total > kLastAllocations ? total - kLastAllocations + 1 : 1; n <= total; ++n) {
            tools::AllocationWatch::install();
            AllocationCounter::failOperatorNew(n);
            call();
            AllocationCounter::failOperatorNew(0);
        }
    };
    EXPECT_EXIT(
        {
            {
                const PluginPointer plugin = makePlugin();
                const int reverbTime = plugin->getParameterIndex("reverbTime");
                plugin->setParameterMappedValue(reverbTime, 0.9f);
                char* data = nullptr;
                const int size = plugin->getState(&data);
                const std::string chunk(data, static_cast<std::size_t>(std::max(size, 0)));
                plugin->freeState(data);
                sweepTheEnd([&] {
                    char* saved = nullptr;
                    plugin->getState(&saved);
                    plugin->freeState(saved);
                });
                sweepTheEnd([&] { plugin->setState(chunk.data(), static_cast<int>(chunk.size())); });
            }
            std::exit(tools::AllocationWatch::failed() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// A start whose allocation fails (the copy of a position's matrices that describes the chain, say)
// throws std::bad_alloc to the render host, which says "out of memory", even where no new-handler
// noted the failure; a start that returns has sent the engine its description, and never plays
// silence for the sound. Every allocation of the start fails in turn, without a new-handler; each
// start is a new engine configuration (another block size), so that the chain is described anew.
TEST_F(RenderHostTest, AStartThatRunsOutOfMemoryThrowsAndOneThatReturnsDescribedItsChain) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "the failing operator new is not available in this tree";
    ASSERT_EQ(std::get_new_handler(), nullptr);
    tools::RenderSession session([] {
        forgetInitPresetTreesIfTheFolderChanged();
        return createNewToolkitPlugin();
    });
    session.configure(2, 44100.0, 512);
    const auto& viewModel =
        reverb(dynamic_cast<AudioPluginBase&>(session.plugin())).getImpulseAudioViewModel();
    int thrown = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        session.plugin().stop();
        session.plugin().setBlockSize(n % 2 == 0 ? 512 : 256);
        bool threw = false;
        AllocationCounter::failOperatorNew(n);
        try {
            session.start();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = AllocationCounter::operatorNewFailed();
        AllocationCounter::failOperatorNew(0);
        if (!failed) {
            EXPECT_FALSE(threw);
            break;
        }
        if (threw) {
            ++thrown;
            EXPECT_FALSE(session.plugin().isStarted());
            continue;
        }
        ASSERT_TRUE(viewModel.getLastSent().has_value());
        EXPECT_FALSE(viewModel.getLastSent()->channels.empty());
    }
    EXPECT_GT(thrown, 0);
}

#if defined(HALVO_RENDER_PATH) && defined(HALVO_FAILING_OPERATOR_NEW_PATH)

class RenderHostProgramTest : public RenderHostTest {
  protected:
    test::ChildRun program(std::vector<std::string> arguments,
                           const std::vector<std::string>& environment = {},
                           const std::function<void()>& prepare = {}) {
        arguments.insert(arguments.begin(), HALVO_RENDER_PATH);
        return test::runChild(arguments, environment, {}, prepare);
    }
};

// As root, "--save-state /dev/null" replaced the system's null device with the state. Tried where it
// harms nothing: in a mount namespace of its own over a /dev of its own; where no namespace can be
// had, on a device node made in the test's folder.
TEST_F(RenderHostProgramTest, TheNullDeviceAsTheStateFileIsRefusedAndStaysADevice) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "8000"}).code, 0);
    const std::string script = "mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 || exit 77\n"
                               "\"$0\" --save-state /dev/null \"$1\" \"$2\"\n"
                               "echo \"exit $?\"\n"
                               "[ -c /dev/null ] && echo \"a device\"\n";
    const test::ChildRun isolated =
        test::runChild({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script,
                        HALVO_RENDER_PATH, file("dry.wav"), file("hall.wav")});
    if (isolated.exitCode == 0) {
        EXPECT_EQ(isolated.out, "exit 1\na device\n");
        EXPECT_EQ(isolated.err,
                  "halvo_render: cannot write \"/dev/null\": it is not a regular file (a device, a "
                  "FIFO or a socket)\n");
        EXPECT_FALSE(std::filesystem::exists(file("hall.wav")));
        return;
    }
    if (::mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "neither a mount namespace nor a device node can be made here (" << isolated.err
                     << ")";
    const test::ChildRun run = program({"--save-state", file("null"), file("dry.wav"), file("hall.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "halvo_render: cannot write \"" + file("null") +
                           "\": it is not a regular file (a device, a FIFO or a socket)\n");
    struct stat node {};
    ASSERT_EQ(::stat(file("null").c_str(), &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
}

// SIGKILL cannot be caught: the render's file has no name while it is written, so a render killed
// in the middle leaves nothing beside its input. The input comes through a pipe held open, so the
// render waits inside with its file made; the progress bar's first drawing comes after that.
TEST_F(RenderHostProgramTest, ARenderKilledWithSigkillLeavesNoFile) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    const std::string dry = fileBytes(file("dry.wav"));
    const std::string output = file("hall.wav");
    const char* const arguments[] = {HALVO_RENDER_PATH, "--progress", "--tail", "0", "-",
                                     output.c_str(),    nullptr};
    int input[2];
    int errors[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        ::execv(arguments[0], const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(errors[1]);
    ASSERT_GT(child, 0);
    const std::size_t part = std::min<std::size_t>(dry.size() / 2, 65536);
    const auto previousPipeAction = ::signal(SIGPIPE, SIG_IGN); // a child that failed early
    EXPECT_EQ(::write(input[1], dry.data(), part), static_cast<ssize_t>(part));
    ::signal(SIGPIPE, previousPipeAction);
    std::string seen;
    char c = 0;
    while (seen.find(" %") == std::string::npos && ::read(errors[0], &c, 1) == 1)
        seen += c;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(input[1]);
    ::close(errors[0]);
    EXPECT_NE(seen.find("rendering ["), std::string::npos) << seen;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "wait status " << status << ": " << seen;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"dry.wav"});
}

// A summary that cannot be printed (a full disk behind the output) fails the run.
TEST_F(RenderHostProgramTest, OutputThatCannotBePrintedFailsTheRun) {
    const test::ChildRun run = program({"--make-example", file("dry.wav"), "--sample-rate", "8000"}, {}, [] {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full >= 0)
            ::dup2(full, STDOUT_FILENO);
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "halvo_render: cannot write to the standard output\n");
}

// Every failed allocation ends the run with one line and a non-zero exit, never a crash, and leaves
// no file behind (nor one that differs from the run without a failure); a run that never came to
// the failing call is the whole render. The shim fails the program's N-th operator new, on
// whatever thread it falls. CI tries kPoints calls spread over one short render (a run costs a
// few seconds here); HALVO_ALLOCATION_SWEEP_STRIDE=97 tries every 97th call instead (half an hour).
// The plug-in may add its own note (a log file it could not open), never a line of the host's.
TEST_F(RenderHostProgramTest, AFailedAllocationEndsTheRunWithOneLineAndNoFile) {
    constexpr unsigned long kPoints = 4;
    // At 44.1 kHz the hall's impulses are played as they are: the cheapest render.
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    // A change during the render too: the state saved and the one the measurement loads differ
    // from the defaults, and the chain is built again on the way.
    const std::vector<std::string> arguments{"--tail",        "0",
                                             "--set",         "Reverb Time=0.9@0.5",
                                             "--save-state",  file("state.json"),
                                             file("dry.wav"), file("hall.wav")};
    // The calls the shim counted in the last run; none when it never reached its report.
    const auto counted = [&] {
        const std::string text = fileBytes(file("calls"));
        return text.empty() ? 0ul : std::stoul(text);
    };
    const auto failingAt = [&](unsigned long n) {
        std::filesystem::remove(file("calls"));
        return program(arguments,
                       {std::string("LD_PRELOAD=") + HALVO_FAILING_OPERATOR_NEW_PATH,
                        "HALVO_FAIL_OPERATOR_NEW_AT=" + std::to_string(n),
                        "HALVO_FAIL_OPERATOR_NEW_REPORT=" + file("calls"),
                        // The shim comes before the sanitizer's runtime, whose own operator new it calls.
                        std::string("ASAN_OPTIONS=") +
                            (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                            ":verify_asan_link_order=0"});
    };
    const test::ChildRun whole = failingAt(0);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const unsigned long calls = counted();
    const std::string render = fileBytes(file("hall.wav"));
    const std::string state = fileBytes(file("state.json"));
    std::filesystem::remove(file("hall.wav"));
    std::filesystem::remove(file("state.json"));

    const char* strideText = std::getenv("HALVO_ALLOCATION_SWEEP_STRIDE");
    const unsigned long stride =
        std::max(1ul, strideText != nullptr ? std::stoul(strideText) : calls / kPoints);
    int failed = 0;
    for (unsigned long n = stride / 2 + 1; n <= calls; n += stride) {
        const test::ChildRun run = failingAt(n);
        const bool reached = counted() >= n;
        if (reached) {
            ++failed;
            EXPECT_EQ(run.exitCode, 1) << "call " << n << ": " << run.err;
            std::istringstream lines(run.err);
            int hostLines = 0;
            for (std::string line; std::getline(lines, line);) {
                hostLines += line == "halvo_render: out of memory";
                EXPECT_TRUE(line == "halvo_render: out of memory" ||
                            line.rfind("Ostrell Tarrow Reverb Vemo: ", 0) == 0)
                    << "call " << n << ": " << line;
            }
            EXPECT_EQ(hostLines, 1) << "call " << n << ": " << run.err;
            EXPECT_EQ(run.out, "") << "call " << n;
        } else {
            EXPECT_EQ(run.exitCode, 0) << "call " << n << ": " << run.err;
        }
        for (const auto& [name, complete] :
             {std::pair{"hall.wav", &render}, std::pair{"state.json", &state}}) {
            if (std::filesystem::exists(file(name)))
                EXPECT_TRUE(fileBytes(file(name)) == *complete) << name << " differs after call " << n;
            else
                EXPECT_TRUE(reached) << name << " missing after call " << n;
            std::filesystem::remove(file(name));
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".halvo-", 0), 0u)
                << "left behind after call " << n;
    }
    EXPECT_GT(failed, 0);
}

#endif

} // namespace
} // namespace render_host_test
} // namespace halvo::test
