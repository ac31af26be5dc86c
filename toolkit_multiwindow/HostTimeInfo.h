#pragma once
// The host's transport as the plug-in asks for it once per block (notification code 4). Fields,
// order and widths follow the process context of the VST 3 interface, so that adapter copies it
// field by field; the other adapters fill what their hosts know.

#include <cstdint>

namespace Toolkit {

// Offline, an adapter whose host tells where each block lies in the project takes up automation
// every kAutomationGrid samples of the project, wherever the host cuts its blocks: the same session
// then plays the same values at the same samples on every run, also when a host cuts an export's
// blocks differently from one run to the next.
inline constexpr std::int64_t kAutomationGrid = 256;

struct HostTimeInfo {
    struct Chord {
        std::uint8_t keyNote;
        std::uint8_t rootNote;
        std::int16_t chordMask;
    };

    struct FrameRate {
        std::uint32_t framesPerSecond;
        std::uint32_t flags;
    };

    std::uint32_t state; // which of the fields below are valid
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime; // nanoseconds
    std::int64_t continuousTimeSamples;
    double projectTimeMusic; // quarter notes
    double barPositionMusic; // quarter notes at the start of the current bar
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo; // beats per minute
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    Chord chord;
    std::int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    std::int32_t samplesToNextClock;
};

static_assert(sizeof(HostTimeInfo) == 112, "HostTimeInfo has the 112-byte process-context layout");
static_assert(sizeof(HostTimeInfo::Chord) == 4, "HostTimeInfo chord");

} // namespace Toolkit
