#pragma once
// A power-of-two ring of samples for the chains' dry and output delays; positions wrap with the
// size minus one as mask. Allocated by the chain builder, used on the audio thread. The ring (a
// second of samples) is one of the engine's large blocks, mapped like the convolution's.

#include "dsp/SampleBuffer.h"

#include <cstdint>

namespace halvo::tarrow::audioprocessor {

class DelayLine {
  public:
    // length = int(sampleRate); the ring holds the next power of two at or above
    // max(length, minimumSize), so that a block plus its delay always fits.
    explicit DelayLine(double sampleRate, int minimumSize = 0);

    // Zeroes the ring and rewinds the write position.
    void clear() noexcept;
    std::uint32_t mask() const noexcept { return static_cast<std::uint32_t>(buffer.size() - 1); }

    std::int32_t length = 0;
    std::int32_t writePosition = 0;
    dsp::SampleBuffer buffer;
};

} // namespace halvo::tarrow::audioprocessor
