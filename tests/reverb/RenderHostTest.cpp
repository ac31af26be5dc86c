// The render host over the reverb, as a new user meets it: the README's example rendered with the
// plug-in's defaults reverberates audibly, and the summary names the position and reports the
// plug-in's own wet level and T30; a position outside the hall is refused with the list; values
// typed with a unit prefix reach the plug-in.

#include "PluginTestSupport.h"

#include "reverb/PositionTitles.h"
#include "tools/render/RenderCommand.h"

#include "support/AudioFiles.h"
#include "support/Signals.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST_F(RenderHostTest, AStateWithAPositionOutsideTheHallIsRefused) {
    ASSERT_EQ(run({"--make-example", file("dry.wav"), "--sample-rate", "44100"}).code, 0);
    for (const char* position : {"999", "-5"}) {
        std::ofstream(file("state.json"))
            << "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":" << position << "}}}";
        const CommandRun render =
            run({"--load-state", file("state.json"), file("dry.wav"), file("hall.wav")});
        EXPECT_EQ(render.code, 1);
        EXPECT_NE(render.err.find(std::string("holds position ") + position +
                                  ", which is not a listening position: 0 to 36 (0 Violin I"),
                  std::string::npos)
            << render.err;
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

} // namespace
} // namespace render_host_test
} // namespace halvo::test
