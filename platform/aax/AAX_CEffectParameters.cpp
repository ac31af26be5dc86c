#include "platform/aax/AAX_CEffectParameters.h"

#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/IACFUnknown.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The controls chunk: per parameter its identifier with a NUL, then the normalised value as an
// 8-byte double.
std::vector<char> controlsChunk(const AAX_CParameterManager& manager) {
    std::vector<char> bytes;
    for (std::int32_t i = 0; i < manager.NumParameters(); ++i) {
        const AAX_IParameter* parameter = manager.GetParameter(i);
        const char* id = parameter->Identifier();
        bytes.insert(bytes.end(), id, id + std::strlen(id) + 1);
        const double value = parameter->GetNormalizedValue();
        const auto* raw = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
    }
    return bytes;
}

} // namespace

AAX_CEffectParameters::AAX_CEffectParameters() {
    ++liveCount;
}

AAX_CEffectParameters::~AAX_CEffectParameters() {
    --liveCount;
}

AAX_Result AAX_CEffectParameters::Initialize(IACFUnknown* iController) {
    if (iController == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    mController = iController->QueryAs<AAX_IController>();
    mAutomationDelegate = iController->QueryAs<AAX_IAutomationDelegate>();
    mParameterManager.Initialize(mAutomationDelegate);
    mPacketDispatcher.Initialize(mController);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize() {
    mParameterManager.RemoveAllParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::NotificationReceived(AAX_CTypeID, const void*, std::uint32_t) {
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* oData,
                                                 std::uint32_t inDataSize) const {
    if (oData != nullptr && inDataSize > 0)
        std::memset(oData, 0, inDataSize);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(std::int32_t* oNumChunks) const {
    if (oNumChunks == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oNumChunks = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(std::int32_t iIndex, AAX_CTypeID* oChunkID) const {
    if (oChunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (iIndex != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *oChunkID = kControlsChunkID;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID iChunkID, std::uint32_t* oSize) const {
    if (oSize == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (iChunkID != kControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    *oSize = static_cast<std::uint32_t>(controlsChunk(mParameterManager).size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID iChunkID, AAX_SPlugInChunk* oChunk) const {
    if (oChunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (iChunkID != kControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    const std::vector<char> bytes = controlsChunk(mParameterManager);
    oChunk->fSize = static_cast<std::int32_t>(bytes.size());
    oChunk->fChunkID = iChunkID;
    if (!bytes.empty())
        std::memcpy(oChunk->fData, bytes.data(), bytes.size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID iChunkID, const AAX_SPlugInChunk* iChunk) {
    if (iChunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (iChunkID != kControlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    // Untrusted bytes: every identifier must end and every value fit inside the chunk.
    const std::size_t size = iChunk->fSize > 0 ? static_cast<std::size_t>(iChunk->fSize) : 0;
    std::size_t offset = 0;
    while (offset < size) {
        const void* end = std::memchr(iChunk->fData + offset, '\0', size - offset);
        if (end == nullptr)
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        const std::string id(iChunk->fData + offset);
        offset = static_cast<std::size_t>(static_cast<const char*>(end) - iChunk->fData) + 1;
        if (size - offset < sizeof(double))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        double value = 0.0;
        std::memcpy(&value, iChunk->fData + offset, sizeof value);
        offset += sizeof value;
        if (AAX_IParameter* parameter = mParameterManager.GetParameterByID(id.c_str()))
            parameter->SetNormalizedValue(value);
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients() {
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(std::int32_t* oNumControls) const {
    if (oNumControls == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oNumControls = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID iParameterID,
                                                              double* oValuePtr) const {
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (oValuePtr == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oValuePtr = parameter->GetNormalizedValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID iParameterID, double iValue) {
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->SetNormalizedValue(iValue);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID iParameterID, double iValue,
                                                                 AAX_EUpdateSource) {
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->UpdateNormalizedValue(iValue);
    mPacketDispatcher.SetDirty(iParameterID);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID iParameterID,
                                                          AAX_CString* oValueString,
                                                          std::int32_t iMaxLength) const {
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return parameter->GetValueString(iMaxLength, oValueString) ? AAX_SUCCESS
                                                               : AAX_ERROR_INVALID_STRING_CONVERSION;
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString(AAX_CParamID iParameterID, double* oValuePtr,
                                                              const AAX_CString& iValueString) const {
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return parameter->GetNormalizedValueFromString(iValueString, oValuePtr)
               ? AAX_SUCCESS
               : AAX_ERROR_INVALID_STRING_CONVERSION;
}

AAX_Result AAX_CEffectParameters::GetParameterName(AAX_CParamID iParameterID, AAX_CString* oName) const {
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (oName == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oName = parameter->Name();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID iParameterID) {
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->Touch();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID iParameterID) {
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(iParameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->Release();
    return AAX_SUCCESS;
}
