#pragma once
// Audio files for the render host's tests, through the host's own reader and writer: planar
// channels written whole, and read back whole with their sample rate; and any file's bytes, for
// renders that must be the same to the byte.

#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halvo::test {

inline void writeAudio(const std::string& path, const std::vector<std::vector<float>>& channels,
                       double rate) {
    tools::AudioFileWriter writer(path, static_cast<int>(channels.size()), rate);
    std::vector<const float*> planar;
    for (const auto& channel : channels)
        planar.push_back(channel.data());
    writer.write(planar.data(), channels[0].size());
    writer.commit();
}

inline std::vector<std::vector<float>> readAudio(const std::string& path, double* rate = nullptr) {
    tools::AudioFileReader reader(path);
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(reader.channels()),
                                             std::vector<float>(static_cast<std::size_t>(reader.frames())));
    std::vector<float*> planar;
    for (auto& channel : channels)
        planar.push_back(channel.data());
    EXPECT_EQ(reader.read(planar.data(), channels[0].size()), channels[0].size());
    if (rate != nullptr)
        *rate = reader.sampleRate();
    return channels;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace halvo::test
