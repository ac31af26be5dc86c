#pragma once
// A switch: every value is 0 or 1, shown as "Off" or "On".

#include "toolkit_multiwindow/ParameterFormat.h"

#include <string>
#include <string_view>

namespace Toolkit {

class PluginUtility::OnOffParameterFormat : public PluginUtility::ParameterFormat {
  public:
    OnOffParameterFormat() = default;
    ~OnOffParameterFormat() override;

    float mapValue(float normalised) const override;
    float unmapValue(float plain) const override;
    std::string toEditString(float normalised) const override;
    // "on" or "off" in any letter case; anything else is not understood.
    float fromEditString(std::string_view text) const override;
    std::string toDisplayString(float normalised) const override;
};

} // namespace Toolkit
