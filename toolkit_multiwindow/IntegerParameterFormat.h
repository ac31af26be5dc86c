#pragma once
// A linear format for whole-numbered parameters; it adds nothing of its own.

#include "toolkit_multiwindow/LinearParameterFormat.h"

namespace Toolkit {

class PluginUtility::IntegerParameterFormat : public PluginUtility::LinearParameterFormat {
  public:
    using LinearParameterFormat::LinearParameterFormat;
};

} // namespace Toolkit
