#include "toolkit_multiwindow/wrappers/vst3/Vst3Parameter.h"

#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace halvo::vst3 {

void Vst3Parameter::setNormalized(Steinberg::Vst::ParamValue normalized) {
    value = std::clamp(normalized, 0.0, 1.0);
}

void Vst3Parameter::toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", normalized);
    Vst3Text::toUtf16(text, string, 128);
}

bool Vst3Parameter::fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& normalized) const {
    char text[128];
    Vst3Text::toUtf8(string, 128, text, sizeof(text));
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text)
        return false;
    normalized = std::clamp(parsed, 0.0, 1.0);
    return true;
}

} // namespace halvo::vst3
