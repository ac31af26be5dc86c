#pragma once
// Encoding integer samples to a FLAC stream in memory with libFLAC's stream encoder, for the
// data packs the tools write. STREAMINFO carries the total sample count and the MD5 signature.

#include <cstdint>
#include <vector>

namespace halvo::tools {

struct FlacStreamSettings {
    unsigned sampleRate = 44100;
    unsigned bitsPerSample = 16; // the samples must fit it
    unsigned compressionLevel = 5;
};

// channels[c][i]: sample i of channel c; every channel as long as the first. Throws
// std::runtime_error when libFLAC refuses the settings or the samples.
std::vector<std::uint8_t> encodeFlacStream(const std::vector<std::vector<std::int32_t>>& channels,
                                           const FlacStreamSettings& settings);

} // namespace halvo::tools
