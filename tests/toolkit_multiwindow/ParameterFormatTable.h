#pragma once
// The plug-in's configured formats, built the way parameter registration builds them, for the
// format tests. Fresh instances per call, so a test that changes decimals changes only its own.

#include "toolkit_multiwindow/EnumParameterFormat.h"
#include "toolkit_multiwindow/FrequencyParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace formattest {

using Utility = Toolkit::PluginUtility;
using Format = Utility::ParameterFormat;

inline float gainOfDecibels(float decibels) {
    return std::pow(10.0f, decibels / 20.0f);
}

inline std::shared_ptr<Utility::LogarithmicVolumeParameterFormat> outputGain() {
    return std::make_shared<Utility::LogarithmicVolumeParameterFormat>(
        gainOfDecibels(-60.0f), gainOfDecibels(12.0f), 1, true, false, " dB");
}
inline std::shared_ptr<Utility::LogarithmicVolumeParameterFormat> shelf() {
    return std::make_shared<Utility::LogarithmicVolumeParameterFormat>(
        gainOfDecibels(-9.0f), gainOfDecibels(9.0f), 0, true, false, " dB");
}
inline std::shared_ptr<Utility::PercentParameterFormat> dryWet() {
    return std::make_shared<Utility::PercentParameterFormat>(0.0f, 1.0f, 1, true, false, "%");
}
inline std::shared_ptr<Utility::PercentParameterFormat> width() {
    return std::make_shared<Utility::PercentParameterFormat>(0.0f, 2.0f, 1, true, false, "%");
}
inline std::shared_ptr<Utility::LogarithmicParameterFormat> reverbTime() {
    return std::make_shared<Utility::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s");
}
inline std::shared_ptr<Utility::EnumParameterFormat> bandType() {
    return std::make_shared<Utility::EnumParameterFormat>(
        std::vector<std::string>{"Peak", "Lowshelf", "Highshelf", "HighCut", "LowCut", "BandPass", "Notch"});
}
inline std::shared_ptr<Utility::FrequencyParameterFormat> bandFrequency() {
    return std::make_shared<Utility::FrequencyParameterFormat>(20.0f, 20000.0f, 2, true, true, " Hz");
}
inline std::shared_ptr<Utility::LogarithmicVolumeParameterFormat> bandGain() {
    return std::make_shared<Utility::LogarithmicVolumeParameterFormat>(
        gainOfDecibels(-18.0f), gainOfDecibels(18.0f), 2, true, false, " dB");
}
inline std::shared_ptr<Utility::LogarithmicParameterFormat> bandQ() {
    return std::make_shared<Utility::LogarithmicParameterFormat>(0.1f, 10.0f, 2, true, false, std::string());
}
inline std::shared_ptr<Utility::OnOffParameterFormat> onOff() {
    return std::make_shared<Utility::OnOffParameterFormat>();
}
inline std::shared_ptr<Utility::PanParameterFormat> pan() {
    return std::make_shared<Utility::PanParameterFormat>();
}

struct NamedFormat {
    const char* name;
    std::shared_ptr<Format> format;
};

// Every configured format once.
inline std::vector<NamedFormat> configuredFormats() {
    return {
        {"onOff", onOff()},           {"outputGain", outputGain()}, {"shelf", shelf()},
        {"dryWet", dryWet()},         {"width", width()},           {"pan", pan()},
        {"reverbTime", reverbTime()}, {"bandType", bandType()},     {"bandFrequency", bandFrequency()},
        {"bandGain", bandGain()},     {"bandQ", bandQ()},
    };
}

} // namespace formattest
