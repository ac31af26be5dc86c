#include "platform/appkit/X11KeyMap.h"

#include "platform/appkit/NSEvent.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <array>

namespace platform {

namespace {

constexpr std::uint16_t kNone = X11KeyMap::kNoKeyCode;

// Index: evdev code (linux/input-event-codes.h); value: the Mac key code at that position.
constexpr std::array<std::uint16_t, 128> kEvdevToMac = [] {
    std::array<std::uint16_t, 128> t{};
    for (auto& v : t)
        v = kNone;
    const std::uint16_t pairs[][2] = {
        {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},
        {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},   {15, 48},   {16, 12},
        {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},   {22, 32},   {23, 34},   {24, 31},
        {25, 35},   {26, 33},   {27, 30},   {28, 36},   {29, 55},   {30, 0},    {31, 1},    {32, 2},
        {33, 3},    {34, 5},    {35, 4},    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},
        {41, 50},   {42, 56},   {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},
        {49, 45},   {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
        {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},
        {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},   {72, 91},   {73, 92},
        {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},   {79, 83},   {80, 84},   {81, 85},
        {82, 82},   {83, 65},   {86, 10},   {87, 103},  {88, 111},  {96, 76},   {97, 54},   {98, 75},
        {99, 105},  {100, 61},  {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119},
        {108, 125}, {109, 121}, {110, 114}, {111, 117}, {117, 81},  {125, 59},  {126, 62},  {127, 110},
    };
    for (const auto& p : pairs)
        t[p[0]] = p[1];
    return t;
}();

} // namespace

std::uint16_t X11KeyMap::macKeyCodeFromEvdev(unsigned evdevCode) noexcept {
    switch (evdevCode) {
    case 183:
        return 105; // F13
    case 184:
        return 107; // F14
    case 185:
        return 113; // F15
    case 186:
        return 106; // F16
    case 187:
        return 64; // F17
    case 188:
        return 79; // F18
    case 189:
        return 80; // F19
    case 190:
        return 90; // F20
    default:
        return evdevCode < kEvdevToMac.size() ? kEvdevToMac[evdevCode] : kNone;
    }
}

char16_t X11KeyMap::functionKeyCharacter(unsigned long keysym) noexcept {
    if (keysym >= XK_F1 && keysym <= XK_F35)
        return static_cast<char16_t>(0xF704 + (keysym - XK_F1));
    switch (keysym) {
    case XK_Up:
    case XK_KP_Up:
        return 0xF700;
    case XK_Down:
    case XK_KP_Down:
        return 0xF701;
    case XK_Left:
    case XK_KP_Left:
        return 0xF702;
    case XK_Right:
    case XK_KP_Right:
        return 0xF703;
    case XK_Insert:
    case XK_KP_Insert:
        return 0xF727;
    case XK_Delete:
    case XK_KP_Delete:
        return 0xF728;
    case XK_Home:
    case XK_KP_Home:
        return 0xF729;
    case XK_Begin:
    case XK_KP_Begin:
        return 0xF72A;
    case XK_End:
    case XK_KP_End:
        return 0xF72B;
    case XK_Page_Up:
    case XK_KP_Page_Up:
        return 0xF72C;
    case XK_Page_Down:
    case XK_KP_Page_Down:
        return 0xF72D;
    case XK_Print:
        return 0xF72E;
    case XK_Scroll_Lock:
        return 0xF72F;
    case XK_Pause:
        return 0xF730;
    case XK_Sys_Req:
        return 0xF731;
    case XK_Break:
        return 0xF732;
    case XK_Menu:
        return 0xF735;
    case XK_Select:
        return 0xF741;
    case XK_Execute:
        return 0xF742;
    case XK_Help:
        return 0xF746;
    case XK_BackSpace:
        return 0x7F; // Cocoa's Delete character
    case XK_Return:
        return 0x0D;
    case XK_KP_Enter:
        return 0x03;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return 0x09;
    case XK_Escape:
        return 0x1B;
    default:
        return 0;
    }
}

std::uint64_t X11KeyMap::modifierFlagsFromState(unsigned state) noexcept {
    std::uint64_t flags = 0;
    if (state & ShiftMask)
        flags |= kNSEventModifierFlagShift;
    if (state & LockMask)
        flags |= kNSEventModifierFlagCapsLock;
    if (state & ControlMask)
        flags |= kNSEventModifierFlagCommand;
    if (state & Mod1Mask)
        flags |= kNSEventModifierFlagOption;
    if (state & Mod4Mask)
        flags |= kNSEventModifierFlagControl;
    return flags;
}

std::uint64_t X11KeyMap::modifierFlagOfMacKey(std::uint16_t macKeyCode) noexcept {
    switch (macKeyCode) {
    case 56:
    case 60:
        return kNSEventModifierFlagShift;
    case 55:
    case 54:
        return kNSEventModifierFlagCommand;
    case 58:
    case 61:
        return kNSEventModifierFlagOption;
    case 59:
    case 62:
        return kNSEventModifierFlagControl;
    case 57:
        return kNSEventModifierFlagCapsLock;
    default:
        return 0;
    }
}

} // namespace platform
