#pragma once
// Stand-in for the SDK's collection: everything a module describes to the host's scan.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IEffectDescriptor;

class AAX_ICollection {
  public:
    virtual ~AAX_ICollection() = default;
    // Owned by the collection.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* inEffectID, AAX_IEffectDescriptor* inEffectDescriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* inPackageName) = 0;
    virtual AAX_Result AddPackageName(const char* inPackageName) = 0;
    virtual AAX_Result SetPackageVersion(std::uint32_t inVersion) = 0;
};
