#pragma once
// Mac key events to Windows virtual-key codes, the numbering the editor names keys by: first the
// key code (Command, Option, Shift, Control, keypad), then the unmodified character, then the
// Cocoa function-key characters. 0 means no code.

#include <cstdint>

std::uint32_t translateKeyCode(std::uint16_t macKeyCode, std::uint16_t character) noexcept;
