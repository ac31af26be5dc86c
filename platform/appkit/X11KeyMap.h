#pragma once
// Linux keys as a Mac keyboard reports them, so the editor's key translation runs unchanged:
// Mac virtual key codes from evdev codes (X key code − 8), Cocoa's function-key characters from
// X key symbols, and modifier flags from X state bits with Ctrl as Command, Super as Control and
// Alt as Option.

#include <cstdint>

namespace platform {

class X11KeyMap {
  public:
    static constexpr std::uint16_t kNoKeyCode = 0xFFFF;

    // kNoKeyCode for keys a Mac keyboard does not have.
    static std::uint16_t macKeyCodeFromEvdev(unsigned evdevCode) noexcept;
    // The Cocoa character of a non-text key (arrows, F keys, Home, Return, Backspace...), 0 for
    // a key that types text.
    static char16_t functionKeyCharacter(unsigned long keysym) noexcept;
    // NSEvent modifier flags from an X modifier state.
    static std::uint64_t modifierFlagsFromState(unsigned state) noexcept;
    // The flag a modifier key (Mac key code) stands for, 0 for other keys.
    static std::uint64_t modifierFlagOfMacKey(std::uint16_t macKeyCode) noexcept;
};

} // namespace platform
