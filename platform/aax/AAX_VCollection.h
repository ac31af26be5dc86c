#pragma once
// Our collection: what the module's description entry told the host, kept for the host's scan.

#include "platform/aax/AAX_ICollection.h"
#include "platform/aax/AAX_VEffectDescriptor.h"
#include "platform/aax/IACFPluginDefinition.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class AAX_VCollection : public AAX_ICollection, public IACFPluginDefinition {
  public:
    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* inEffectID, AAX_IEffectDescriptor* inEffectDescriptor) override;
    AAX_Result SetManufacturerName(const char* inPackageName) override;
    AAX_Result AddPackageName(const char* inPackageName) override;
    AAX_Result SetPackageVersion(std::uint32_t inVersion) override;

    const std::string& ManufacturerName() const { return manufacturer; }
    const std::vector<std::string>& PackageNames() const { return packageNames; }
    std::uint32_t PackageVersion() const { return version; }
    const std::vector<std::pair<std::string, const AAX_VEffectDescriptor*>>& Effects() const {
        return effects;
    }

  private:
    std::vector<std::unique_ptr<AAX_VEffectDescriptor>> descriptors;
    std::vector<std::pair<std::string, const AAX_VEffectDescriptor*>> effects;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    std::uint32_t version = 0;
};
