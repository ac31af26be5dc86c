#pragma once
// The tagged value of the data model. The alternative index is written into stored trees, so the
// order of the alternatives below must never change.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace halvo {

class ValueVariant : public std::variant<std::monostate, bool, std::int32_t, double, std::string,
                                         std::vector<ValueVariant>> {
  public:
    using Base =
        std::variant<std::monostate, bool, std::int32_t, double, std::string, std::vector<ValueVariant>>;
    using Array = std::vector<ValueVariant>;

    enum Index : std::size_t { kEmpty = 0, kBool = 1, kInt = 2, kDouble = 3, kString = 4, kArray = 5 };

    using Base::Base;
    using Base::operator=;

    ValueVariant() noexcept = default;

    // Same alternative and equal contents; a NaN equals nothing, 0.0 equals -0.0, arrays compare
    // element by element.
    friend bool operator==(const ValueVariant& a, const ValueVariant& b);
};

} // namespace halvo
