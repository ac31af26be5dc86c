#include "toolkit_multiwindow/StateChunkCheck.h"

#include "toolkit_multiwindow/StateChunkWriter.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <limits>

namespace Toolkit {

namespace {

std::string quoted(const std::string& key) {
    return "\"" + key + "\"";
}

} // namespace

std::string StateChunkCheck::describe(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::object:
        return "an object";
    case Type::array:
        return "an array";
    case Type::string:
        return "a string";
    case Type::boolean:
        return value.get<bool>() ? "true" : "false";
    case Type::number_integer:
    case Type::number_unsigned:
        return value.dump();
    case Type::number_float:
        return StateChunkWriter::writeNumber(value.get<double>());
    default:
        return "a value of no JSON type";
    }
}

std::optional<std::string> StateChunkCheck::memberFault(const nlohmann::json& data, Custom custom) {
    const std::string path = quoted("data");
    if (!data.is_object())
        return path + " is " + describe(data) + ", not an object";
    if (const auto parameters = data.find("parameters"); parameters != data.end()) {
        const std::string at = path + " / " + quoted("parameters");
        if (!parameters->is_object())
            return at + " is " + describe(*parameters) + ", not an object";
        for (const auto& [id, value] : parameters->items()) {
            if (!value.is_number())
                return at + " / " + quoted(id) + " is " + describe(value) + ", not a number";
            // Beyond a float a number is no value of any format: it would fall back to the default,
            // where 1e30 is clamped to the top of the range.
            if (std::fabs(value.get<double>()) > static_cast<double>(FLT_MAX))
                return at + " / " + quoted(id) + " is " + describe(value) + ", beyond the range of a float";
        }
    }
    if (const auto found = data.find("custom"); found != data.end()) {
        if (!found->is_object() && !(custom == Custom::ObjectOrNull && found->is_null()))
            return path + " / " + quoted("custom") + " is " + describe(*found) + ", not an object";
    }
    return std::nullopt;
}

std::optional<std::int32_t> StateChunkCheck::listedIndex(const nlohmann::json& value, std::size_t count) {
    if (!value.is_number())
        return std::nullopt;
    // Every JSON number as a double: whole numbers beyond 2^53 are all far outside 32 bits anyway.
    const double number = value.get<double>();
    if (std::floor(number) != number || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    if (count > 0 && !(number >= 0.0 && number < static_cast<double>(count)))
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

} // namespace Toolkit
