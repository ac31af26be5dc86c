#pragma once
// Class-info dictionaries as a host keeps them: saved from a unit, edited, handed back.

#include "AuScriptedHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::test::au {

inline CFMutableDictionaryRef saveClassInfo(AuHostUnit& unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(state));
}

inline OSStatus restoreClassInfo(AuHostUnit& unit, CFPropertyListRef state) {
    return AudioUnitSetProperty(unit.instance, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state);
}

inline std::string pluginStateOf(CFDictionaryRef state) {
    CFTypeRef data = CFDictionaryGetValue(state, CFSTR("PluginState"));
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return {};
    const auto* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(CFDataGetLength(static_cast<CFDataRef>(data))));
}

inline void setNumber(CFMutableDictionaryRef state, const char* key, SInt32 value) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(state, CFSTR(key), number);
    CFRelease(number);
}

inline void setData(CFMutableDictionaryRef state, const char* key, const std::string& bytes) {
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(state, CFSTR(key), data);
    CFRelease(data);
}

inline std::string pluginChunk(AudioPluginBase& plugin) {
    char* data = nullptr;
    const int length = plugin.getState(&data);
    std::string chunk(data != nullptr ? data : "", static_cast<std::size_t>(std::max(length, 0)));
    if (data != nullptr)
        plugin.freeState(data);
    return chunk;
}

} // namespace halvo::test::au
