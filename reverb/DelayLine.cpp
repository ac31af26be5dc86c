#include "reverb/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace halvo::tarrow::audioprocessor {

namespace {

// Beyond any real sample rate; keeps the ring's size and its mask inside 32 bits.
constexpr std::int32_t kLargestLength = std::int32_t{1} << 28;

std::int32_t lengthFor(double sampleRate) {
    if (!(sampleRate > 0.0))
        return 0;
    return static_cast<std::int32_t>(std::min(sampleRate, static_cast<double>(kLargestLength)));
}

} // namespace

DelayLine::DelayLine(double sampleRate, int minimumSize) : length(lengthFor(sampleRate)) {
    const std::int32_t wanted = std::max({length, std::min(minimumSize, kLargestLength), std::int32_t{1}});
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(wanted))
        size <<= 1;
    buffer = dsp::SampleBuffer(size);
}

void DelayLine::clear() noexcept {
    buffer.clear();
    writePosition = 0;
}

} // namespace halvo::tarrow::audioprocessor
