#pragma once
// JSON texts nested to a given depth, for the tests of the loaders that must refuse them.

#include <cstddef>
#include <string>

namespace halvo::test {

// `levels` arrays inside each other: "[[[]]]" for 3.
inline std::string nestedJsonArrays(int levels) {
    const auto count = static_cast<std::size_t>(levels > 0 ? levels : 0);
    return std::string(count, '[') + std::string(count, ']');
}

} // namespace halvo::test
