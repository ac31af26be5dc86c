#include "value/ValueVariant.h"

#include <type_traits>
#include <utility>

namespace halvo {

ValueVariant::ValueVariant(const ValueVariant& other) : Base() {
    // emplace builds the alternative aside and moves it in, so a throw leaves this empty.
    std::visit(
        [this](const auto& value) {
            using Alternative = std::decay_t<decltype(value)>;
            if constexpr (!std::is_same_v<Alternative, std::monostate>)
                emplace<Alternative>(value);
        },
        static_cast<const Base&>(other));
}

ValueVariant& ValueVariant::operator=(const ValueVariant& other) {
    if (this != &other) {
        ValueVariant copy(other);
        Base::operator=(std::move(static_cast<Base&>(copy)));
    }
    return *this;
}

bool operator==(const ValueVariant& a, const ValueVariant& b) {
    if (a.index() != b.index())
        return false;
    switch (a.index()) {
    case ValueVariant::kEmpty:
        return true;
    case ValueVariant::kBool:
        return std::get<bool>(a) == std::get<bool>(b);
    case ValueVariant::kInt:
        return std::get<std::int32_t>(a) == std::get<std::int32_t>(b);
    case ValueVariant::kDouble:
        return std::get<double>(a) == std::get<double>(b);
    case ValueVariant::kString:
        return std::get<std::string>(a) == std::get<std::string>(b);
    case ValueVariant::kArray: {
        const auto& left = std::get<ValueVariant::Array>(a);
        const auto& right = std::get<ValueVariant::Array>(b);
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (!(left[i] == right[i]))
                return false;
        return true;
    }
    default:
        return false; // valueless by exception
    }
}

} // namespace halvo
