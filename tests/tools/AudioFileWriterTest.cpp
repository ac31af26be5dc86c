#include "tools/render/AudioFileWriter.h"
#include "tools/render/AudioFileReader.h"

#include "support/Signals.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::tools {
namespace audio_file_writer_test {
namespace {

namespace fs = std::filesystem;

std::size_t filesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

struct FormatCase {
    const char* name;
    // Absolute, per sample: exact for float; one 24-bit step for PCM (libsndfile scales by 2^23 - 1
    // on writing and by 2^23 on reading, so rounding alone does not bound it).
    double tolerance;
};

class AudioFileRoundTripTest : public testing::TestWithParam<FormatCase> {};

TEST_P(AudioFileRoundTripTest, WhatIsWrittenReadsBack) {
    const test::TestFolder folder;
    const std::string path = folder.path() + "/" + GetParam().name;
    const auto left = test::randomSignal(3000, 1, 0.9f);
    const auto right = test::randomSignal(3000, 2, 0.9f);
    {
        AudioFileWriter writer(path, 2, 44100.0);
        const float* first[] = {left.data(), right.data()};
        writer.write(first, 1000);
        const float* rest[] = {left.data() + 1000, right.data() + 1000};
        writer.write(rest, 2000);
        EXPECT_FALSE(fs::exists(path)); // nothing under the final name until commit
        writer.commit();
    }
    EXPECT_EQ(filesIn(folder.path()), 1u);

    AudioFileReader reader(path);
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.sampleRate(), 44100.0);
    EXPECT_EQ(reader.frames(), 3000);
    std::vector<float> readLeft(4096), readRight(4096);
    float* planar[] = {readLeft.data(), readRight.data()};
    ASSERT_EQ(reader.read(planar, 4096), 3000u);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_NEAR(readLeft[i], left[i], GetParam().tolerance) << i;
        ASSERT_NEAR(readRight[i], right[i], GetParam().tolerance) << i;
    }
    EXPECT_EQ(reader.read(planar, 10), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileRoundTripTest,
                         testing::Values(FormatCase{"float.wav", 0.0},
                                         FormatCase{"pcm.aiff", 1.0 / 8388608.0},
                                         FormatCase{"pcm.flac", 1.0 / 8388608.0},
                                         FormatCase{"UPPER.WAV", 0.0}));

TEST(AudioFileWriterTest, AnUncommittedFileLeavesNothingBehind) {
    const test::TestFolder folder;
    const std::string path = folder.path() + "/out.wav";
    {
        AudioFileWriter writer(path, 1, 48000.0);
        const auto samples = test::randomSignal(512, 3);
        const float* planar[] = {samples.data()};
        writer.write(planar, 512);
        // On the folder's own file system (unnamed, or hidden beside the final name), so that it is
        // put in place whole.
        struct stat temporary {};
        struct stat target {};
        ASSERT_EQ(::stat(writer.temporaryPath().c_str(), &temporary), 0);
        ASSERT_EQ(::stat(folder.path().c_str(), &target), 0);
        EXPECT_EQ(temporary.st_dev, target.st_dev);
    }
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST(AudioFileWriterTest, PcmFormatsClipAndFloatKeepsLevelsAboveFullScale) {
    const test::TestFolder folder;
    const std::vector<float> loud{2.0f, -2.5f, 0.5f};
    const float* planar[] = {loud.data()};
    for (const char* name : {"loud.wav", "loud.flac"}) {
        const std::string path = folder.path() + "/" + name;
        AudioFileWriter writer(path, 1, 48000.0);
        writer.write(planar, loud.size());
        writer.commit();
        AudioFileReader reader(path);
        std::vector<float> back(3);
        float* out[] = {back.data()};
        ASSERT_EQ(reader.read(out, 3), 3u);
        if (writer.clipsAtFullScale()) {
            EXPECT_NEAR(back[0], 1.0f, 1e-6f);
            EXPECT_NEAR(back[1], -1.0f, 1e-6f);
        } else {
            EXPECT_EQ(back, loud);
        }
    }
}

TEST(AudioFileWriterTest, RefusesWhatItCannotWrite) {
    const test::TestFolder folder;
    EXPECT_THROW(AudioFileWriter(folder.path() + "/out.mp3", 2, 48000.0), std::invalid_argument);
    EXPECT_THROW(AudioFileWriter(folder.path() + "/missing/out.wav", 2, 48000.0), std::runtime_error);
    EXPECT_THROW(AudioFileWriter(folder.path() + "/out.wav", 0, 48000.0), std::invalid_argument);
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST(AudioFileReaderTest, UnreadableFilesAreNamedInTheError) {
    const test::TestFolder folder;
    const std::string text = folder.path() + "/notes.wav";
    {
        std::FILE* file = std::fopen(text.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not audio at all", file);
        std::fclose(file);
    }
    for (const std::string& path : {folder.path() + "/missing.wav", text, folder.path()}) {
        try {
            AudioFileReader reader(path);
            FAIL() << path;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("cannot read \"" + path + "\"", 0), 0u) << error.what();
        }
    }
}

} // namespace
} // namespace audio_file_writer_test
} // namespace halvo::tools
