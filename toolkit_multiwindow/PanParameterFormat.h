#pragma once
// A position between left and right: normalised values throughout, shown as "L 50%", "C", "R 50%".

#include "toolkit_multiwindow/ParameterFormat.h"

#include <string>

namespace Toolkit {

class PluginUtility::PanParameterFormat : public PluginUtility::ParameterFormat {
  public:
    PanParameterFormat() = default;
    ~PanParameterFormat() override;

    std::string toDisplayString(float normalised) const override;
};

} // namespace Toolkit
