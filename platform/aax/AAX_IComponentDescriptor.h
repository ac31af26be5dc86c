#pragma once
// Stand-in for the SDK's component descriptor: the fields of the algorithm context, the process
// procedure and its properties.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IPropertyMap;

class AAX_IComponentDescriptor {
  public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddSampleRate(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddClock(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddSideChainIn(AAX_CFieldIndex inFieldIndex) = 0;
    virtual AAX_Result AddAuxOutputStem(AAX_CFieldIndex inFieldIndex, std::int32_t inStemFormat,
                                        const char inNameUTF8[]) = 0;
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex inFieldIndex, std::int32_t inDataSize,
                                      std::uint32_t inOptions = 0) = 0;
    virtual AAX_Result AddDataInPort(AAX_CFieldIndex inFieldIndex, std::uint32_t inPacketSize,
                                     AAX_EDataInPortType inPortType = AAX_eDataInPortType_Buffered) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex inFieldIndex, AAX_EMIDINodeType inNodeType,
                                   const char inNodeName[], std::uint32_t channelMask) = 0;
    // Owned by the descriptor.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc inProcessProc, AAX_IPropertyMap* inProperties,
                                             AAX_CInstanceInitProc inInstanceInitProc = nullptr,
                                             AAX_CBackgroundProc inBackgroundProc = nullptr) = 0;
};
