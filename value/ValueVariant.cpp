#include "value/ValueVariant.h"

#include <utility>

namespace halvo {

ValueVariant::ValueVariant(const ValueVariant& other) : Base() {
    // emplace builds the alternative aside and moves it in, so a throw leaves this empty.
    switch (other.index()) {
    case kBool:
        emplace<kBool>(std::get<kBool>(other));
        break;
    case kInt:
        emplace<kInt>(std::get<kInt>(other));
        break;
    case kDouble:
        emplace<kDouble>(std::get<kDouble>(other));
        break;
    case kString:
        emplace<kString>(std::get<kString>(other));
        break;
    case kArray:
        emplace<kArray>(std::get<kArray>(other));
        break;
    default:
        break;
    }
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
