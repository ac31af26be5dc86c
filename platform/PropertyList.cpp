#include "platform/PropertyList.h"

#include <cmath>
#include <limits>
#include <plist/plist.h>

namespace platform {

PropertyList::PropertyList(void* ownedNode) {
    if (ownedNode != nullptr)
        node = std::shared_ptr<void>(ownedNode, [](void* p) { plist_free(static_cast<plist_t>(p)); });
}

PropertyList PropertyList::boolean(bool value) {
    return PropertyList(plist_new_bool(value ? 1 : 0));
}
PropertyList PropertyList::real(double value) {
    return PropertyList(plist_new_real(value));
}
PropertyList PropertyList::integer(std::int64_t value) {
    return PropertyList(plist_new_uint(static_cast<std::uint64_t>(value)));
}
PropertyList PropertyList::dictionary() {
    return PropertyList(plist_new_dict());
}

PropertyList PropertyList::fromBytes(std::span<const char> bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return {};
    plist_t parsed = nullptr;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(bytes.data(), size))
        plist_from_bin(bytes.data(), size, &parsed);
    else
        plist_from_xml(bytes.data(), size, &parsed);
    return PropertyList(parsed);
}

bool PropertyList::isDictionary() const {
    return node && plist_get_node_type(static_cast<plist_t>(node.get())) == PLIST_DICT;
}

bool PropertyList::isNumber() const {
    if (!node)
        return false;
    const auto type = plist_get_node_type(static_cast<plist_t>(node.get()));
    return type == PLIST_BOOLEAN || type == PLIST_UINT || type == PLIST_REAL;
}

PropertyList PropertyList::valueForKey(const std::string& key) const {
    if (!isDictionary())
        return {};
    plist_t item = plist_dict_get_item(static_cast<plist_t>(node.get()), key.c_str());
    return item != nullptr ? PropertyList(plist_copy(item)) : PropertyList();
}

void PropertyList::setValueForKey(const std::string& key, const PropertyList& value) {
    if (!isDictionary() || !value)
        return;
    plist_dict_set_item(static_cast<plist_t>(node.get()), key.c_str(),
                        plist_copy(static_cast<plist_t>(value.node.get())));
}

std::size_t PropertyList::count() const {
    return isDictionary() ? plist_dict_get_size(static_cast<plist_t>(node.get())) : 0;
}

std::optional<double> PropertyList::doubleValue() const {
    if (!node)
        return std::nullopt;
    auto* p = static_cast<plist_t>(node.get());
    switch (plist_get_node_type(p)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(p, &value);
        return value != 0 ? 1.0 : 0.0;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(p, &value);
        // Stored integers are signed 64-bit values in the binary format.
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0.0;
        plist_get_real_val(p, &value);
        return value;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> PropertyList::boolValue() const {
    const auto value = doubleValue();
    if (!value)
        return std::nullopt;
    return *value != 0.0;
}

std::optional<std::int32_t> PropertyList::intValue() const {
    const auto value = doubleValue();
    if (!value)
        return std::nullopt;
    // Truncation toward zero, saturated instead of overflowing.
    const double truncated = std::trunc(*value);
    if (std::isnan(truncated))
        return 0;
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

std::optional<std::vector<char>> PropertyList::binaryData() const {
    if (!node)
        return std::nullopt;
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(node.get()), &data, &length);
    if (data == nullptr || length == 0)
        return std::nullopt;
    std::vector<char> bytes(data, data + length);
    plist_to_bin_free(data);
    return bytes;
}

} // namespace platform
