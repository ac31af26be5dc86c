#pragma once
// Stand-in for the SDK's parameter manager: owns the effect's parameters, in the order added, and
// hands each the host's automation delegate.

#include "platform/aax/AAX.h"

#include <cstdint>
#include <memory>
#include <vector>

class AAX_IAutomationDelegate;
class AAX_IParameter;

class AAX_CParameterManager {
  public:
    AAX_CParameterManager();
    ~AAX_CParameterManager();
    AAX_CParameterManager(const AAX_CParameterManager&) = delete;
    AAX_CParameterManager& operator=(const AAX_CParameterManager&) = delete;

    void Initialize(AAX_IAutomationDelegate* iAutomationDelegate) { automation = iAutomationDelegate; }
    // Takes ownership.
    void AddParameter(AAX_IParameter* param);
    void RemoveParameterByID(AAX_CParamID identifier);
    void RemoveAllParameters();
    std::int32_t NumParameters() const { return static_cast<std::int32_t>(parameters.size()); }
    AAX_IParameter* GetParameterByID(AAX_CParamID identifier);
    const AAX_IParameter* GetParameterByID(AAX_CParamID identifier) const;
    AAX_IParameter* GetParameter(std::int32_t index);
    const AAX_IParameter* GetParameter(std::int32_t index) const;
    std::int32_t GetParameterIndex(AAX_CParamID identifier) const;

  private:
    AAX_IAutomationDelegate* automation = nullptr;
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
};
