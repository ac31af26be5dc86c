#pragma once
// Finds a plug-in's parameters by what a user types: the title the host shows ("Dry/Wet"), the id
// ("dryWet") or the numeric host id, and reads values in the parameter's own units with the reader
// the editor's knobs use (Toolkit::TypedValueReader over the parameter's format: percent, dB,
// seconds, positions, names); a plain format's units are the normalised 0..1. Everything goes
// through the plug-in interface, so the host knows no parameter in advance.

#include <string>
#include <string_view>

namespace Toolkit {
class PluginInterface;
}

namespace halvo::tools {

class ParameterLookup {
  public:
    explicit ParameterLookup(Toolkit::PluginInterface& plugin);

    // Exact title or id first, then the host id, then title or id ignoring letter case. Throws
    // std::invalid_argument "unknown parameter ..." when nothing matches.
    int find(std::string_view name) const;

    // The normalised value of text. Throws std::invalid_argument when the reader cannot read the
    // text, when a unit follows the number that is not the parameter's, or when the number lies
    // outside the parameter's range (where a knob would clamp it). A switch also takes 0 and 1.
    float normalisedValue(int index, std::string_view text) const;

    // "Dry/Wet" (0 to 100 %), for messages.
    std::string describe(int index) const;

  private:
    // Throws std::invalid_argument for a number followed by another unit than the parameter's
    // ("2 dB" for a time in seconds): read as the parameter's unit it would be a different value.
    void refuseForeignUnit(int index, std::string_view text) const;
    std::string editText(int index, float normalised) const;

    Toolkit::PluginInterface& plugin;
};

} // namespace halvo::tools
