// Host scenarios for saved state: the plug-in's chunk carried as "PluginState" beside the SDK's
// keys, restored into another instance, migration from compatible subtypes, and what a refused or
// missing chunk leaves.

#include "AuStateHelpers.h"
#include "AuTestPlugins.h"

#include <gtest/gtest.h>

namespace au_wrapper_state_test {

using namespace halvo::test;
using namespace halvo::test::au;

constexpr UInt32 kOldSubtype = 0x6F6C6463; // 'oldc'

TEST(AUWrapperState, SaveCarriesTheChunkBesideTheSdkKeys) {
    AuHostUnit unit;
    ASSERT_EQ(AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.8f, 0), noErr);
    CFMutableDictionaryRef state = saveClassInfo(unit);
    EXPECT_EQ(pluginStateOf(state), pluginChunk(unit.plugin()));
    EXPECT_FALSE(pluginStateOf(state).empty());
    for (const char* key : {"version", "type", "subtype", "manufacturer", "data", "name"})
        EXPECT_NE(CFDictionaryGetValue(state, CFSTR(key)), nullptr) << key;
    SInt32 subtype = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("subtype"))),
                     kCFNumberSInt32Type, &subtype);
    EXPECT_EQ(static_cast<UInt32>(subtype), kFakeSubtype);
    CFRelease(state);
}

TEST(AUWrapperState, ASecondInstanceRestoresTheSameStateAndRendersTheSameSamples) {
    AuHostUnit first;
    ASSERT_EQ(AudioUnitSetParameter(first.instance, 0, kAudioUnitScope_Global, 0, 0.8f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(first.instance, 1, kAudioUnitScope_Global, 0, 0.1f, 0), noErr);
    CFMutableDictionaryRef state = saveClassInfo(first);

    AuHostUnit second;
    ASSERT_EQ(restoreClassInfo(second, state), noErr);
    EXPECT_EQ(second.plugin().getParameterValue(0), 0.8f);
    EXPECT_EQ(second.plugin().getParameterValue(1), 0.1f);
    CFMutableDictionaryRef again = saveClassInfo(second);
    EXPECT_EQ(pluginStateOf(again), pluginStateOf(state));

    std::vector<std::vector<float>> rendered[2];
    AuHostUnit* units[] = {&first, &second};
    for (int u = 0; u < 2; ++u) {
        ASSERT_EQ(units[u]->initialize(), noErr);
        HostSource source{channels(2, 64, 0.5f)};
        ASSERT_EQ(units[u]->connect(source), noErr);
        rendered[u] = channels(2, 64);
        ASSERT_EQ(units[u]->render(rendered[u], 64), noErr);
    }
    EXPECT_EQ(rendered[0], rendered[1]);
    CFRelease(again);
    CFRelease(state);
}

TEST(AUWrapperState, AListedSubtypeMigratesAndAnUnlistedOneIsRefused) {
    AuHostUnit source;
    ASSERT_EQ(AudioUnitSetParameter(source.instance, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    CFMutableDictionaryRef state = saveClassInfo(source);

    setNextPlugin({}, {{kOldSubtype}, false});
    AuHostUnit unit;
    ASSERT_NE(lastTestPlugin(), nullptr);
    const std::string before = pluginChunk(*unit.wrapper().plugin());

    setNumber(state, "subtype", 0x7A7A7A7A); // 'zzzz', not listed
    EXPECT_EQ(restoreClassInfo(unit, state), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(pluginChunk(*unit.wrapper().plugin()), before);

    setNumber(state, "subtype", static_cast<SInt32>(kOldSubtype));
    CFDictionaryRef migrated = unit.wrapper().migrateClassInfo(state);
    ASSERT_NE(migrated, nullptr);
    SInt32 subtype = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(migrated, CFSTR("subtype"))),
                     kCFNumberSInt32Type, &subtype);
    EXPECT_EQ(static_cast<UInt32>(subtype), kFakeSubtype);
    CFRelease(migrated);
    EXPECT_EQ(restoreClassInfo(unit, state), noErr);
    EXPECT_EQ(unit.wrapper().plugin()->getParameterValue(0), 0.9f);
    // The host's dictionary itself is not rewritten.
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("subtype"))),
                     kCFNumberSInt32Type, &subtype);
    EXPECT_EQ(static_cast<UInt32>(subtype), kOldSubtype);
    CFRelease(state);
}

TEST(AUWrapperState, MigrationListNamesEveryCompatibleCode) {
    AuHostUnit plain;
    CFArrayRef list = nullptr;
    UInt32 size = sizeof list;
    ASSERT_EQ(AudioUnitGetProperty(plain.instance, kAudioUnitMigrateProperty_FromPlugin,
                                   kAudioUnitScope_Global, 0, &list, &size),
              noErr);
    EXPECT_EQ(CFArrayGetCount(list), 0);
    CFRelease(list);
    EXPECT_EQ(plain.wrapper().migrateClassInfo(CFSTR("not a dictionary")), nullptr);

    setNextPlugin({}, {{kOldSubtype, 0x6F6C6464}, false});
    AuHostUnit unit;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitMigrateProperty_FromPlugin,
                                   kAudioUnitScope_Global, 0, &list, &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(list), 2);
    const UInt32 codes[] = {kOldSubtype, 0x6F6C6464};
    for (CFIndex i = 0; i < 2; ++i) {
        auto* description =
            static_cast<AudioUnitOtherPluginDesc*>(const_cast<void*>(CFArrayGetValueAtIndex(list, i)));
        EXPECT_EQ(description->format, kOtherPluginFormat_AU);
        EXPECT_EQ(description->plugin.mType, kAudioUnitType_Effect);
        EXPECT_EQ(description->plugin.mSubType, codes[i]);
        EXPECT_EQ(description->plugin.mManufacturer, kFakeManufacturer);
        std::free(description); // the host owns the records
    }
    CFRelease(list);
}

// Without a chunk only the SDK's part is restored, and the restore succeeds. A chunk the plug-in
// refuses leaves it as it was, and is not reported as loaded: the restore answers an invalid value.
TEST(AUWrapperState, WithoutOrWithARefusedChunkOnlyTheSdkPartIsRestored) {
    AuHostUnit unit;
    ASSERT_EQ(AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.3f, 0), noErr);
    const std::string before = pluginChunk(unit.plugin());
    CFMutableDictionaryRef state = saveClassInfo(unit);

    const struct {
        const char* label;
        bool remove;
        std::string chunk;
        OSStatus answer;
    } rows[] = {{"missing", true, "", noErr},
                {"empty", false, "", noErr},
                {"not a chunk", false, "{\"data\": 12", kAudioUnitErr_InvalidPropertyValue},
                {"not json", false, std::string("\xff\x00\x01", 3), kAudioUnitErr_InvalidPropertyValue}};
    for (const auto& row : rows) {
        if (row.remove)
            CFDictionaryRemoveValue(state, CFSTR("PluginState"));
        else
            setData(state, "PluginState", row.chunk);
        EXPECT_EQ(restoreClassInfo(unit, state), row.answer) << row.label;
        EXPECT_EQ(pluginChunk(unit.plugin()), before) << row.label;
    }
    EXPECT_EQ(restoreClassInfo(unit, CFSTR("text")), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(state);
}

} // namespace au_wrapper_state_test
