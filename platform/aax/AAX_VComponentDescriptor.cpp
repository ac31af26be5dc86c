#include "platform/aax/AAX_VComponentDescriptor.h"

#include <algorithm>

AAX_Result AAX_VComponentDescriptor::add(Field field) {
    // A field index names one cell of the context; a second declaration is the host's error.
    const bool taken = std::any_of(fields.begin(), fields.end(),
                                   [&](const Field& existing) { return existing.index == field.index; });
    if (field.index < 0 || taken)
        return AAX_ERROR_INVALID_PARAMETER_INDEX;
    fields.push_back(std::move(field));
    return AAX_SUCCESS;
}

AAX_Result AAX_VComponentDescriptor::AddAudioIn(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::AudioIn});
}

AAX_Result AAX_VComponentDescriptor::AddAudioOut(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::AudioOut});
}

AAX_Result AAX_VComponentDescriptor::AddAudioBufferLength(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::AudioBufferLength});
}

AAX_Result AAX_VComponentDescriptor::AddSampleRate(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::SampleRate});
}

AAX_Result AAX_VComponentDescriptor::AddClock(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::Clock});
}

AAX_Result AAX_VComponentDescriptor::AddSideChainIn(AAX_CFieldIndex inFieldIndex) {
    return add({inFieldIndex, FieldKind::SideChainIn});
}

AAX_Result AAX_VComponentDescriptor::AddAuxOutputStem(AAX_CFieldIndex inFieldIndex, std::int32_t inStemFormat,
                                                      const char inNameUTF8[]) {
    auxOutputStems.push_back({inFieldIndex, inStemFormat, inNameUTF8 != nullptr ? inNameUTF8 : ""});
    return AAX_SUCCESS;
}

AAX_Result AAX_VComponentDescriptor::AddPrivateData(AAX_CFieldIndex inFieldIndex, std::int32_t inDataSize,
                                                    std::uint32_t) {
    if (inDataSize < 0)
        return AAX_ERROR_INVALID_PARAMETER_INDEX;
    return add({inFieldIndex, FieldKind::PrivateData, inDataSize});
}

AAX_Result AAX_VComponentDescriptor::AddDataInPort(AAX_CFieldIndex inFieldIndex, std::uint32_t inPacketSize,
                                                   AAX_EDataInPortType inPortType) {
    return add({inFieldIndex, FieldKind::DataInPort, static_cast<std::int32_t>(inPacketSize), inPortType});
}

AAX_Result AAX_VComponentDescriptor::AddMIDINode(AAX_CFieldIndex inFieldIndex, AAX_EMIDINodeType inNodeType,
                                                 const char inNodeName[], std::uint32_t channelMask) {
    return add({inFieldIndex, FieldKind::MIDINode, 0, inNodeType, inNodeName != nullptr ? inNodeName : "",
                channelMask});
}

AAX_IPropertyMap* AAX_VComponentDescriptor::NewPropertyMap() {
    propertyMaps.push_back(std::make_unique<AAX_VPropertyMap>());
    return propertyMaps.back().get();
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc_Native(AAX_CProcessProc inProcessProc,
                                                           AAX_IPropertyMap* inProperties,
                                                           AAX_CInstanceInitProc, AAX_CBackgroundProc) {
    if (inProcessProc == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    processProc = inProcessProc;
    processProperties = dynamic_cast<const AAX_VPropertyMap*>(inProperties);
    return AAX_SUCCESS;
}
