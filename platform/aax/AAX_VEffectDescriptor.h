#pragma once
// Our effect descriptor: records names, categories, create procedures and the components added.

#include "platform/aax/AAX_IEffectDescriptor.h"
#include "platform/aax/AAX_VComponentDescriptor.h"
#include "platform/aax/AAX_VPropertyMap.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class AAX_VEffectDescriptor : public AAX_IEffectDescriptor {
  public:
    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent(AAX_IComponentDescriptor* inComponentDescriptor) override;
    AAX_Result AddName(const char* inPlugInName) override;
    AAX_Result AddCategory(std::uint32_t inCategory) override;
    AAX_Result AddProcPtr(void* inProcPtr, AAX_ProcPtrID inProcID) override;
    AAX_IPropertyMap* NewPropertyMap() override;

    const std::vector<std::string>& Names() const { return names; }
    std::uint32_t Categories() const { return categories; }
    void* ProcPtr(const std::string& procID) const;
    // Components in the order added.
    const std::vector<const AAX_VComponentDescriptor*>& Components() const { return components; }

  private:
    std::vector<std::unique_ptr<AAX_VComponentDescriptor>> ownedComponents;
    std::vector<std::unique_ptr<AAX_VPropertyMap>> propertyMaps;
    std::vector<const AAX_VComponentDescriptor*> components;
    std::vector<std::string> names;
    std::uint32_t categories = 0;
    std::map<std::string, void*> procPtrs;
};
