#include "reverb/DataModelCodec.h"

#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/StateChunkWriter.h"
#include "value/Base64.h"
#include "value/ValueTreeSerialisation.h"

#include <cereal/archives/binary.hpp>
#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

namespace halvo::tarrow {

namespace {

ValueTree checkedRoot(ValueTree tree) {
    if (!model::isDataModelRoot(tree))
        throw std::runtime_error("Not a data model");
    return tree;
}

} // namespace

std::string DataModelCodec::toBase64(const ValueTree& dataModel) {
    std::ostringstream bytes;
    {
        cereal::BinaryOutputArchive archive(bytes);
        saveValueTree(dataModel, archive);
    }
    const std::string raw = bytes.str();
    std::string text;
    encodeBase64(raw.data(), raw.size(), text);
    return text;
}

ValueTree DataModelCodec::fromBase64(std::string_view text) {
    std::string raw;
    if (!decodeBase64(text.data(), text.size(), raw))
        throw std::runtime_error("Invalid base64");
    std::istringstream in(raw);
    cereal::BinaryInputArchive archive(in);
    ValueTree tree;
    loadValueTree(tree, archive);
    return checkedRoot(std::move(tree));
}

ValueTree DataModelCodec::fromJson(std::string_view text) {
    ValueTree tree;
    loadValueTreeJson(tree, text);
    return checkedRoot(std::move(tree));
}

ValueTree DataModelCodec::fromStateValue(const nlohmann::json& value) {
    if (value.is_string())
        return fromBase64(value.get_ref<const std::string&>());
    return fromJson(Toolkit::StateChunkWriter::write(value));
}

} // namespace halvo::tarrow
