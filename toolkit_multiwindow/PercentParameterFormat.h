#pragma once
// Plain values are fractions; texts are percentages.

#include "toolkit_multiwindow/LinearParameterFormat.h"

#include <string>
#include <string_view>

namespace Toolkit {

class PluginUtility::PercentParameterFormat : public PluginUtility::LinearParameterFormat {
  public:
    using LinearParameterFormat::LinearParameterFormat;
    ~PercentParameterFormat() override;

    std::string toEditString(float normalised) const override;
    float fromEditString(std::string_view text) const override;
    std::string toDisplayString(float normalised) const override;
};

} // namespace Toolkit
