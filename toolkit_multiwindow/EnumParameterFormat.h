#pragma once
// A choice from a list of names: plain values are the whole numbers 0 to names - 1.

#include "toolkit_multiwindow/IntegerParameterFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace Toolkit {

class PluginUtility::EnumParameterFormat : public PluginUtility::IntegerParameterFormat {
  public:
    // min 0, max names - 1, no decimals, no trimming, no adaptive precision, no unit.
    explicit EnumParameterFormat(std::vector<std::string> names);
    ~EnumParameterFormat() override;

    float mapValue(float normalised) const override;
    float unmapValue(float plain) const override;
    std::string toEditString(float normalised) const override;
    // A name (letter case ignored), else a number as the linear format reads it.
    float fromEditString(std::string_view text) const override;
    std::string toDisplayString(float normalised) const override;

    const std::vector<std::string> names;

  private:
    // The name for a normalised value; values beyond the list give its nearest end.
    const std::string& nameAt(float normalised) const;
};

} // namespace Toolkit
