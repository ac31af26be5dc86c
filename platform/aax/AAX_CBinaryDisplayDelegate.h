#pragma once
// Stand-in for the SDK's two-state display: one text for false and one for true.

#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IDisplayDelegate.h"

#include <string>

template <typename T> class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T> {
  public:
    AAX_CBinaryDisplayDelegate(const char* falseString, const char* trueString)
        : falseText(falseString), trueText(trueString) {}

    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* valueString) const override {
        if (valueString == nullptr)
            return false;
        valueString->Set(value ? trueText.c_str() : falseText.c_str());
        return true;
    }
    bool ValueToString(T value, std::int32_t maxNumChars, AAX_CString* valueString) const override {
        if (!ValueToString(value, valueString))
            return false;
        if (maxNumChars >= 0 && valueString->Length() > static_cast<std::uint32_t>(maxNumChars))
            valueString->Set(
                valueString->StdString().substr(0, static_cast<std::size_t>(maxNumChars)).c_str());
        return true;
    }
    bool StringToValue(const AAX_CString& valueString, T* value) const override {
        if (value == nullptr)
            return false;
        if (valueString.StdString() == trueText) {
            *value = true;
            return true;
        }
        if (valueString.StdString() == falseText) {
            *value = false;
            return true;
        }
        return false;
    }

  private:
    std::string falseText;
    std::string trueText;
};
