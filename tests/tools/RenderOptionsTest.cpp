#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::tools {
namespace render_options_test {
namespace {

RenderOptions parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "halvo_render");
    return RenderOptions::parse(arguments);
}

TEST(RenderOptionsTest, ReadsEveryOption) {
    const RenderOptions options =
        parse({"--position", "3",          "--dry-wet=40",  "--reverb-time", "2.5",          "--set",
               "Level=-6",   "--set",      "eq0gain=3@1.5", "--block-size",  "256",          "--sample-rate",
               "96000",      "--tail=2.5", "--load-state",  "a.json",        "--save-state", "b.json",
               "--progress", "in.flac",    "out.wav"});
    EXPECT_EQ(options.input, "in.flac");
    EXPECT_EQ(options.output, "out.wav");
    EXPECT_EQ(options.position, 3);
    EXPECT_EQ(options.blockSize, 256);
    EXPECT_EQ(options.sampleRate, 96000.0);
    EXPECT_EQ(options.tailSeconds, 2.5);
    EXPECT_EQ(options.loadState, "a.json");
    EXPECT_EQ(options.saveState, "b.json");
    EXPECT_TRUE(options.forceProgress);
    ASSERT_EQ(options.settings.size(), 4u);
    EXPECT_EQ(options.settings[0].name, RenderOptions::kDryWetTitle);
    EXPECT_EQ(options.settings[0].value, "40");
    EXPECT_EQ(options.settings[1].name, RenderOptions::kReverbTimeTitle);
    EXPECT_EQ(options.settings[1].value, "2.5");
    EXPECT_EQ(options.settings[2].name, "Level");
    EXPECT_EQ(options.settings[2].value, "-6");
    EXPECT_EQ(options.settings[2].seconds, 0.0);
    EXPECT_EQ(options.settings[3].name, "eq0gain");
    EXPECT_EQ(options.settings[3].value, "3");
    EXPECT_EQ(options.settings[3].seconds, 1.5);
}

TEST(RenderOptionsTest, DefaultsAndTheOtherForms) {
    const RenderOptions plain = parse({"in.wav", "out.aiff"});
    EXPECT_EQ(plain.blockSize, RenderOptions::kDefaultBlockSize);
    EXPECT_FALSE(plain.sampleRate.has_value());
    EXPECT_FALSE(plain.tailSeconds.has_value());
    EXPECT_FALSE(plain.forceProgress);
    EXPECT_TRUE(plain.settings.empty());

    const RenderOptions example = parse({"--make-example", "example.wav"});
    EXPECT_EQ(example.makeExample, "example.wav");
    EXPECT_TRUE(example.input.empty());

    EXPECT_TRUE(parse({"--help"}).help);
    const RenderOptions dashed = parse({"--", "-in.wav", "out.flac"});
    EXPECT_EQ(dashed.input, "-in.wav");
}

struct BadCase {
    std::vector<std::string> arguments;
    const char* message;
};

class BadOptionTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptionTest, IsRefusedWithOneLine) {
    try {
        parse(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionTest,
    testing::Values(BadCase{{"--frobnicate", "a.wav", "b.wav"}, "unknown option \"--frobnicate\""},
                    BadCase{{"a.wav"}, "an input and an output file are needed"},
                    BadCase{{}, "an input and an output file are needed"},
                    BadCase{{"a.wav", "b.wav", "c.wav"}, "too many files"},
                    BadCase{{"a.wav", "b.mp3"}, "unknown file type"},
                    BadCase{{"--make-example", "x.ogg"}, "unknown file type"},
                    BadCase{{"--block-size", "0", "a.wav", "b.wav"}, "--block-size must lie from 1"},
                    BadCase{{"--block-size", "12x", "a.wav", "b.wav"}, "--block-size needs a whole number"},
                    BadCase{{"--sample-rate", "100", "a.wav", "b.wav"}, "--sample-rate must lie"},
                    BadCase{{"--tail", "-1", "a.wav", "b.wav"}, "--tail must lie"},
                    BadCase{{"--tail", "nan", "a.wav", "b.wav"}, "--tail needs a number"},
                    BadCase{{"--position", "-2", "a.wav", "b.wav"}, "--position cannot be negative"},
                    BadCase{{"--set", "Gain", "a.wav", "b.wav"}, "--set needs NAME=VALUE"},
                    BadCase{{"--set", "Gain=", "a.wav", "b.wav"}, "--set needs a value"},
                    BadCase{{"--set", "Gain=1@soon", "a.wav", "b.wav"}, "needs a number"},
                    BadCase{{"a.wav", "b.wav", "--dry-wet"}, "--dry-wet needs a value"},
                    BadCase{{"--progress=1", "a.wav", "b.wav"}, "--progress takes no value"}));

} // namespace
} // namespace render_options_test
} // namespace halvo::tools
