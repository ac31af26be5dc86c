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
    // A copy whose allocation fails leaves nothing half made: the library's own copy of a variant
    // whose alternatives all move without throwing runs the destructor of an alternative it never
    // constructed when that copy throws (std::bad_alloc in a tree's copy).
    ValueVariant(const ValueVariant& other);
    ValueVariant(ValueVariant&& other) noexcept = default;
    ValueVariant& operator=(const ValueVariant& other);
    ValueVariant& operator=(ValueVariant&& other) noexcept = default;

    // Same alternative and equal contents; a NaN equals nothing, 0.0 equals -0.0, arrays compare
    // element by element.
    friend bool operator==(const ValueVariant& a, const ValueVariant& b);
};

} // namespace halvo
