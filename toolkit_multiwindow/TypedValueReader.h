#pragma once
// What a user types for a parameter's value, read one way wherever it is typed: the editor's knobs
// (through the script's ParameterFormat.readTypedValue) and the render host's command line. The
// number is read in the format's unit, with "," or "." as the decimal point and whatever unit text
// follows it ("2.4 s", "-3 dB", "40 %"); milliseconds are taken for a format in seconds, and
// thousands ("1k", "1 kHz", "20k Hz") for a format whose range texts print them so; "-inf" is
// the bottom of a gain in decibels (silence, or as near as its range goes) and no value of any
// other unit; a position between left and right reads "C", "L 30", "R 30%", "30 L"
// or a signed percentage; names and switches read the texts the format shows, or their index.
// Digits grouped in threes read as thousands ("20.000.000", "1,234.5"). One separator before
// three digits ("20,000", "1.500") is ambiguous: it is a decimal point where the format itself
// prints the text so, or where only that reading is in range and does not end in 0 ("1.125 s");
// otherwise the user's numeric locale decides, and without one naming it the text is refused.
// Never through the process locale; allocation only for texts.

#include "toolkit_multiwindow/PluginUtility.h"

#include <optional>
#include <string_view>

namespace Toolkit {

class TypedValueReader {
  public:
    enum class Outcome {
        Read,
        OutOfRange,    // a number beyond the range the format prints; `normalised` is clamped to it
        NotUnderstood, // no number and no name of the format; `normalised` is 0
        Ambiguous      // "20,000" where nothing tells thousands from decimals; `normalised` is 0
    };

    // The marks of the user's numeric locale that are "." or ","; 0 for any other, or none.
    struct Separators {
        char decimalPoint = 0;
        char thousands = 0;
    };

    // The numeric locale the environment names (LC_ALL, LC_NUMERIC, LANG), looked up without
    // touching the process's locale, which belongs to the host; none when it is not installed.
    static Separators userSeparators();

    struct Result {
        Outcome outcome = Outcome::NotUnderstood;
        float normalised = 0.0f; // always within 0..1
    };

    static Result read(const PluginUtility::ParameterFormat& format, std::string_view text) {
        return read(format, text, userSeparators());
    }
    static Result read(const PluginUtility::ParameterFormat& format, std::string_view text,
                       Separators separators);

    // Whether unit, the text after a number, is the format's own: its suffix, milliseconds for
    // seconds, thousands for a format that prints them ("k", "kHz"), or nothing.
    static bool isOwnUnit(const PluginUtility::ParameterFormat& format, std::string_view unit);

    // The text after a leading number, without blanks ("s" of "2.4 s", "" of "40"); empty when
    // the text does not begin with a number.
    static std::optional<std::string_view> unitAfterNumber(std::string_view text);
};

} // namespace Toolkit
