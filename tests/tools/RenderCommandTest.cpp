#include "../toolkit_multiwindow/TestPlugin.h"
#include "DelayTestPlugin.h"

#include "tools/render/AudioFileWriter.h"
#include "tools/render/ExampleSignal.h"
#include "tools/render/RenderCommand.h"

#include "support/UnixSocket.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvo::tools {
namespace render_command_test {
namespace {

namespace fs = std::filesystem;

Toolkit::PluginInterface* makeDelayPlugin() {
    auto* plugin = new test::FinalDelayTestPlugin();
    plugin->init();
    return plugin;
}

Toolkit::PluginInterface* makeGainPlugin() {
    return test::makeTestPlugin().release();
}

using Planar = std::vector<std::vector<float>>;

using test::readAudio;
using test::writeAudio;

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

CommandRun runCommand(RenderSession::PluginFactory factory, const std::vector<std::string>& arguments,
                      RenderCommand::PositionTitles titles = {}) {
    std::vector<const char*> argv{"halvo_render"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    const int code = RenderCommand(std::move(factory), std::move(titles))
                         .run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// A WAV file as its header claims it: 8 frames of mono PCM (or float for format tag 3), after a
// chunk of `oddChunk` bytes and its pad byte when asked.
void writeRawWav(const std::string& path, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag = 1,
                 std::uint32_t oddChunk = 0) {
    const std::uint16_t blockAlign = static_cast<std::uint16_t>((bits + 7) / 8);
    const std::uint32_t dataSize = 8u * blockAlign;
    const std::uint32_t extra = oddChunk > 0 ? 8 + oddChunk + (oddChunk & 1u) : 0;
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    put(36 + extra + dataSize, 4);
    if (oddChunk > 0) {
        bytes += "WAVEJUNK";
        put(oddChunk, 4);
        bytes += std::string(oddChunk + (oddChunk & 1u), '\0');
        bytes += "fmt ";
    } else {
        bytes += "WAVEfmt ";
    }
    put(16, 4);
    put(tag, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    bytes += "data";
    put(dataSize, 4);
    bytes += std::string(dataSize, '\x40');
    std::ofstream(path, std::ios::binary) << bytes;
}

// An AIFF file as its header claims it: 8 frames of mono PCM at 44.1 kHz, the sound before the
// format chunk when asked; without the last `missing` bytes of sound (format chunk first).
void writeRawAiff(const std::string& path, std::uint16_t bits, bool soundFirst = false,
                  std::uint32_t missing = 0) {
    const std::uint32_t dataSize = 8u * ((bits + 7u) / 8u);
    std::string bytes;
    auto put = [&](std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto comm = [&] {
        bytes += "COMM";
        put(18, 4);
        put(1, 2);
        put(8, 4);
        put(bits, 2);
        put(0x400E, 2); // 44100 as an 80-bit extended number: 2^15 * 1.3458...
        put(0xAC44000000000000ull, 8);
    };
    const auto ssnd = [&] {
        bytes += "SSND";
        put(8 + dataSize, 4);
        put(0, 4);
        put(0, 4);
        bytes += std::string(dataSize - missing, '\x20');
    };
    bytes += "FORM";
    put(4 + 26 + 16 + dataSize, 4);
    bytes += "AIFF";
    if (soundFirst) {
        ssnd();
        comm();
    } else {
        comm();
        ssnd();
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

class RenderCommandTest : public testing::Test {
  protected:
    void SetUp() override {
        stereo = {test::randomSignal(44100, 5, 0.5f), test::randomSignal(44100, 6, 0.5f)};
        writeAudio(file("in.wav"), stereo, 44100.0);
        writeAudio(file("three.wav"), {stereo[0], stereo[1], stereo[0]}, 44100.0);
        std::ofstream(file("garbage.wav")) << "RIFF but not really";
        std::ofstream(file("garbage.json")) << "{\"version\": 1}";
        writeRawWav(file("one-hertz.wav"), 1, 16);
        writeRawWav(file("ten-megahertz.wav"), 10'000'000, 16);
        writeRawWav(file("seven-bits.wav"), 44100, 7);
        writeRawWav(file("twenty-bits.wav"), 44100, 20);
    }

    std::string file(const std::string& name) const { return folder.path() + "/" + name; }

    test::TestFolder folder;
    Planar stereo;
};

TEST_F(RenderCommandTest, RendersAlignedWithTheInputAndPrintsTheSummary) {
    const CommandRun run = runCommand(
        makeDelayPlugin, {"--tail", "0.5", "--block-size", "300", file("in.wav"), file("out.wav")});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    EXPECT_EQ(run.err, ""); // not a terminal, not forced: no progress bar
    EXPECT_NE(run.out.find("wrote " + file("out.wav")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("66150 samples, 2 channels, 44100 Hz"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("latency:     100 samples"), std::string::npos) << run.out;

    double rate = 0.0;
    const Planar output = readAudio(file("out.wav"), &rate);
    EXPECT_EQ(rate, 44100.0);
    ASSERT_EQ(output.size(), 2u);
    ASSERT_EQ(output[0].size(), 44100u + 22050u);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(std::equal(stereo[c].begin(), stereo[c].end(), output[c].begin())) << c;
        EXPECT_TRUE(
            std::all_of(output[c].begin() + 44100, output[c].end(), [](float s) { return s == 0.0f; }));
    }
    EXPECT_EQ(filesIn(folder.path()).count("out.wav"), 1u);
    EXPECT_EQ(filesIn(folder.path()).size(), 9u); // the eight inputs and the output, no leftovers
}

TEST_F(RenderCommandTest, DrivesTheFrameworksTestPluginWithParametersAndAutomation) {
    // The test plug-in's gain defaults to 0.5; "Gain" is set to 2, then to 0 from 0.5 s on, which
    // lands on the block of 512 that holds frame 22050 (from 22016).
    const CommandRun run = runCommand(makeGainPlugin, {"--set", "Gain=2", "--set", "gain=0@0.5", "--tail",
                                                       "0", file("in.wav"), file("out.flac")});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    const Planar output = readAudio(file("out.flac"));
    ASSERT_EQ(output[0].size(), 44100u);
    const double step = 1.0 / 8388608.0; // one 24-bit step, doubled by the gain of 2 below
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 44100; ++i) {
            const double expected = i < 22016 ? 2.0 * stereo[c][i] : 0.0;
            ASSERT_NEAR(output[c][i], std::clamp(expected, -1.0, 1.0), 2.0 * step) << c << " " << i;
        }
    }
}

TEST_F(RenderCommandTest, StateSavedByOneRunLoadsInTheNext) {
    const CommandRun first = runCommand(makeDelayPlugin, {"--set", "Gain=1.5", "--position", "4", "--dry-wet",
                                                          "25", "--save-state", file("state.json"), "--tail",
                                                          "0", file("in.wav"), file("first.wav")});
    ASSERT_EQ(first.code, RenderCommand::kExitSuccess) << first.err;
    std::ifstream stateFile(file("state.json"));
    const auto state = nlohmann::json::parse(stateFile);
    EXPECT_EQ(state["data"]["custom"]["positionIndex"], 4);
    EXPECT_EQ(state["data"]["parameters"]["gain"], 1.5);
    EXPECT_EQ(state["data"]["parameters"]["dryWet"], 0.25);

    const CommandRun second = runCommand(makeDelayPlugin, {"--load-state", file("state.json"), "--tail", "0",
                                                           file("in.wav"), file("second.wav")});
    ASSERT_EQ(second.code, RenderCommand::kExitSuccess) << second.err;
    const Planar output = readAudio(file("second.wav"));
    for (std::size_t i = 0; i < 44100; ++i)
        ASSERT_EQ(output[0][i], stereo[0][i] * 1.5f) << i;
    EXPECT_EQ(readAudio(file("first.wav")), output);
}

TEST_F(RenderCommandTest, MakesTheExampleWithoutAPlugin) {
    const CommandRun run =
        runCommand(nullptr, {"--make-example", file("example.wav"), "--sample-rate", "44100"});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    double rate = 0.0;
    EXPECT_EQ(readAudio(file("example.wav"), &rate), ExampleSignal(44100.0).channels());
    EXPECT_EQ(rate, 44100.0);
}

TEST_F(RenderCommandTest, AnotherSampleRateRunsThePluginThereWithoutResampling) {
    const CommandRun run = runCommand(
        makeDelayPlugin, {"--sample-rate", "96000", "--tail", "0", file("in.wav"), file("out.wav")});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    EXPECT_NE(run.err.find("not resampled"), std::string::npos) << run.err;
    double rate = 0.0;
    const Planar output = readAudio(file("out.wav"), &rate);
    EXPECT_EQ(rate, 96000.0);
    EXPECT_EQ(output, stereo);
}

TEST_F(RenderCommandTest, ForcedProgressGoesToTheErrorStream) {
    const CommandRun run = runCommand(makeDelayPlugin, {"--progress", file("in.wav"), file("out.wav")});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    EXPECT_NE(run.err.find("] 100 %\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

struct FailureCase {
    const char* what;
    std::vector<std::string> arguments; // "@" stands for the test's folder
    int code;
    const char* message;
};

class RenderFailureTest : public RenderCommandTest, public testing::WithParamInterface<FailureCase> {};

// Each failure: the exit code, exactly one line on the error stream, nothing on the output stream,
// and no output file (nor a temporary one) in the folder.
TEST_P(RenderFailureTest, OneLineANonZeroExitAndNoOutputFile) {
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        if (const auto at = argument.find('@'); at == 0)
            argument.replace(0, 1, folder.path());
        arguments.push_back(argument);
    }
    const auto before = filesIn(folder.path());
    const CommandRun run = runCommand(makeDelayPlugin, arguments);
    EXPECT_EQ(run.code, GetParam().code) << GetParam().what;
    EXPECT_EQ(run.out, "") << GetParam().what;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("halvo_render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(folder.path()), before) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFailureTest,
    testing::Values(
        FailureCase{"missing input", {"@/missing.wav", "@/out.wav"}, 1, "cannot read \""},
        FailureCase{"input that is not audio", {"@/garbage.wav", "@/out.wav"}, 1, "cannot read \""},
        FailureCase{"unknown parameter",
                    {"--set", "Nope=1", "@/in.wav", "@/out.wav"},
                    1,
                    "unknown parameter \"Nope\""},
        FailureCase{"dry/wet out of range",
                    {"--dry-wet", "150", "@/in.wav", "@/out.wav"},
                    1,
                    "value 150 is out of range for \"Dry/Wet\""},
        FailureCase{"reverb time out of range",
                    {"--reverb-time", "9", "@/in.wav", "@/out.wav"},
                    1,
                    "out of range for \"Reverb Time\""},
        FailureCase{
            "unreadable value", {"--set", "Mode=Nope", "@/in.wav", "@/out.wav"}, 1, "cannot read \"Nope\""},
        FailureCase{
            "unsupported channel count", {"@/three.wav", "@/out.wav"}, 1, "unsupported channel count 3"},
        FailureCase{"bad option", {"--frobnicate", "@/in.wav", "@/out.wav"}, 2, "unknown option"},
        FailureCase{"bad block size", {"--block-size", "-4", "@/in.wav", "@/out.wav"}, 2, "--block-size"},
        FailureCase{"unknown output type", {"@/in.wav", "@/out.mp3"}, 2, "unknown file type"},
        FailureCase{"output folder missing", {"@/in.wav", "@/nowhere/out.wav"}, 1, "cannot write"},
        FailureCase{"missing state file",
                    {"--load-state", "@/missing.json", "@/in.wav", "@/out.wav"},
                    1,
                    "cannot read \""},
        FailureCase{"state the plug-in refuses",
                    {"--load-state", "@/garbage.json", "@/in.wav", "@/out.wav"},
                    1,
                    "refused the state"},
        FailureCase{"output is the input", {"@/in.wav", "@/in.wav"}, 1, "is the input file"},
        FailureCase{
            "output is the input spelled otherwise", {"@/in.wav", "@/./in.wav"}, 1, "is the input file"},
        FailureCase{
            "input at 1 Hz", {"@/one-hertz.wav", "@/out.wav"}, 1, "sample rate of 1 Hz lies outside 8000 to"},
        FailureCase{
            "input at 10 MHz", {"@/ten-megahertz.wav", "@/out.wav"}, 1, "lies outside 8000 to 384000 Hz"},
        FailureCase{"7-bit samples",
                    {"@/seven-bits.wav", "@/out.wav"},
                    1,
                    "samples of 7 bits cannot be read exactly"},
        FailureCase{"20-bit samples", {"@/twenty-bits.wav", "@/out.wav"}, 1, "samples of 20 bits"},
        FailureCase{"automation past the end",
                    {"--set", "Gain=1@1e300", "@/in.wav", "@/out.wav"},
                    1,
                    "the time lies outside the render (0 to 5 s)"},
        FailureCase{"state over the input",
                    {"--save-state", "@/in.wav", "@/in.wav", "@/out.wav"},
                    1,
                    "--save-state \""},
        FailureCase{"state over the output still to come",
                    {"--save-state", "@/./out.wav", "@/in.wav", "@/out.wav"},
                    1,
                    "names the output file"},
        FailureCase{"state in a folder that cannot be",
                    {"--save-state", "@/in.wav/state.json", "@/in.wav", "@/out.wav"},
                    1,
                    "cannot write \""},
        FailureCase{"a time in decibels",
                    {"--set", "Reverb Time=2 dB", "@/in.wav", "@/out.wav"},
                    1,
                    "\"2 dB\" is not in the unit of \"Reverb Time\""},
        FailureCase{"minus infinity as a time",
                    {"--set", "Reverb Time=-inf", "@/in.wav", "@/out.wav"},
                    1,
                    "cannot read \"-inf\" as a value of \"Reverb Time\""},
        FailureCase{
            "a level in seconds", {"--set", "Level=-3 s", "@/in.wav", "@/out.wav"}, 1, "give it in dB"},
        FailureCase{"a pan position in decibels",
                    {"--set", "Balance=L 30 dB", "@/in.wav", "@/out.wav"},
                    1,
                    "\"L 30 dB\" is not in the unit of \"Balance\""},
        FailureCase{"a state without an end",
                    {"--load-state", "/dev/zero", "@/in.wav", "@/out.wav"},
                    1,
                    "the state \"/dev/zero\" is larger than 8 MiB"},
        FailureCase{"automation just past the tail",
                    {"--tail", "0.5", "--set", "Gain=1@1.5", "@/in.wav", "@/out.wav"},
                    1,
                    "outside the render (0 to 1.5 s)"}));

// The input survives an output that names it through a link, and the refusal comes before the
// plug-in or any file is touched.
TEST_F(RenderCommandTest, AnOutputThatIsTheInputThroughALinkLeavesItAlone) {
    fs::create_symlink(file("in.wav"), file("link.wav"));
    fs::create_hard_link(file("in.wav"), file("hard.wav"));
    for (const char* output : {"link.wav", "hard.wav"}) {
        const CommandRun run = runCommand(makeDelayPlugin, {file("in.wav"), file(output)});
        EXPECT_EQ(run.code, RenderCommand::kExitFailure) << output;
        EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
        EXPECT_EQ(readAudio(file("in.wav")), stereo) << output;
    }
}

// A plug-in that names its listening positions: --position must be one of them, the refusal names
// the range and the titles, and the summary names the position used.
TEST_F(RenderCommandTest, PositionsAreCheckedAndNamed) {
    const RenderCommand::PositionTitles titles = [](Toolkit::PluginInterface&) {
        return std::vector<std::string>{"Near", "Middle", "Far"};
    };
    for (const char* position : {"3", "1000"}) {
        const CommandRun run =
            runCommand(makeDelayPlugin, {"--position", position, file("in.wav"), file("out.wav")}, titles);
        EXPECT_EQ(run.code, RenderCommand::kExitFailure);
        EXPECT_EQ(run.err, std::string("halvo_render: --position ") + position +
                               " is not a listening position: 0 to 2 (0 Near, 1 Middle, 2 Far)\n");
        EXPECT_FALSE(fs::exists(file("out.wav")));
    }
    const CommandRun run = runCommand(
        makeDelayPlugin, {"--position", "2", "--tail", "0", file("in.wav"), file("out.wav")}, titles);
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    EXPECT_NE(run.out.find("position:    2 (Far)\n"), std::string::npos) << run.out;
    // A loaded state's position is checked as --position is, from the first past the list on.
    for (const char* position : {"999", "-5", "3"}) {
        std::ofstream(file("state.json"))
            << "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":" << position << "}}}";
        const CommandRun loaded = runCommand(
            makeDelayPlugin, {"--load-state", file("state.json"), file("in.wav"), file("out.wav")}, titles);
        EXPECT_EQ(loaded.code, RenderCommand::kExitFailure);
        EXPECT_EQ(loaded.err, "halvo_render: the state \"" + file("state.json") + "\" holds position " +
                                  position +
                                  ", which is not a listening position: 0 to 2 (0 Near, 1 Middle, 2 Far)\n");
    }
    const CommandRun none = runCommand(makeDelayPlugin, {"--position", "0", file("in.wav"), file("out.wav")},
                                       [](Toolkit::PluginInterface&) { return std::vector<std::string>{}; });
    EXPECT_NE(none.err.find("has no listening positions"), std::string::npos) << none.err;
}

// The summary's measurement of the plug-in's own response: the delay plug-in's is one impulse at
// its gain (Dry/Wet is set to 100 %, which this plug-in ignores), so its level is the gain's and
// it has no reverb time; the sample rate gets a line of its own.
TEST_F(RenderCommandTest, TheSummaryReportsThePluginsOwnResponse) {
    const CommandRun run =
        runCommand(makeDelayPlugin, {"--set", "Gain=0.5", "--tail", "0", file("in.wav"), file("out.wav")});
    ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("sample rate: 44100 Hz\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wet level:   -6.0 dB against the input"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("reverb time: not measurable"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("position:"), std::string::npos) << run.out; // the host knows no positions
    EXPECT_EQ(run.out.find("tail:"), std::string::npos) << run.out;     // nothing to estimate
}

TEST_F(RenderCommandTest, AFailureInTheMiddleOfARenderLeavesNoFile) {
    const auto before = filesIn(folder.path());
    {
        RenderSession session(makeDelayPlugin);
        session.configure(2, 48000.0, 256);
        AudioFileWriter writer(file("out.wav"), session.outputChannels(), 48000.0);
        session.start();
        std::size_t delivered = 0;
        auto failingInput = [&](float* const* planar, std::size_t frames) -> std::size_t {
            if (delivered >= 10000)
                throw std::runtime_error("cannot read \"in.wav\": the disk went away");
            for (std::size_t c = 0; c < 2; ++c)
                std::fill_n(planar[c], frames, 0.25f);
            delivered += frames;
            return frames;
        };
        EXPECT_THROW(
            session.render(
                failingInput,
                [&](const float* const* planar, std::size_t frames, bool) { writer.write(planar, frames); },
                48000),
            std::runtime_error);
        EXPECT_TRUE(fs::exists(writer.temporaryPath())); // samples were written before the failure
    }
    EXPECT_EQ(filesIn(folder.path()), before);
}

// Relative spellings of one file that does not exist yet are the same file too.
TEST_F(RenderCommandTest, AStateNamedLikeTheOutputRelativelyIsRefused) {
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    const CommandRun run = runCommand(makeDelayPlugin, {"--save-state", "./out.wav", "in.wav", "out.wav"});
    fs::current_path(before);
    EXPECT_EQ(run.code, RenderCommand::kExitFailure);
    EXPECT_EQ(run.err, "halvo_render: --save-state \"./out.wav\" names the output file; save the state to "
                       "another file\n");
    EXPECT_FALSE(fs::exists(file("out.wav")));
}

// A state that cannot be written is found before the render: the output there stays as it was.
TEST_F(RenderCommandTest, AnExistingOutputSurvivesAStateThatCannotBeWritten) {
    writeAudio(file("out.wav"), {stereo[1], stereo[0]}, 44100.0);
    for (const std::string& state : {file("in.wav/state.json"), folder.path()}) {
        const CommandRun run = runCommand(
            makeDelayPlugin, {"--save-state", state, "--tail", "0", file("in.wav"), file("out.wav")});
        EXPECT_EQ(run.code, RenderCommand::kExitFailure) << state;
        EXPECT_NE(run.err.find("cannot write \"" + state + "\""), std::string::npos) << run.err;
        EXPECT_EQ(readAudio(file("out.wav")), (Planar{stereo[1], stereo[0]}));
    }
    EXPECT_EQ(filesIn(folder.path()).size(), 9u); // no hidden file left
}

// Switches take 1 and 0 as plain parameters do; a bypassed render says so instead of measuring.
TEST_F(RenderCommandTest, SwitchesTakeOneAndZeroAndABypassedRenderSaysSo) {
    for (const char* setting : {"Switch=1", "Switch=0", "bypass=0", "Switch=On"}) {
        const CommandRun run =
            runCommand(makeDelayPlugin, {"--set", setting, "--tail", "0", file("in.wav"), file("out.wav")});
        EXPECT_EQ(run.code, RenderCommand::kExitSuccess) << setting << ": " << run.err;
    }
    for (const char* setting : {"bypass=1", "bypass=On"}) {
        const CommandRun run =
            runCommand(makeDelayPlugin, {"--set", setting, "--tail", "0", file("in.wav"), file("out.wav")});
        ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << setting << ": " << run.err;
        EXPECT_NE(run.out.find("wet level:   not measurable (the plug-in is bypassed)\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("silent"), std::string::npos) << run.out;
    }
    const CommandRun wrong =
        runCommand(makeDelayPlugin, {"--set", "Switch=2", "--tail", "0", file("in.wav"), file("out.wav")});
    EXPECT_EQ(wrong.code, RenderCommand::kExitFailure);
}

// Names up to the file system's 255 bytes: the temporary name beside them is short.
TEST_F(RenderCommandTest, AnOutputNameOfTheLongestLengthIsWritten) {
    for (const std::size_t length : {242u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const CommandRun run = runCommand(makeDelayPlugin, {"--tail", "0", file("in.wav"), file(name)});
        ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << run.err;
        EXPECT_EQ(readAudio(file(name)), stereo);
        fs::remove(file(name));
    }
    EXPECT_EQ(filesIn(folder.path()).size(), 8u);
}

// A header that promises more samples than the file holds: rendered, with a note; a whole file
// gets none (an AIFF's sound chunk counts its offset and block size before the samples).
TEST_F(RenderCommandTest, AnInputThatEndsBeforeItsHeaderSaysIsNoted) {
    writeRawWav(file("short.wav"), 44100, 16);
    fs::resize_file(file("short.wav"), fs::file_size(file("short.wav")) - 6); // 5 of 8 frames left
    // The chunk walk steps over a pad byte to reach the data.
    writeRawWav(file("short-odd.wav"), 44100, 16, 1, 3);
    fs::resize_file(file("short-odd.wav"), fs::file_size(file("short-odd.wav")) - 6);
    writeRawWav(file("short-float.wav"), 44100, 32, 3);
    fs::resize_file(file("short-float.wav"), fs::file_size(file("short-float.wav")) - 12);
    writeRawAiff(file("whole.aiff"), 16);
    writeRawAiff(file("short.aiff"), 16, false, 6);
    writeRawAiff(file("short-24.aiff"), 24, false, 9);
    const struct {
        const char* name;
        int held; // -1: whole
    } cases[] = {{"in.wav", -1},     {"short.wav", 5},  {"short-odd.wav", 5}, {"short-float.wav", 5},
                 {"whole.aiff", -1}, {"short.aiff", 5}, {"short-24.aiff", 5}};
    for (const auto& input : cases) {
        const CommandRun run =
            runCommand(makeDelayPlugin, {"--tail", "0", file(input.name), file("out.wav")});
        ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << input.name << ": " << run.err;
        EXPECT_EQ(run.err, input.held < 0 ? std::string()
                                          : "halvo_render: note: \"" + file(input.name) +
                                                "\" ends early: it holds " + std::to_string(input.held) +
                                                " of the 8 samples per channel its header declares; rendered "
                                                "what it holds\n")
            << input.name;
    }
}

// A header is read whole wherever its chunks lie: an AIFF whose sound comes before its format
// chunk is checked as one in the usual order.
TEST_F(RenderCommandTest, AnAiffWithItsSoundFirstIsCheckedAsUsual) {
    for (const bool soundFirst : {false, true}) {
        writeRawAiff(file("twenty.aiff"), 20, soundFirst);
        const CommandRun refused = runCommand(makeDelayPlugin, {file("twenty.aiff"), file("out.wav")});
        EXPECT_EQ(refused.code, RenderCommand::kExitFailure) << soundFirst;
        EXPECT_NE(refused.err.find("samples of 20 bits cannot be read exactly"), std::string::npos)
            << refused.err;
        writeRawAiff(file("sixteen.aiff"), 16, soundFirst);
        const CommandRun run =
            runCommand(makeDelayPlugin, {"--tail", "0", file("sixteen.aiff"), file("out.wav")});
        EXPECT_EQ(run.code, RenderCommand::kExitSuccess) << soundFirst << ": " << run.err;
        EXPECT_EQ(readAudio(file("out.wav"))[0], std::vector<float>(8, 0x2020 / 32768.0f)) << soundFirst;
    }
}

// Block-coded encodings declare 4 or 0 bits per sample: the render plays what the library decodes.
TEST_F(RenderCommandTest, CompressedWavsPlayAsTheLibraryDecodesThem) {
    const std::vector<float> tone = test::randomSignal(4000, 7, 0.5f);
    for (const int encoding : {SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM, SF_FORMAT_GSM610}) {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 8000;
        info.format = SF_FORMAT_WAV | encoding;
        SNDFILE* written = sf_open(file("coded.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(written, nullptr) << encoding;
        sf_writef_float(written, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(written);
        SF_INFO decodedInfo{};
        SNDFILE* reading = sf_open(file("coded.wav").c_str(), SFM_READ, &decodedInfo);
        ASSERT_NE(reading, nullptr);
        std::vector<float> decoded(static_cast<std::size_t>(decodedInfo.frames));
        sf_readf_float(reading, decoded.data(), decodedInfo.frames);
        sf_close(reading);

        const CommandRun run =
            runCommand(makeDelayPlugin, {"--tail", "0", file("coded.wav"), file("out.wav")});
        ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << encoding << ": " << run.err;
        const Planar output = readAudio(file("out.wav"));
        EXPECT_EQ(output[0], decoded) << encoding;
        EXPECT_EQ(output[1], decoded) << encoding;
    }
}

// Renaming over a FIFO, a device or a folder would replace it: an existing target must be a regular
// file or a link to one (a link to a regular file still takes the render).
TEST_F(RenderCommandTest, ATargetThatIsNoRegularFileIsRefusedAndKept) {
    ASSERT_EQ(::mkfifo(file("fifo.wav").c_str(), 0644), 0);
    fs::create_directory(file("folder.wav"));
    const std::string notRegular = "it is not a regular file (a device, a FIFO or a socket)";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{file("in.wav"), file("fifo.wav")}, "cannot write \"" + file("fifo.wav") + "\": " + notRegular},
        {{"--save-state", file("fifo.wav"), file("in.wav"), file("out.wav")},
         "cannot write \"" + file("fifo.wav") + "\": " + notRegular},
        {{"--make-example", file("fifo.wav")}, "cannot write \"" + file("fifo.wav") + "\": " + notRegular},
        {{file("in.wav"), file("folder.wav")}, "cannot write \"" + file("folder.wav") + "\": it is a folder"},
    };
    for (const auto& refused : cases) {
        const CommandRun run = runCommand(makeDelayPlugin, refused.arguments);
        EXPECT_EQ(run.code, RenderCommand::kExitFailure) << refused.message;
        EXPECT_EQ(run.err, "halvo_render: " + refused.message + "\n");
        EXPECT_TRUE(fs::is_fifo(file("fifo.wav")));
        EXPECT_TRUE(fs::is_directory(file("folder.wav")));
        EXPECT_FALSE(fs::exists(file("out.wav")));
    }
    fs::copy_file(file("three.wav"), file("target.wav"));
    fs::create_symlink(file("target.wav"), file("link.wav"));
    EXPECT_EQ(runCommand(makeDelayPlugin, {"--tail", "0", file("in.wav"), file("link.wav")}).code,
              RenderCommand::kExitSuccess);
    EXPECT_EQ(readAudio(file("link.wav")), stereo);
}

// The output name given to a FIFO or a socket while the render ran (here when the plug-in is made
// again for the response measurement, after the file was written) is left as it is.
TEST_F(RenderCommandTest, AnOutputTurnedIntoAFifoOrASocketDuringTheRenderIsKept) {
    const std::string target = file("out.wav");
    for (const bool fifo : {true, false}) {
        int socketFd = -1;
        int made = 0;
        const auto changeTarget = [&] {
            if (fifo) {
                ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
                return;
            }
            socketFd = test::bindUnixSocket(target);
            ASSERT_GE(socketFd, 0);
        };
        const auto files = filesIn(folder.path());
        const CommandRun run = runCommand(
            [&] {
                if (++made == 2)
                    changeTarget();
                return makeDelayPlugin();
            },
            {"--tail", "0", file("in.wav"), target});
        ASSERT_GE(made, 2) << "the plug-in was made once only";
        EXPECT_EQ(run.code, RenderCommand::kExitFailure) << fifo;
        EXPECT_EQ(run.err, "halvo_render: cannot write \"" + target +
                               "\": it is not a regular file (a device, a FIFO or a socket)\n");
        EXPECT_TRUE(fifo ? fs::is_fifo(target) : fs::is_socket(target));
        auto expected = files;
        expected.insert("out.wav");
        EXPECT_EQ(filesIn(folder.path()), expected); // no hidden file left
        if (socketFd >= 0)
            ::close(socketFd);
        fs::remove(target);
    }
}

// The same command gives the same bytes: no chunk records when the file was written.
TEST_F(RenderCommandTest, TheSameCommandWritesTheSameBytes) {
    std::string bytes[2];
    for (std::string& written : bytes) {
        ASSERT_EQ(runCommand(makeDelayPlugin, {"--tail", "0", file("in.wav"), file("out.wav")}).code,
                  RenderCommand::kExitSuccess);
        std::ifstream in(file("out.wav"), std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(bytes[0].find("PEAK"), std::string::npos);
}

TEST_F(RenderCommandTest, APluginThatCannotBeMadeIsOneLine) {
    const CommandRun run =
        runCommand([]() -> Toolkit::PluginInterface* { return nullptr; }, {file("in.wav"), file("out.wav")});
    EXPECT_EQ(run.code, RenderCommand::kExitFailure);
    EXPECT_EQ(run.err, "halvo_render: the plug-in could not be created\n");
    EXPECT_FALSE(fs::exists(file("out.wav")));
}

// Inputs that cannot seek: a FIFO, /dev/stdin and "-" over a pipe play as the file itself does, and
// their headers are checked as a file's are.
TEST_F(RenderCommandTest, AStreamInputPlaysAsTheFileDoes) {
    const auto streamed = [&](const std::string& bytes, const std::string& input) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        const std::string fifo = file("in.fifo");
        // The FIFO's writer blocks in open until the render opens it to read.
        std::thread writer([&] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = input == "fifo" ? ::open(fifo.c_str(), O_WRONLY) : ends[1];
            for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (written <= 0)
                    break;
                done += static_cast<std::size_t>(written);
            }
            ::close(fd);
        });
        const int savedInput = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        const std::string path = input == "fifo" ? fifo : input;
        const CommandRun run = runCommand(makeDelayPlugin, {"--tail", "0", path, file("out.wav")});
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        if (input == "fifo") {
            // A render that never opened the FIFO lets its writer go.
            const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            ::close(release);
            ::close(ends[1]);
        } else {
            writer.join();
        }
        return run;
    };
    ASSERT_EQ(::mkfifo(file("in.fifo").c_str(), 0644), 0);
    const std::string wav = test::fileBytes(file("in.wav"));
    const std::string twenty = test::fileBytes(file("twenty-bits.wav"));
    for (const std::string input : {"fifo", "/dev/stdin", "-"}) {
        const CommandRun run = streamed(wav, input);
        ASSERT_EQ(run.code, RenderCommand::kExitSuccess) << input << ": " << run.err;
        EXPECT_EQ(run.err, "") << input;
        EXPECT_EQ(readAudio(file("out.wav")), stereo) << input;
        const CommandRun refused = streamed(twenty, input);
        EXPECT_EQ(refused.code, RenderCommand::kExitFailure) << input;
        EXPECT_NE(refused.err.find("samples of 20 bits"), std::string::npos) << refused.err;
    }
}

// A state that cannot be written says why; the render's output stays as it was.
TEST_F(RenderCommandTest, AStateThatCannotBeWrittenSaysWhy) {
    writeRawWav(file("tiny.wav"), 44100, 16);
    const std::vector<std::string> arguments{
        "--tail", "0", "--save-state", file("state.json"), file("tiny.wav"), file("out.wav")};
    ASSERT_EQ(runCommand(makeDelayPlugin, arguments).code, RenderCommand::kExitSuccess);
    const auto outputSize = fs::file_size(file("out.wav"));
    const auto stateSize = fs::file_size(file("state.json"));
    ASSERT_LT(outputSize, stateSize) << "the limit must fall between the two";
    fs::remove(file("out.wav"));
    fs::remove(file("state.json"));
    // The file size limit makes writes past it fail with EFBIG while SIGXFSZ is ignored.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const rlimit limit{static_cast<rlim_t>(outputSize), before.rlim_max};
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const CommandRun run = runCommand(makeDelayPlugin, arguments);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(run.code, RenderCommand::kExitFailure);
    EXPECT_EQ(run.err, "halvo_render: cannot write \"" + file("state.json") + "\": File too large\n");
    EXPECT_FALSE(fs::exists(file("out.wav")));
    EXPECT_FALSE(fs::exists(file("state.json")));
}

// A summary that does not arrive (a full disk behind the output) fails the run, which says where
// the render went.
TEST_F(RenderCommandTest, ASummaryThatCannotBeWrittenFailsTheRun) {
    struct Full : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
    } full;
    std::ostream out(&full);
    std::ostringstream err;
    const std::vector<std::string> arguments{"halvo_render", "--tail", "0", file("in.wav"), file("out.wav")};
    std::vector<const char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    const int code = RenderCommand(makeDelayPlugin).run(static_cast<int>(argv.size()), argv.data(), out, err);
    EXPECT_EQ(code, RenderCommand::kExitFailure);
    EXPECT_EQ(err.str(), "halvo_render: cannot write to the standard output; the render was written to \"" +
                             file("out.wav") + "\"\n");
}

} // namespace
} // namespace render_command_test
} // namespace halvo::tools
