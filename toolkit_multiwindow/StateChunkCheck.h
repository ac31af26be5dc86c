#pragma once
// What a state chunk's "data" must hold before any of it is applied, and which stored number names
// an entry of a list. The plug-in refuses a state by these rules and the render host explains a
// refusal by them, so both always agree; a refused state changes nothing. Pure functions of the
// JSON value: any thread, no state.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Toolkit {

class StateChunkCheck {
  public:
    // Whether "custom" may be null: a plug-in that keeps no custom data of its own writes null there.
    enum class Custom { ObjectOrNull, Object };

    // The first member of "data" whose type no load can use, named by its path and what it holds
    // ("\"data\" / \"parameters\" is an array, not an object"); none when each has its type:
    // "data" an object, "parameters" an object whose every value is a number a float can hold,
    // "custom" an object (or null, as custom says). Read leniently, each would fall back to its
    // defaults: a value lost without a word. A number within a float but beyond its parameter's
    // range is a value of it, clamped as the parameter's format does.
    static std::optional<std::string> memberFault(const nlohmann::json& data, Custom custom);

    // The entry a stored index names in a list of count entries: a whole number from 0 to
    // count - 1, written with or without a point (5.0, -0). Numbers beyond 32 bits are never
    // wrapped and fractions never truncated into an entry. An empty list (nothing to check
    // against yet) takes any whole number within 32 bits, kept for when the list is there.
    static std::optional<std::int32_t> listedIndex(const nlohmann::json& value, std::size_t count);

    // What a value is, for a message: "null", "a string", "an array", "true", "an object", or the
    // number itself.
    static std::string describe(const nlohmann::json& value);
};

} // namespace Toolkit
