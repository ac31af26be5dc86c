#include "toolkit_multiwindow/wrappers/vst3/Vst3ListParameter.h"

#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvo::vst3 {

Vst3ListParameter::Vst3ListParameter(const Steinberg::Vst::ParameterInfo& parameterInfo,
                                     std::vector<std::string> listEntries)
    : Vst3Parameter(parameterInfo), entries(std::move(listEntries)) {
    info.stepCount = std::max(static_cast<Steinberg::int32>(entries.size()) - 1, 0);
    info.flags |= Steinberg::Vst::ParameterInfo::kIsList;
}

Steinberg::Vst::ParamValue Vst3ListParameter::toPlain(Steinberg::Vst::ParamValue normalized) const {
    return std::floor(std::clamp(normalized, 0.0, 1.0) * info.stepCount + 0.5);
}

Steinberg::Vst::ParamValue Vst3ListParameter::toNormalized(Steinberg::Vst::ParamValue plain) const {
    return info.stepCount > 0 ? std::clamp(plain / info.stepCount, 0.0, 1.0) : 0.0;
}

void Vst3ListParameter::toString(Steinberg::Vst::ParamValue normalized,
                                 Steinberg::Vst::String128 string) const {
    const auto index = static_cast<std::size_t>(toPlain(normalized));
    Vst3Text::toUtf16(index < entries.size() ? std::string_view(entries[index]) : std::string_view(), string,
                      128);
}

bool Vst3ListParameter::fromString(const Steinberg::TChar* string,
                                   Steinberg::Vst::ParamValue& normalized) const {
    const std::string text = Vst3Text::toUtf8(string, 128, 512);
    const auto found = std::find(entries.begin(), entries.end(), text);
    if (found == entries.end())
        return false;
    normalized = toNormalized(static_cast<double>(found - entries.begin()));
    return true;
}

} // namespace halvo::vst3
