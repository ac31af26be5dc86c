#pragma once
// Stand-in for the SDK's typed parameter: a normalised value with a taper and a display delegate.
// The value is kept in an atomic, since the packet thread reads what the host's thread writes.

#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IDisplayDelegate.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_ITaperDelegate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

template <typename T> class AAX_CParameter : public AAX_IParameter {
  public:
    AAX_CParameter(AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                   const AAX_ITaperDelegate<T>& taperDelegate, const AAX_IDisplayDelegate<T>& displayDelegate,
                   bool automatable = false)
        : id(identifier != nullptr ? identifier : ""), name(name), automatable(automatable),
          taper(taperDelegate.Clone()), display(displayDelegate.Clone()) {
        defaultNormalized = taper->RealToNormalized(defaultValue);
        value.store(defaultNormalized);
    }

    AAX_CParamID Identifier() const override { return id.c_str(); }
    const AAX_CString& Name() const override { return name; }
    void SetName(const AAX_CString& newName) override { name = newName; }
    bool Automatable() const override { return automatable; }
    void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) override {
        if (automation != nullptr)
            automation->UnregisterParameter(Identifier());
        automation = delegate;
        if (automation != nullptr)
            automation->RegisterParameter(Identifier());
    }

    void SetNormalizedValue(double newValue) override {
        const double clamped = std::clamp(newValue, 0.0, 1.0);
        if (automation != nullptr)
            automation->PostSetValueRequest(Identifier(), clamped);
        else
            value.store(clamped);
    }
    void UpdateNormalizedValue(double newValue) override { value.store(std::clamp(newValue, 0.0, 1.0)); }
    double GetNormalizedValue() const override { return value.load(); }
    void SetNormalizedDefaultValue(double normalizedDefault) override {
        defaultNormalized = std::clamp(normalizedDefault, 0.0, 1.0);
    }
    double GetNormalizedDefaultValue() const override { return defaultNormalized; }
    void SetToDefaultValue() override { SetNormalizedValue(defaultNormalized); }

    void SetNumberOfSteps(std::uint32_t numSteps) override { steps = numSteps; }
    std::uint32_t GetNumberOfSteps() const override { return steps; }
    void SetType(AAX_EParameterType controlType) override { type = controlType; }
    AAX_EParameterType GetType() const override { return type; }

    T GetValue() const { return taper->NormalizedToReal(value.load()); }

    bool GetValueString(AAX_CString* valueString) const override {
        return display->ValueToString(GetValue(), valueString);
    }
    bool GetValueString(std::int32_t maxNumChars, AAX_CString* valueString) const override {
        return display->ValueToString(GetValue(), maxNumChars, valueString);
    }
    bool GetNormalizedValueFromString(const AAX_CString& valueString,
                                      double* normalizedValue) const override {
        T real{};
        if (normalizedValue == nullptr || !display->StringToValue(valueString, &real))
            return false;
        *normalizedValue = taper->RealToNormalized(real);
        return true;
    }
    bool GetValueAsBool(bool* out) const override { return read(out); }
    bool GetValueAsInt32(std::int32_t* out) const override { return read(out); }
    bool GetValueAsFloat(float* out) const override { return read(out); }
    bool GetValueAsDouble(double* out) const override { return read(out); }

    void Touch() override {
        if (automation != nullptr)
            automation->PostTouchRequest(Identifier());
    }
    void Release() override {
        if (automation != nullptr)
            automation->PostReleaseRequest(Identifier());
    }

    const AAX_ITaperDelegate<T>* TaperDelegate() const { return taper.get(); }
    const AAX_IDisplayDelegate<T>* DisplayDelegate() const { return display.get(); }

  private:
    // As in the SDK: a value reads only as its own type.
    template <typename U> bool read(U* out) const {
        if constexpr (std::is_same_v<U, T>) {
            if (out == nullptr)
                return false;
            *out = GetValue();
            return true;
        } else {
            (void)out;
            return false;
        }
    }

    std::string id;
    AAX_CString name;
    bool automatable;
    std::unique_ptr<AAX_ITaperDelegate<T>> taper;
    std::unique_ptr<AAX_IDisplayDelegate<T>> display;
    AAX_IAutomationDelegate* automation = nullptr;
    std::atomic<double> value{0.0};
    double defaultNormalized = 0.0;
    std::uint32_t steps = 0x7FFFFFFF;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
};
