#pragma once
// Base of AudioPluginBase that carries the parameter value formats: the format classes are nested
// here so that plug-in code names them unqualified. The factories make a new instance on every
// call; code that registers parameters keeps its configured instances in once-initialised
// holders of its own, so that no other caller (an editor script's setDecimals, say) shares them.

#include <memory>
#include <string>

namespace Toolkit {

class PluginUtility {
  public:
    class ParameterFormat;
    class LinearParameterFormat;
    class IntegerParameterFormat;
    class EnumParameterFormat;
    class LogarithmicParameterFormat;
    class FrequencyParameterFormat;
    class VolumeParameterFormat;
    class LogarithmicVolumeParameterFormat;
    class PercentParameterFormat;
    class OnOffParameterFormat;
    class PanParameterFormat;

    // Gains shown in decibels: trimmed texts, no adaptive precision, unit " dB".
    static std::shared_ptr<LogarithmicVolumeParameterFormat> makeDecibelFormat(float min, float max,
                                                                               int decimals);
    // Fractions shown as percentages: trimmed texts, no adaptive precision, unit "%".
    static std::shared_ptr<PercentParameterFormat> makePercentFormat(int min, int max, int decimals);
    // As makeDecibelFormat with 2 decimals.
    static std::shared_ptr<LogarithmicVolumeParameterFormat> makeLogarithmicVolumeFormat(float min,
                                                                                         float max);
    // Logarithmic curve, 2 decimals, trimmed texts, no unit.
    static std::shared_ptr<LogarithmicParameterFormat> makeLogarithmicFormat(float min, float max);

    // The number text of every format, independent of the process locale. Precision is taken within
    // 0..kMaxPrecision; non-finite numbers give "nan", "inf" or "-inf".
    static std::string formatParameterNumber(float x, int precision, bool trim, bool adaptive);

    // Beyond this many decimals a float only shows noise; it also keeps every number text shorter
    // than the 64-byte buffers the hosts' callers hand in.
    static constexpr int kMaxPrecision = 16;
};

} // namespace Toolkit
