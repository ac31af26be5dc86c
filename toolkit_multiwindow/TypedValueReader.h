#pragma once
// What a user types for a parameter's value, read one way wherever it is typed: the editor's knobs
// (through the script's ParameterFormat.readTypedValue) and the render host's command line. The
// number is read in the format's unit, with "," or "." as the decimal point and whatever unit text
// follows it ("2.4 s", "-3 dB", "40 %"); milliseconds are taken for a format in seconds, and
// thousands ("1k", "1 kHz", "20k Hz") for a format whose range texts print them so; "-inf" is
// the bottom of the range; a position between left and right reads "C", "L 30", "R 30%", "30 L"
// or a signed percentage; names and switches read the texts the format shows, or their index.
// Never through the process locale; allocation only for the format's own texts.

#include "toolkit_multiwindow/PluginUtility.h"

#include <optional>
#include <string_view>

namespace Toolkit {

class TypedValueReader {
  public:
    enum class Outcome {
        Read,
        OutOfRange,   // a number beyond the range the format prints; `normalised` is clamped to it
        NotUnderstood // no number and no name of the format; `normalised` is 0
    };

    struct Result {
        Outcome outcome = Outcome::NotUnderstood;
        float normalised = 0.0f; // always within 0..1
    };

    static Result read(const PluginUtility::ParameterFormat& format, std::string_view text);

    // Whether unit, the text after a number, is the format's own: its suffix, milliseconds for
    // seconds, thousands for a format that prints them ("k", "kHz"), or nothing.
    static bool isOwnUnit(const PluginUtility::ParameterFormat& format, std::string_view unit);

    // The text after a leading number, without blanks ("s" of "2.4 s", "" of "40"); empty when
    // the text does not begin with a number.
    static std::optional<std::string_view> unitAfterNumber(std::string_view text);
};

} // namespace Toolkit
