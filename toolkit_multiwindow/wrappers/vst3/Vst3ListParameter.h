#pragma once
// A parameter whose steps are named entries (a program list's parameter).

#include "toolkit_multiwindow/wrappers/vst3/Vst3Parameter.h"

#include <string>
#include <vector>

namespace halvo::vst3 {

class Vst3ListParameter : public Vst3Parameter {
  public:
    Vst3ListParameter(const Steinberg::Vst::ParameterInfo& info, std::vector<std::string> entries);

    void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& normalized) const override;
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

  private:
    std::vector<std::string> entries;
};

} // namespace halvo::vst3
