#pragma once
// Stand-in for the SDK's property map of a component or effect.

#include "platform/aax/AAX.h"

class AAX_IPropertyMap {
  public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_CBoolean GetProperty(AAX_EProperty inProperty, AAX_CPropertyValue* outValue) const = 0;
    virtual AAX_Result AddProperty(AAX_EProperty inProperty, AAX_CPropertyValue inValue) = 0;
    virtual AAX_Result RemoveProperty(AAX_EProperty inProperty) = 0;
};
