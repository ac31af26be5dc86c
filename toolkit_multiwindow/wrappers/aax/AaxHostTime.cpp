#include "toolkit_multiwindow/wrappers/aax/AaxHostTime.h"

#include "platform/aax/AAX_ITransport.h"

#include <cmath>
#include <cstdint>

namespace halvo::aax {

namespace {

Toolkit::HostTimeInfo::FrameRate frameRateOf(AAX_EFrameRate code) noexcept {
    constexpr std::uint32_t kPullDown = 1;
    constexpr std::uint32_t kDrop = 2;
    switch (code) {
    case AAX_eFrameRate_24Frame:
        return {24, 0};
    case AAX_eFrameRate_25Frame:
        return {25, 0};
    case AAX_eFrameRate_2997NonDrop:
        return {30, kPullDown};
    case AAX_eFrameRate_2997DropFrame:
        return {30, kPullDown | kDrop};
    case AAX_eFrameRate_30NonDrop:
        return {30, 0};
    case AAX_eFrameRate_30DropFrame:
        return {30, kDrop};
    case AAX_eFrameRate_23976:
        return {24, kPullDown};
    default:
        return {25, 0};
    }
}

bool fitsSampleLocation(double value) noexcept {
    // Far outside any session; keeps the conversion to a sample location defined.
    constexpr double kLimit = 9.0e18;
    return std::isfinite(value) && value > -kLimit && value < kLimit;
}

} // namespace

void fillAaxHostTime(Toolkit::HostTimeInfo& info, const AAX_ITransport* transport,
                     double sampleRate) noexcept {
    std::int64_t sampleLocation = 0;
    std::int64_t ticks = 0;
    bool playing = false;
    bool looping = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    double tempo = kDefaultTempo;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::uint32_t ticksPerQuarter = kDefaultTicksPerQuarter;
    AAX_EFrameRate frameRate = AAX_eFrameRate_Undeclared;
    std::int32_t timeCodeOffset = 0;
    std::int32_t bars = 0;
    std::int32_t beats = 0;
    std::int64_t displayTicks = 0;
    std::int64_t barTicks = 0;

    if (transport != nullptr) {
        // Asked in this order, as the transport is documented to be read.
        transport->GetCurrentNativeSampleLocation(&sampleLocation);
        transport->GetCustomTickPosition(&ticks, sampleLocation);
        transport->IsTransportPlaying(&playing);
        transport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd);
        transport->GetCurrentTempo(&tempo);
        transport->GetCurrentMeter(&numerator, &denominator);
        transport->GetTicksPerQuarter(&ticksPerQuarter);
        transport->GetTimeCodeInfo(&frameRate, &timeCodeOffset);
        transport->GetBarBeatPosition(&bars, &beats, &displayTicks, sampleLocation);
        // numerator × (bars − 1) beats of constant tempo from the start.
        if (tempo > 0.0 && std::isfinite(tempo) && ticksPerQuarter > 0) {
            const double samplesPerBeat = sampleRate * 60.0 / tempo;
            const double barStart = std::floor(
                (static_cast<double>(numerator) * bars + 1.0 - (static_cast<double>(numerator) + 1.0)) *
                samplesPerBeat);
            if (fitsSampleLocation(barStart))
                transport->GetCustomTickPosition(&barTicks, static_cast<std::int64_t>(barStart));
        }
    }

    info.state =
        kHostTimeValidFields | (playing ? kHostTimePlaying : 0u) | (looping ? kHostTimeCycleActive : 0u);
    info.sampleRate = sampleRate;
    info.projectTimeSamples = sampleLocation;
    info.tempo = tempo;
    info.timeSigNumerator = numerator;
    info.timeSigDenominator = denominator;
    info.frameRate = frameRateOf(frameRate);
    if (ticksPerQuarter > 0) {
        const double quarter = static_cast<double>(ticksPerQuarter);
        info.projectTimeMusic = static_cast<double>(ticks) / quarter;
        info.barPositionMusic = static_cast<double>(barTicks) / quarter;
        info.cycleStartMusic = static_cast<double>(loopStart) / quarter;
        info.cycleEndMusic = static_cast<double>(loopEnd) / quarter;
    } else {
        info.projectTimeMusic = 0.0;
        info.barPositionMusic = 0.0;
        info.cycleStartMusic = 0.0;
        info.cycleEndMusic = 0.0;
    }
}

} // namespace halvo::aax
