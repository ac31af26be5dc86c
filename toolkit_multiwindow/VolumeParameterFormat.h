#pragma once
// Plain values are linear gains; the family root of the decibel formats.

#include "toolkit_multiwindow/LinearParameterFormat.h"

namespace Toolkit {

class PluginUtility::VolumeParameterFormat : public PluginUtility::LinearParameterFormat {
  public:
    using LinearParameterFormat::LinearParameterFormat;
    ~VolumeParameterFormat() override;
};

} // namespace Toolkit
