#include "platform/aax/AAX_VCollection.h"

AAX_IEffectDescriptor* AAX_VCollection::NewDescriptor() {
    descriptors.push_back(std::make_unique<AAX_VEffectDescriptor>());
    return descriptors.back().get();
}

AAX_Result AAX_VCollection::AddEffect(const char* inEffectID, AAX_IEffectDescriptor* inEffectDescriptor) {
    const auto* descriptor = dynamic_cast<const AAX_VEffectDescriptor*>(inEffectDescriptor);
    if (inEffectID == nullptr || descriptor == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    effects.emplace_back(inEffectID, descriptor);
    return AAX_SUCCESS;
}

AAX_Result AAX_VCollection::SetManufacturerName(const char* inPackageName) {
    manufacturer = inPackageName != nullptr ? inPackageName : "";
    return AAX_SUCCESS;
}

AAX_Result AAX_VCollection::AddPackageName(const char* inPackageName) {
    if (inPackageName == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    packageNames.emplace_back(inPackageName);
    return AAX_SUCCESS;
}

AAX_Result AAX_VCollection::SetPackageVersion(std::uint32_t inVersion) {
    version = inVersion;
    return AAX_SUCCESS;
}
