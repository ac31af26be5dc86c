#pragma once
// A parameter as the controller describes it to the host: its info record and a normalised
// value. The plain form is the normalised value itself; list parameters map it onto steps.

#include "platform/vst3/IEditController.h"

namespace halvo::vst3 {

class Vst3Parameter {
  public:
    Vst3Parameter() = default;
    explicit Vst3Parameter(const Steinberg::Vst::ParameterInfo& info)
        : info(info), value(info.defaultNormalizedValue) {}
    virtual ~Vst3Parameter() = default;
    Vst3Parameter(const Vst3Parameter&) = default;
    Vst3Parameter& operator=(const Vst3Parameter&) = default;

    Steinberg::Vst::ParameterInfo& getInfo() { return info; }
    const Steinberg::Vst::ParameterInfo& getInfo() const { return info; }
    Steinberg::Vst::ParamValue getNormalized() const { return value; }
    void setNormalized(Steinberg::Vst::ParamValue normalized);

    virtual void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const;
    virtual bool fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& normalized) const;
    virtual Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const {
        return normalized;
    }
    virtual Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const { return plain; }

  protected:
    Steinberg::Vst::ParameterInfo info{};
    Steinberg::Vst::ParamValue value = 0.0;
};

} // namespace halvo::vst3
