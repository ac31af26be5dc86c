#pragma once
// Our property map: the properties in the order set (a second set of one id replaces its value).

#include "platform/aax/AAX_IPropertyMap.h"

#include <utility>
#include <vector>

class AAX_VPropertyMap : public AAX_IPropertyMap {
  public:
    AAX_CBoolean GetProperty(AAX_EProperty inProperty, AAX_CPropertyValue* outValue) const override;
    AAX_Result AddProperty(AAX_EProperty inProperty, AAX_CPropertyValue inValue) override;
    AAX_Result RemoveProperty(AAX_EProperty inProperty) override;

    const std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>>& Properties() const { return properties; }

  private:
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> properties;
};
