// GoogleTest first: Xlib defines macros (None) that clash with its names.
#include <gtest/gtest.h>

#include "platform/appkit/NSEvent.h"
#include "platform/appkit/X11KeyMap.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace x11_key_map_test {

namespace {

using platform::X11KeyMap;

TEST(LinuxKeyMapTest, EvdevCodesGiveMacKeyCodes) {
    const struct {
        unsigned evdev;
        std::uint16_t mac;
    } cases[] = {
        {30, 0},    // A
        {31, 1},    // S
        {3, 19},    // 2
        {11, 29},   // 0
        {28, 36},   // Return
        {96, 76},   // keypad Enter
        {14, 51},   // Backspace
        {111, 117}, // forward Delete
        {15, 48},   // Tab
        {1, 53},    // Escape
        {76, 87},   // keypad 5
        {82, 82},   // keypad 0
        {72, 91},   // keypad 8
        {73, 92},   // keypad 9
        {55, 67},   // keypad multiply
        {29, 55},   // left Ctrl is Command
        {97, 54},   // right Ctrl is right Command
        {125, 59},  // left Super is Control
        {56, 58},   // left Alt is Option
        {42, 56},   // left Shift
        {103, 126}, // Up
        {59, 122},  // F1
        {88, 111},  // F12
        {183, 105}, // F13
        {0, X11KeyMap::kNoKeyCode},
        {240, X11KeyMap::kNoKeyCode},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11KeyMap::macKeyCodeFromEvdev(c.evdev), c.mac) << "evdev " << c.evdev;
}

TEST(LinuxKeyMapTest, NonTextKeysGiveCocoaCharacters) {
    const struct {
        unsigned long keysym;
        char16_t character;
    } cases[] = {
        {XK_Up, 0xF700},
        {XK_Down, 0xF701},
        {XK_Left, 0xF702},
        {XK_Right, 0xF703},
        {XK_F1, 0xF704},
        {XK_F24, 0xF71B},
        {XK_Insert, 0xF727},
        {XK_Delete, 0xF728},
        {XK_Home, 0xF729},
        {XK_Begin, 0xF72A},
        {XK_End, 0xF72B},
        {XK_Page_Up, 0xF72C},
        {XK_Page_Down, 0xF72D},
        {XK_Print, 0xF72E},
        {XK_Pause, 0xF730},
        {XK_Help, 0xF746},
        {XK_BackSpace, 0x7F},
        {XK_Return, 0x0D},
        {XK_KP_Enter, 0x03},
        {XK_Escape, 0x1B},
        {XK_a, 0},
        {XK_at, 0},
        {XK_space, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11KeyMap::functionKeyCharacter(c.keysym), c.character) << "keysym " << c.keysym;
}

TEST(LinuxKeyMapTest, LinuxModifiersBecomeMacFlags) {
    using namespace platform;
    EXPECT_EQ(X11KeyMap::modifierFlagsFromState(ControlMask), kNSEventModifierFlagCommand);
    EXPECT_EQ(X11KeyMap::modifierFlagsFromState(Mod4Mask), kNSEventModifierFlagControl);
    EXPECT_EQ(X11KeyMap::modifierFlagsFromState(Mod1Mask), kNSEventModifierFlagOption);
    EXPECT_EQ(X11KeyMap::modifierFlagsFromState(ShiftMask | LockMask),
              kNSEventModifierFlagShift | kNSEventModifierFlagCapsLock);
    EXPECT_EQ(X11KeyMap::modifierFlagsFromState(Button1Mask), 0u);
    EXPECT_EQ(X11KeyMap::modifierFlagOfMacKey(55), kNSEventModifierFlagCommand);
    EXPECT_EQ(X11KeyMap::modifierFlagOfMacKey(59), kNSEventModifierFlagControl);
    EXPECT_EQ(X11KeyMap::modifierFlagOfMacKey(0), 0u);
}

} // namespace
} // namespace x11_key_map_test
