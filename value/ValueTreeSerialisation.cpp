#include "value/ValueTreeSerialisation.h"

#include "value/ValueTree.h"
#include "value/ValueTreeAccess.h"
#include "value/ValueVariant.h"

#include "common/utils/LittleEndian.h"
#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/JsonTeardown.h"

#include <cereal/archives/binary.hpp>
#include <cereal/archives/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace halvo {

namespace {

using common::utils::LittleEndian;

// Text is read in pieces of this size, so that a hostile length runs out of data before the
// program runs out of memory.
constexpr std::uint64_t kTextReadChunk = 64 * 1024;

// ---- binary writing ----

void writeBytes(cereal::BinaryOutputArchive& archive, const void* data, std::size_t size) {
    if (size > 0)
        archive.saveBinary(data, static_cast<std::streamsize>(size));
}

void writeU8(cereal::BinaryOutputArchive& archive, std::uint8_t value) {
    writeBytes(archive, &value, 1);
}

template <typename U> void writeLittleEndian(cereal::BinaryOutputArchive& archive, U value) {
    std::array<std::uint8_t, sizeof(U)> bytes{};
    LittleEndian::write(bytes.data(), value);
    writeBytes(archive, bytes.data(), bytes.size());
}

void writeU64(cereal::BinaryOutputArchive& archive, std::uint64_t value) {
    writeLittleEndian(archive, value);
}

void writeI32(cereal::BinaryOutputArchive& archive, std::int32_t value) {
    writeLittleEndian(archive, static_cast<std::uint32_t>(value));
}

void writeText(cereal::BinaryOutputArchive& archive, const std::string& text) {
    writeU64(archive, text.size());
    writeBytes(archive, text.data(), text.size());
}

void writeVariant(cereal::BinaryOutputArchive& archive, const ValueVariant& value) {
    switch (value.index()) {
    case ValueVariant::kBool:
        writeI32(archive, ValueVariant::kBool);
        writeU8(archive, std::get<bool>(value) ? 1 : 0);
        break;
    case ValueVariant::kInt:
        writeI32(archive, ValueVariant::kInt);
        writeI32(archive, std::get<std::int32_t>(value));
        break;
    case ValueVariant::kDouble:
        writeI32(archive, ValueVariant::kDouble);
        writeU64(archive, std::bit_cast<std::uint64_t>(std::get<double>(value)));
        break;
    case ValueVariant::kString:
        writeI32(archive, ValueVariant::kString);
        writeText(archive, std::get<std::string>(value));
        break;
    case ValueVariant::kArray: {
        const auto& elements = std::get<ValueVariant::Array>(value);
        writeI32(archive, ValueVariant::kArray);
        writeU64(archive, elements.size());
        for (const auto& element : elements)
            writeVariant(archive, element);
        break;
    }
    default:
        writeI32(archive, ValueVariant::kEmpty);
        break;
    }
}

void writeNode(cereal::BinaryOutputArchive& archive, const ValueTree& tree) {
    if (!tree.isValid()) {
        writeU8(archive, 0);
        return;
    }
    writeU8(archive, 1);
    writeText(archive, tree.getType());

    const auto properties = ValueTreeAccess::readProperties(tree);
    writeU64(archive, properties.size());
    for (const auto& [name, value] : properties) {
        writeText(archive, name);
        writeVariant(archive, value);
    }

    const auto childCount = tree.getNumChildren();
    std::vector<ValueTree> children;
    children.reserve(static_cast<std::size_t>(childCount));
    for (std::int32_t i = 0; i < childCount; ++i)
        children.push_back(tree.getChild(i));
    writeU64(archive, children.size());
    for (const auto& child : children)
        writeNode(archive, child);
}

// ---- binary reading ----

std::uint8_t readU8(cereal::BinaryInputArchive& archive) {
    std::uint8_t value = 0;
    archive.loadBinary(&value, 1);
    return value;
}

template <typename U> U readLittleEndian(cereal::BinaryInputArchive& archive) {
    std::array<std::uint8_t, sizeof(U)> bytes{};
    archive.loadBinary(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return LittleEndian::read<U>(bytes.data());
}

std::uint64_t readU64(cereal::BinaryInputArchive& archive) {
    return readLittleEndian<std::uint64_t>(archive);
}

std::int32_t readI32(cereal::BinaryInputArchive& archive) {
    return static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(archive));
}

std::string readText(cereal::BinaryInputArchive& archive) {
    const auto length = readU64(archive);
    std::string text;
    while (text.size() < length) {
        const auto offset = text.size();
        const auto piece = std::min<std::uint64_t>(length - offset, kTextReadChunk);
        text.resize(offset + piece);
        archive.loadBinary(text.data() + offset, static_cast<std::streamsize>(piece));
    }
    return text;
}

ValueVariant readVariant(cereal::BinaryInputArchive& archive, int arrayDepth) {
    switch (readI32(archive)) {
    case ValueVariant::kEmpty:
        return {};
    case ValueVariant::kBool:
        return readU8(archive) != 0;
    case ValueVariant::kInt:
        return readI32(archive);
    case ValueVariant::kDouble:
        return std::bit_cast<double>(readU64(archive));
    case ValueVariant::kString:
        return readText(archive);
    case ValueVariant::kArray: {
        if (arrayDepth >= kMaxValueTreeNesting)
            throw cereal::Exception("Value arrays nested too deeply");
        const auto count = readU64(archive);
        // Every element costs at least its index bytes, so the loop ends with the data.
        ValueVariant::Array elements;
        for (std::uint64_t i = 0; i < count; ++i)
            elements.push_back(readVariant(archive, arrayDepth + 1));
        return elements;
    }
    default:
        throw cereal::Exception("Invalid variant index");
    }
}

ValueTree readNode(cereal::BinaryInputArchive& archive, int depth) {
    if (readU8(archive) == 0)
        return {};
    if (depth > kMaxValueTreeNesting)
        throw cereal::Exception("Value tree nested too deeply");
    const auto type = readText(archive);

    std::map<std::string, ValueVariant> properties;
    const auto propertyCount = readU64(archive);
    for (std::uint64_t i = 0; i < propertyCount; ++i) {
        auto name = readText(archive);
        auto value = readVariant(archive, 0);
        properties.emplace(std::move(name), std::move(value)); // a repeated name keeps its first value
    }
    auto tree = ValueTreeAccess::makeNode(type, properties);

    // Appended as they arrive (nobody sees the node before the load ends); addChild drops the
    // children stored as invalid, so a run of them costs no memory.
    const auto childCount = readU64(archive);
    for (std::uint64_t i = 0; i < childCount; ++i)
        tree.addChild(readNode(archive, depth + 1), -1);
    return tree;
}

// ---- JSON reading ----

template <typename T> T readJsonMember(cereal::JSONInputArchive& archive, const char* name) {
    T value{};
    archive.setNextName(name);
    archive.loadValue(value);
    return value;
}

// Enters the named member, which must be an array, and returns its size.
cereal::size_type enterJsonArray(cereal::JSONInputArchive& archive, const char* name) {
    archive.setNextName(name);
    archive.startNode();
    cereal::size_type size = 0;
    archive.loadSize(size);
    return size;
}

// Positioned inside a value object.
ValueVariant readJsonValue(cereal::JSONInputArchive& archive, int arrayDepth) {
    switch (readJsonMember<std::int32_t>(archive, "index")) {
    case ValueVariant::kEmpty:
        return {};
    case ValueVariant::kBool:
        return readJsonMember<bool>(archive, "data");
    case ValueVariant::kInt:
        return readJsonMember<std::int32_t>(archive, "data");
    case ValueVariant::kDouble:
        return readJsonMember<double>(archive, "data");
    case ValueVariant::kString:
        return readJsonMember<std::string>(archive, "data");
    case ValueVariant::kArray: {
        if (arrayDepth >= kMaxValueTreeNesting)
            throw cereal::Exception("Value arrays nested too deeply");
        const auto count = enterJsonArray(archive, "data");
        ValueVariant::Array elements;
        elements.reserve(count); // the size of an array already parsed, not a stored count
        for (cereal::size_type i = 0; i < count; ++i) {
            archive.startNode();
            archive.setNextName("vectorType");
            archive.startNode();
            elements.push_back(readJsonValue(archive, arrayDepth + 1));
            archive.finishNode();
            archive.finishNode();
        }
        archive.finishNode();
        return elements;
    }
    default:
        throw cereal::Exception("Invalid variant index");
    }
}

// Positioned inside a node object.
ValueTree readJsonNode(cereal::JSONInputArchive& archive, int depth) {
    if (!readJsonMember<bool>(archive, "valid"))
        return {};
    if (depth > kMaxValueTreeNesting)
        throw cereal::Exception("Value tree nested too deeply");
    const auto type = readJsonMember<std::string>(archive, "type");

    std::map<std::string, ValueVariant> properties;
    const auto propertyCount = enterJsonArray(archive, "properties");
    for (cereal::size_type i = 0; i < propertyCount; ++i) {
        archive.startNode();
        auto name = readJsonMember<std::string>(archive, "key");
        archive.setNextName("value");
        archive.startNode();
        auto value = readJsonValue(archive, 0);
        archive.finishNode();
        archive.finishNode();
        properties.emplace(std::move(name), std::move(value));
    }
    archive.finishNode();
    auto tree = ValueTreeAccess::makeNode(type, properties);

    const auto childCount = enterJsonArray(archive, "children");
    for (cereal::size_type i = 0; i < childCount; ++i) {
        archive.startNode();
        tree.addChild(readJsonNode(archive, depth + 1), -1);
        archive.finishNode();
    }
    archive.finishNode();
    return tree;
}

} // namespace

void saveValueTree(const ValueTree& tree, cereal::BinaryOutputArchive& archive) {
    writeNode(archive, tree);
}

void loadValueTree(ValueTree& tree, cereal::BinaryInputArchive& archive) {
    const auto loaded = readNode(archive, 1);
    ValueTreeAccess::replaceQuietly(tree, loaded);
}

void loadValueTreeJson(ValueTree& tree, cereal::JSONInputArchive& archive) {
    const auto loaded = readJsonNode(archive, 1);
    ValueTreeAccess::replaceQuietly(tree, loaded);
}

void loadValueTreeJson(ValueTree& tree, std::string_view text) {
    // RapidJSON under the archive recurses while parsing and misreads some valid numbers (a zero
    // with a large exponent runs into undefined behaviour), so it only ever parses our own
    // rewriting of a text already checked; ordered, so that the first member stays first.
    auto checked = Toolkit::BoundedJsonParser::parse<nlohmann::ordered_json>(text, kMaxValueTreeJsonNesting);
    if (!checked || !checked->is_object() || checked->empty())
        throw cereal::Exception("Not a JSON object within the nesting limit");
    // Trees are read while memory may be short: this one goes without allocating.
    const Toolkit::JsonTeardown<nlohmann::ordered_json> teardown(*checked);
    std::istringstream in(checked->dump());
    cereal::JSONInputArchive archive(in);
    archive.startNode();
    loadValueTreeJson(tree, archive);
    archive.finishNode();
}

} // namespace halvo
