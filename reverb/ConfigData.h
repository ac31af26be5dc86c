#pragma once
// The engine configuration the plug-in hands over at start: which speakers come in and go out,
// the host's largest block and its rate. Compared field by field; a NaN rate never compares equal.

#include <cstdint>

namespace halvo::tarrow::audioprocessor {

struct ConfigData {
    std::uint64_t inputMask = 0;
    std::uint64_t outputMask = 0;
    std::uint32_t maxBlockSize = 0;
    double sampleRate = 0.0;

    bool operator==(const ConfigData&) const = default;
};

} // namespace halvo::tarrow::audioprocessor
