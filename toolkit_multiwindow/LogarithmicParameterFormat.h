#pragma once
// Exponential mapping for ranges that span decades (times, Q); a range starting at zero uses a
// square law instead, since a logarithm cannot reach it.

#include "toolkit_multiwindow/LinearParameterFormat.h"

namespace Toolkit {

class PluginUtility::LogarithmicParameterFormat : public PluginUtility::LinearParameterFormat {
  public:
    using LinearParameterFormat::LinearParameterFormat;
    ~LogarithmicParameterFormat() override;

    float mapValue(float normalised) const override;
    float unmapValue(float plain) const override;

    // The curve itself, shared with the decibel formats, which sit on another branch.
    static float mapCurve(float min, float max, float normalised);
    static float unmapCurve(float min, float max, float plain);
};

} // namespace Toolkit
