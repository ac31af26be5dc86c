#include "platform/aax/AAX_VPropertyMap.h"

#include <algorithm>

AAX_CBoolean AAX_VPropertyMap::GetProperty(AAX_EProperty inProperty, AAX_CPropertyValue* outValue) const {
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const auto& entry) { return entry.first == inProperty; });
    if (found == properties.end())
        return 0;
    if (outValue != nullptr)
        *outValue = found->second;
    return 1;
}

AAX_Result AAX_VPropertyMap::AddProperty(AAX_EProperty inProperty, AAX_CPropertyValue inValue) {
    for (auto& entry : properties)
        if (entry.first == inProperty) {
            entry.second = inValue;
            return AAX_SUCCESS;
        }
    properties.emplace_back(inProperty, inValue);
    return AAX_SUCCESS;
}

AAX_Result AAX_VPropertyMap::RemoveProperty(AAX_EProperty inProperty) {
    std::erase_if(properties, [&](const auto& entry) { return entry.first == inProperty; });
    return AAX_SUCCESS;
}
