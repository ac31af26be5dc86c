#pragma once
// Stand-in for the SDK's effect descriptor: names, category, create procedures and components.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IComponentDescriptor;
class AAX_IPropertyMap;

class AAX_IEffectDescriptor {
  public:
    virtual ~AAX_IEffectDescriptor() = default;
    // Owned by the effect descriptor.
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* inComponentDescriptor) = 0;
    virtual AAX_Result AddName(const char* inPlugInName) = 0;
    virtual AAX_Result AddCategory(std::uint32_t inCategory) = 0;
    virtual AAX_Result AddProcPtr(void* inProcPtr, AAX_ProcPtrID inProcID) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
};
