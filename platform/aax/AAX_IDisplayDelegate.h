#pragma once
// Stand-in for the SDK's display delegate: the text of a parameter's real value and back.

#include <cstdint>

class AAX_CString;

template <typename T> class AAX_IDisplayDelegate {
  public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* valueString) const = 0;
    // The same text cut for a control showing at most maxNumChars characters.
    virtual bool ValueToString(T value, std::int32_t maxNumChars, AAX_CString* valueString) const = 0;
    virtual bool StringToValue(const AAX_CString& valueString, T* value) const = 0;
};
