#include "toolkit_multiwindow/scripthost/VirtualKeyNames.h"

#include <algorithm>

namespace Toolkit {

namespace {

// Ascending by code, so a lookup is a binary search.
constexpr VirtualKeyNames::Entry virtualKeyNameTable[] = {
    {3, "cancel"},
    {8, "backspace"},
    {9, "tab"},
    {12, "clear"},
    {13, "return"},
    {16, "shift"},
    {17, "control"},
    {18, "alt"},
    {19, "pause"},
    {20, "capslock"},
    {21, "kana"},
    {23, "junja"},
    {24, "final"},
    {25, "hanja"},
    {27, "escape"},
    {28, "convert"},
    {29, "nonconvert"},
    {30, "accept"},
    {31, "modechange"},
    {32, "space"},
    {33, "pageup"},
    {34, "pagedown"},
    {35, "end"},
    {36, "home"},
    {37, "left"},
    {38, "up"},
    {39, "right"},
    {40, "down"},
    {41, "select"},
    {42, "print"},
    {43, "exec"},
    {44, "snapshot"},
    {45, "insert"},
    {46, "delete"},
    {47, "help"},
    {91, "lwin"},
    {92, "rwin"},
    {93, "apps"},
    {95, "sleep"},
    {96, "numpad0"},
    {97, "numpad1"},
    {98, "numpad2"},
    {99, "numpad3"},
    {100, "numpad4"},
    {101, "numpad5"},
    {102, "numpad6"},
    {103, "numpad7"},
    {104, "numpad8"},
    {105, "numpad9"},
    {106, "multiply"},
    {107, "add"},
    {108, "enter"},
    {109, "subtract"},
    {110, "decimal"},
    {111, "divide"},
    {112, "f1"},
    {113, "f2"},
    {114, "f3"},
    {115, "f4"},
    {116, "f5"},
    {117, "f6"},
    {118, "f7"},
    {119, "f8"},
    {120, "f9"},
    {121, "f10"},
    {122, "f11"},
    {123, "f12"},
    {124, "f13"},
    {125, "f14"},
    {126, "f15"},
    {127, "f16"},
    {128, "f17"},
    {129, "f18"},
    {130, "f19"},
    {131, "f20"},
    {132, "f21"},
    {133, "f22"},
    {134, "f23"},
    {135, "f24"},
    {144, "numlock"},
    {145, "scroll"},
    {160, "lshift"},
    {161, "rshift"},
    {162, "lcontrol"},
    {163, "rcontrol"},
    {164, "lalt"},
    {165, "ralt"},
    {166, "browser_back"},
    {167, "browser_forward"},
    {168, "browser_refresh"},
    {169, "browser_stop"},
    {170, "browser_search"},
    {171, "browser_favorites"},
    {172, "browser_home"},
    {173, "volume_mute"},
    {174, "volume_down"},
    {175, "volume_up"},
    {176, "media_next_track"},
    {177, "media_prev_track"},
    {178, "media_stop"},
    {179, "media_play_pause"},
    {180, "launch_mail"},
    {181, "launch_media_select"},
    {182, "launch_app1"},
    {183, "launch_app2"},
    {186, "oem_1"},
    {187, "oem_plus"},
    {188, "oem_comma"},
    {189, "oem_minus"},
    {190, "oem_period"},
    {191, "oem_2"},
    {192, "oem_3"},
    {219, "oem_4"},
    {220, "oem_5"},
    {221, "oem_6"},
    {222, "oem_7"},
    {223, "oem_8"},
    {226, "oem_102"},
    {229, "processkey"},
    {231, "packet"},
    {246, "attn"},
    {247, "crsel"},
    {248, "exsel"},
    {249, "ereof"},
    {250, "play"},
    {251, "zoom"},
    {252, "noname"},
    {253, "pa1"},
    {254, "oem_clear"},
};

} // namespace

std::span<const VirtualKeyNames::Entry> VirtualKeyNames::table() noexcept {
    return virtualKeyNameTable;
}

const char* VirtualKeyNames::find(int virtualKey) noexcept {
    const auto code = static_cast<std::uint8_t>(virtualKey & 0xFF);
    const auto* end = std::end(virtualKeyNameTable);
    const auto* hit = std::lower_bound(std::begin(virtualKeyNameTable), end, code,
                                       [](const Entry& entry, std::uint8_t c) { return entry.code < c; });
    return hit != end && hit->code == code ? hit->name : nullptr;
}

std::string VirtualKeyNames::keyName(int virtualKey) {
    if (const char* name = find(virtualKey))
        return name;
    const char byte = static_cast<char>(virtualKey & 0xFF);
    return byte == 0 ? std::string() : std::string(1, byte);
}

} // namespace Toolkit
