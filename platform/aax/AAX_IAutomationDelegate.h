#pragma once
// Stand-in for the host's automation side of the SDK: the plug-in asks the host to touch, release
// or set a parameter, and the host answers later through the effect's parameter updates.

#include "platform/aax/AAX.h"

class AAX_IAutomationDelegate {
  public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result RegisterParameter(AAX_CParamID iParameterID) = 0;
    virtual AAX_Result UnregisterParameter(AAX_CParamID iParameterID) = 0;
    virtual AAX_Result PostSetValueRequest(AAX_CParamID iParameterID, double normalizedValue) const = 0;
    virtual AAX_Result PostCurrentValue(AAX_CParamID iParameterID, double normalizedValue) const = 0;
    virtual AAX_Result PostTouchRequest(AAX_CParamID iParameterID) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID iParameterID) = 0;
};
