#pragma once
// One registered parameter. Texts, format and bindings are set at registration (init) and only
// read afterwards; the value fields change from any thread and are atomics so that every reader
// sees a whole value.

#include "toolkit_multiwindow/ParameterFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Toolkit {

struct ParameterRecord {
    std::uint32_t hostId = 0;
    std::string id;
    std::string name;
    std::shared_ptr<PluginUtility::ParameterFormat> format; // never null
    std::atomic<float> defaultValue{0.0f};                  // normalised
    float* boundValue = nullptr;                            // written by the audio thread only
    bool* boundChanged = nullptr;                           // set when boundValue changes
    std::atomic<float> value{0.0f};                         // normalised, 0 to 1
    std::atomic<float> mappedValue{0.0f};                   // plain, in the format's range
    std::atomic<std::uint32_t> editCount{0};
    bool automatable = false;
};

} // namespace Toolkit
