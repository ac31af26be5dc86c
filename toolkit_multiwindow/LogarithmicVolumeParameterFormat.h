#pragma once
// Linear gains on the logarithmic curve, written and read as decibels; "-inf" is silence.

#include "toolkit_multiwindow/VolumeParameterFormat.h"

#include <string>
#include <string_view>

namespace Toolkit {

class PluginUtility::LogarithmicVolumeParameterFormat : public PluginUtility::VolumeParameterFormat {
  public:
    using VolumeParameterFormat::VolumeParameterFormat;
    ~LogarithmicVolumeParameterFormat() override;

    float mapValue(float normalised) const override;
    float unmapValue(float plain) const override;
    std::string toEditString(float normalised) const override;
    // Decibels, or "-inf" in any letter case for the end of the range nearer to silence.
    float fromEditString(std::string_view text) const override;
    std::string toDisplayString(float normalised) const override;

  private:
    std::string decibelText(float normalised, int precision) const;
    // The bound nearer to silence: 0 when the range reaches it, else the smaller magnitude.
    float silentEnd() const;
};

} // namespace Toolkit
