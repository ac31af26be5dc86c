#pragma once
// Stand-in for the host's controller as the effect parameters see it: the instance's stem formats
// and sample rate, latency reports and packets.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IController {
  public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetSampleRate(AAX_CSampleRate* oSampleRate) const = 0;
    virtual AAX_Result GetInputStemFormat(AAX_EStemFormat* oStemFormat) const = 0;
    virtual AAX_Result GetOutputStemFormat(AAX_EStemFormat* oStemFormat) const = 0;
    virtual AAX_Result GetSignalLatency(std::int32_t* oSamples) const = 0;
    virtual AAX_Result SetSignalLatency(std::int32_t iNumSamples) = 0;
    virtual AAX_Result PostPacket(AAX_CFieldIndex inFieldIndex, const void* inPayloadP,
                                  std::uint32_t inPayloadSize) = 0;
};
