#pragma once
// Stand-in for the SDK's parameter interface, as the parameter manager and the effect use it.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_CString;
class AAX_IAutomationDelegate;

class AAX_IParameter {
  public:
    virtual ~AAX_IParameter() = default;

    virtual AAX_CParamID Identifier() const = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual void SetName(const AAX_CString& name) = 0;
    virtual bool Automatable() const = 0;
    virtual void SetAutomationDelegate(AAX_IAutomationDelegate* iAutomationDelegate) = 0;

    // Asks the host (through the automation delegate) for a new value; without a delegate the
    // value is taken at once.
    virtual void SetNormalizedValue(double newNormalizedValue) = 0;
    // The host's answer: the value is taken.
    virtual void UpdateNormalizedValue(double newNormalizedValue) = 0;
    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedDefaultValue(double normalizedDefault) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetToDefaultValue() = 0;

    virtual void SetNumberOfSteps(std::uint32_t numSteps) = 0;
    virtual std::uint32_t GetNumberOfSteps() const = 0;
    virtual void SetType(AAX_EParameterType iControlType) = 0;
    virtual AAX_EParameterType GetType() const = 0;

    virtual bool GetValueString(AAX_CString* valueString) const = 0;
    virtual bool GetValueString(std::int32_t iMaxNumChars, AAX_CString* valueString) const = 0;
    virtual bool GetNormalizedValueFromString(const AAX_CString& valueString,
                                              double* normalizedValue) const = 0;
    virtual bool GetValueAsBool(bool* value) const = 0;
    virtual bool GetValueAsInt32(std::int32_t* value) const = 0;
    virtual bool GetValueAsFloat(float* value) const = 0;
    virtual bool GetValueAsDouble(double* value) const = 0;

    virtual void Touch() = 0;
    virtual void Release() = 0;
};
