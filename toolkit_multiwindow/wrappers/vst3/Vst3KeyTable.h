#pragma once
// VST 3 virtual key codes (1 to 57) to the Windows-style virtual keys the editor object takes,
// and the one character of text a pressed key also types.

#include "platform/vst3/Vst3Types.h"

namespace halvo::vst3 {

class Vst3KeyTable {
  public:
    static constexpr int kFirstCode = 1;
    static constexpr int kLastCode = 57;

    // The editor's virtual key for a VST 3 key code; 0 for 0 and anything outside the table.
    static int toVirtualKey(Steinberg::int16 keyCode) noexcept;
    // Whether the editor knows the virtual key by a name (its low 8 bits are compared).
    static bool isNamedKey(int virtualKey) noexcept;
    // The character a key types (0 for none): named keys of the keypad and the punctuation the
    // table reaches type their symbol, space a blank; other keys type the host's character.
    static char textFor(int virtualKey, Steinberg::char16 key) noexcept;
};

} // namespace halvo::vst3
