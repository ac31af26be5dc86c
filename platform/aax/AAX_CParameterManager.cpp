#include "platform/aax/AAX_CParameterManager.h"

#include "platform/aax/AAX_IParameter.h"

#include <cstring>

AAX_CParameterManager::AAX_CParameterManager() = default;
AAX_CParameterManager::~AAX_CParameterManager() = default;

void AAX_CParameterManager::AddParameter(AAX_IParameter* param) {
    if (param == nullptr)
        return;
    param->SetAutomationDelegate(automation);
    parameters.emplace_back(param);
}

void AAX_CParameterManager::RemoveParameterByID(AAX_CParamID identifier) {
    const std::int32_t index = GetParameterIndex(identifier);
    if (index >= 0)
        parameters.erase(parameters.begin() + index);
}

void AAX_CParameterManager::RemoveAllParameters() {
    parameters.clear();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID identifier) {
    const std::int32_t index = GetParameterIndex(identifier);
    return index >= 0 ? parameters[static_cast<std::size_t>(index)].get() : nullptr;
}

const AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID identifier) const {
    const std::int32_t index = GetParameterIndex(identifier);
    return index >= 0 ? parameters[static_cast<std::size_t>(index)].get() : nullptr;
}

AAX_IParameter* AAX_CParameterManager::GetParameter(std::int32_t index) {
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return parameters[static_cast<std::size_t>(index)].get();
}

const AAX_IParameter* AAX_CParameterManager::GetParameter(std::int32_t index) const {
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return parameters[static_cast<std::size_t>(index)].get();
}

std::int32_t AAX_CParameterManager::GetParameterIndex(AAX_CParamID identifier) const {
    if (identifier == nullptr)
        return -1;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp(parameters[i]->Identifier(), identifier) == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}
