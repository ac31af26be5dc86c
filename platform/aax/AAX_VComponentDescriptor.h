#pragma once
// Our component descriptor: records the declared context fields, auxiliary output stems, property
// maps and process procedure, so that a host (or a test) can build the algorithm context.

#include "platform/aax/AAX_IComponentDescriptor.h"
#include "platform/aax/AAX_VPropertyMap.h"

#include <memory>
#include <string>
#include <vector>

class AAX_VComponentDescriptor : public AAX_IComponentDescriptor {
  public:
    enum class FieldKind {
        AudioIn,
        AudioOut,
        AudioBufferLength,
        SampleRate,
        Clock,
        SideChainIn,
        PrivateData,
        DataInPort,
        MIDINode,
    };

    struct Field {
        AAX_CFieldIndex index;
        FieldKind kind;
        std::int32_t size = 0; // private data bytes or packet size
        std::int32_t type = 0; // port type or MIDI node type
        std::string name{};    // MIDI node name
        std::uint32_t channelMask = 0;
    };

    struct AuxOutputStem {
        AAX_CFieldIndex index;
        std::int32_t stemFormat;
        std::string name;
    };

    AAX_Result AddAudioIn(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddAudioOut(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddSampleRate(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddClock(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddSideChainIn(AAX_CFieldIndex inFieldIndex) override;
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex inFieldIndex, std::int32_t inStemFormat,
                                const char inNameUTF8[]) override;
    AAX_Result AddPrivateData(AAX_CFieldIndex inFieldIndex, std::int32_t inDataSize,
                              std::uint32_t inOptions = 0) override;
    AAX_Result AddDataInPort(AAX_CFieldIndex inFieldIndex, std::uint32_t inPacketSize,
                             AAX_EDataInPortType inPortType = AAX_eDataInPortType_Buffered) override;
    AAX_Result AddMIDINode(AAX_CFieldIndex inFieldIndex, AAX_EMIDINodeType inNodeType,
                           const char inNodeName[], std::uint32_t channelMask) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result AddProcessProc_Native(AAX_CProcessProc inProcessProc, AAX_IPropertyMap* inProperties,
                                     AAX_CInstanceInitProc inInstanceInitProc = nullptr,
                                     AAX_CBackgroundProc inBackgroundProc = nullptr) override;

    const std::vector<Field>& Fields() const { return fields; }
    const std::vector<AuxOutputStem>& AuxOutputStems() const { return auxOutputStems; }
    AAX_CProcessProc ProcessProc() const { return processProc; }
    // The map given with the process procedure (null before).
    const AAX_VPropertyMap* ProcessProperties() const { return processProperties; }

  private:
    AAX_Result add(Field field);

    std::vector<Field> fields;
    std::vector<AuxOutputStem> auxOutputStems;
    std::vector<std::unique_ptr<AAX_VPropertyMap>> propertyMaps;
    AAX_CProcessProc processProc = nullptr;
    const AAX_VPropertyMap* processProperties = nullptr;
};
