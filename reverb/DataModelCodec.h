#pragma once
// The data model's two stored forms inside a state chunk: the binary archive as base64 text (the
// form we write), and the JSON form of the tree (only read). Decoding builds the tree aside and
// checks that it is a data model root, so a failed decode never reaches the caller's tree.

#include "value/ValueTree.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace halvo::tarrow {

class DataModelCodec {
  public:
    static std::string toBase64(const ValueTree& dataModel);
    // Throw std::runtime_error (or the archive's cereal::Exception) for text that is not a
    // data model.
    static ValueTree fromBase64(std::string_view text);
    static ValueTree fromJson(std::string_view text);
    // A state chunk's "dataModel" value in either form: base64 text, or the tree's JSON.
    static ValueTree fromStateValue(const nlohmann::json& value);
};

} // namespace halvo::tarrow
