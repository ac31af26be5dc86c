#include "platform/aax/AAX_VEffectDescriptor.h"

AAX_IComponentDescriptor* AAX_VEffectDescriptor::NewComponentDescriptor() {
    ownedComponents.push_back(std::make_unique<AAX_VComponentDescriptor>());
    return ownedComponents.back().get();
}

AAX_Result AAX_VEffectDescriptor::AddComponent(AAX_IComponentDescriptor* inComponentDescriptor) {
    const auto* component = dynamic_cast<const AAX_VComponentDescriptor*>(inComponentDescriptor);
    if (component == nullptr || component->ProcessProc() == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    components.push_back(component);
    return AAX_SUCCESS;
}

AAX_Result AAX_VEffectDescriptor::AddName(const char* inPlugInName) {
    if (inPlugInName == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    names.emplace_back(inPlugInName);
    return AAX_SUCCESS;
}

AAX_Result AAX_VEffectDescriptor::AddCategory(std::uint32_t inCategory) {
    categories |= inCategory;
    return AAX_SUCCESS;
}

AAX_Result AAX_VEffectDescriptor::AddProcPtr(void* inProcPtr, AAX_ProcPtrID inProcID) {
    if (inProcPtr == nullptr || inProcID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    procPtrs[inProcID] = inProcPtr;
    return AAX_SUCCESS;
}

AAX_IPropertyMap* AAX_VEffectDescriptor::NewPropertyMap() {
    propertyMaps.push_back(std::make_unique<AAX_VPropertyMap>());
    return propertyMaps.back().get();
}

void* AAX_VEffectDescriptor::ProcPtr(const std::string& procID) const {
    const auto found = procPtrs.find(procID);
    return found != procPtrs.end() ? found->second : nullptr;
}
