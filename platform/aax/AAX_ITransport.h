#pragma once
// Stand-in for the host transport reachable through the transport MIDI node.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_ITransport {
  public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentTempo(double* tempo) const = 0;
    virtual AAX_Result GetCurrentMeter(std::int32_t* meterNumerator,
                                       std::int32_t* meterDenominator) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* isPlaying) const = 0;
    virtual AAX_Result GetCurrentTickPosition(std::int64_t* tickPosition) const = 0;
    virtual AAX_Result GetCurrentLoopPosition(bool* bLooping, std::int64_t* loopStartTick,
                                              std::int64_t* loopEndTick) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation(std::int64_t* sampleLocation) const = 0;
    virtual AAX_Result GetCustomTickPosition(std::int64_t* oTickPosition,
                                             std::int64_t iSampleLocation) const = 0;
    virtual AAX_Result GetBarBeatPosition(std::int32_t* bars, std::int32_t* beats, std::int64_t* displayTicks,
                                          std::int64_t sampleLocation) const = 0;
    virtual AAX_Result GetTicksPerQuarter(std::uint32_t* ticks) const = 0;
    virtual AAX_Result GetTimeCodeInfo(AAX_EFrameRate* oFrameRate, std::int32_t* oOffset) const = 0;
};
