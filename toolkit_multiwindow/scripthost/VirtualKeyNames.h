#pragma once
// The names the editor script knows keys by, keyed by Windows virtual-key code. Codes the table
// lacks reach the script as a one-character text made of the code's low byte.

#include <cstdint>
#include <span>
#include <string>

namespace Toolkit {

class VirtualKeyNames {
  public:
    struct Entry {
        std::uint8_t code;
        const char* name;
    };

    // Every named code, ascending.
    static std::span<const Entry> table() noexcept;

    // The table's name for the low 8 bits of `virtualKey`, or null.
    static const char* find(int virtualKey) noexcept;

    // What the script receives: the table's name, else the byte itself ("" for 0).
    static std::string keyName(int virtualKey);
};

} // namespace Toolkit
