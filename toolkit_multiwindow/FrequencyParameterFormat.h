#pragma once
// Frequencies in hertz on the logarithmic curve; a class of its own so that hosts and the editor
// can tell a frequency parameter by its format.

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"

namespace Toolkit {

class PluginUtility::FrequencyParameterFormat : public PluginUtility::LogarithmicParameterFormat {
  public:
    using LogarithmicParameterFormat::LogarithmicParameterFormat;
    ~FrequencyParameterFormat() override;
};

} // namespace Toolkit
