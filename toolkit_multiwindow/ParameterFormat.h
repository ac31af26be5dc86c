#pragma once
// The plain parameter format: normalised and plain values are the same number. Base of every
// format; a parameter registered without a format gets one of these.

#include "toolkit_multiwindow/PluginUtility.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Toolkit {

class PluginUtility::ParameterFormat {
  public:
    // What fromEditString gives for a text it cannot turn into a value.
    static constexpr float kNotUnderstood = -1.0f;

    ParameterFormat() = default;
    virtual ~ParameterFormat();
    ParameterFormat(const ParameterFormat&) = delete;
    ParameterFormat& operator=(const ParameterFormat&) = delete;

    // The slot order below is shared with the editor script's bindings; keep it.

    // Normalised to plain. Allocation-free, audio-thread safe; never returns NaN.
    virtual float mapValue(float normalised) const;
    // Plain to normalised. Allocation-free, audio-thread safe; never returns NaN.
    virtual float unmapValue(float plain) const;
    // Plain value into the format's range. Allocation-free, audio-thread safe; NaN gives the bottom.
    virtual float clampMappedValue(float plain) const;
    virtual std::string toEditString(float normalised) const;
    // Normalised value of an edit text; negative when the text is not understood.
    virtual float fromEditString(std::string_view text) const;
    virtual std::string toDisplayString(float normalised) const;
    virtual const std::string& displaySuffix() const;
    virtual int decimals() const;
    virtual void setDecimals(int decimals);

    // Bounded forms for callers that hand in a character buffer: at most size - 1 bytes and a
    // terminating NUL are written (nothing when out is null or size is 0). Return the length of
    // the whole text, so a caller can tell that it was cut.
    std::size_t writeEditString(float normalised, char* out, std::size_t size) const;
    std::size_t writeDisplayString(float normalised, char* out, std::size_t size) const;

  protected:
    // Non-finite normalised input is taken as its nearest end: NaN and -inf as 0, +inf as 1.
    static float finiteNormalised(float normalised);
    // The number at the start of an edit text: "," counts as ".", leading blanks are skipped,
    // trailing characters are ignored. Empty when the text holds no number. The number may be
    // infinite or NaN ("inf", "nan", or too large for a float); callers decide what that means.
    static std::optional<float> readEditNumber(std::string_view text);
    // Letter case of ASCII letters ignored, whatever the process locale.
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
};

} // namespace Toolkit
