// RestoreState fed seeded mutations of real saved state: the plug-in's chunk truncated, grown,
// bit-flipped, of another type or missing; the SDK's keys missing or of another type; "subtype"
// as every number type. Nothing may crash or leak, a chunk the plug-in refuses is answered as an
// invalid value, and whenever the chunk is not taken the next saved state holds the same bytes as
// before.

#include "AuStateHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace au_wrapper_state_fuzz_test {

using namespace halvo::test;
using namespace halvo::test::au;

constexpr int kMutations = 400;
constexpr unsigned kSeed = 0xA0F0u;
const char* const kSdkKeys[] = {"version", "type", "subtype", "manufacturer", "data"};

// Whether a plug-in in the base state takes these bytes.
bool pluginTakes(AudioPluginBase& scratch, const std::string& base, const std::string& chunk) {
    EXPECT_TRUE(scratch.setState(base.data(), static_cast<int>(base.size())));
    return !chunk.empty() && scratch.setState(chunk.data(), static_cast<int>(chunk.size()));
}

TEST(AUWrapperStateFuzz, SeededMutationsOfSavedStateNeverCorruptTheUnit) {
    const long objectsBefore = platform::au::liveCFObjectCount();
    {
        AuHostUnit unit;
        ASSERT_EQ(AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.65f, 0), noErr);
        CFMutableDictionaryRef base = saveClassInfo(unit);
        const std::string baseChunk = pluginStateOf(base);
        ASSERT_FALSE(baseChunk.empty());
        AudioPluginBase* scratch = FakePluginKit::create();

        std::mt19937 random(kSeed);
        int refused = 0;
        int taken = 0;
        for (int round = 0; round < kMutations; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(restoreClassInfo(unit, base), noErr);
            CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, base);
            std::string chunk = baseChunk;
            bool chunkIsData = true;
            bool sdkIntact = true;
            switch (random() % 7) {
            case 0:
                chunk.resize(random() % chunk.size());
                break;
            case 1:
                for (unsigned extra = 1 + random() % 64; extra > 0; --extra)
                    chunk.push_back(static_cast<char>(random()));
                break;
            case 2:
                for (unsigned flips = 1 + random() % 4; flips > 0; --flips)
                    chunk[random() % chunk.size()] ^= static_cast<char>(1u << (random() % 8));
                break;
            case 3: {
                const SInt32 number = static_cast<SInt32>(random());
                CFNumberRef other = CFNumberCreate(nullptr, kCFNumberSInt32Type, &number);
                CFDictionarySetValue(state, CFSTR("PluginState"),
                                     random() % 2 ? static_cast<CFTypeRef>(other) : CFSTR("PluginState"));
                CFRelease(other);
                chunkIsData = false;
                break;
            }
            case 4:
                CFDictionaryRemoveValue(state, CFSTR("PluginState"));
                chunkIsData = false;
                break;
            case 5: {
                const char* key = kSdkKeys[random() % std::size(kSdkKeys)];
                if (random() % 2)
                    CFDictionaryRemoveValue(state, CFSTR(key));
                else
                    CFDictionarySetValue(state, CFSTR(key), CFSTR("mistyped"));
                sdkIntact = false;
                break;
            }
            default: {
                // "subtype" as any number type; only an exact 32-bit reading of the code matches.
                const auto type = static_cast<CFNumberType>(1 + random() % kCFNumberMaxType);
                const double value = kFakeSubtype;
                const auto integer = static_cast<long long>(kFakeSubtype);
                const float single = static_cast<float>(kFakeSubtype);
                const auto small = static_cast<long long>(random() % 2 ? kFakeSubtype : 0x65);
                std::uint8_t bytes[8] = {};
                if (type == kCFNumberFloat32Type || type == kCFNumberFloatType)
                    std::memcpy(bytes, &single, sizeof single);
                else if (type == kCFNumberFloat64Type || type == kCFNumberDoubleType ||
                         type == kCFNumberCGFloatType)
                    std::memcpy(bytes, &value, sizeof value);
                else
                    std::memcpy(bytes, random() % 2 ? &integer : &small, sizeof integer);
                CFNumberRef subtype = CFNumberCreate(nullptr, type, bytes);
                CFDictionarySetValue(state, CFSTR("subtype"), subtype);
                SInt32 read = 0;
                sdkIntact = CFNumberGetValue(subtype, kCFNumberSInt32Type, &read) &&
                            static_cast<UInt32>(read) == kFakeSubtype;
                CFRelease(subtype);
                break;
            }
            }
            if (chunkIsData && chunk != baseChunk)
                setData(state, "PluginState", chunk);

            const OSStatus result = restoreClassInfo(unit, state);
            // An empty chunk is none; any other the plug-in refuses is not reported as loaded.
            const bool pluginWould = chunkIsData && pluginTakes(*scratch, baseChunk, chunk);
            const bool chunkRefused = chunkIsData && !chunk.empty() && !pluginWould;
            EXPECT_EQ(result, sdkIntact && !chunkRefused ? noErr : kAudioUnitErr_InvalidPropertyValue);
            const bool shouldTake = result == noErr && pluginWould;
            CFMutableDictionaryRef after = saveClassInfo(unit);
            if (!shouldTake) {
                EXPECT_EQ(pluginStateOf(after), baseChunk);
                ++refused;
            } else {
                ++taken;
            }
            CFRelease(after);
            CFRelease(state);
        }
        // The mutations reach both sides of the check.
        EXPECT_GT(refused, kMutations / 4);
        EXPECT_GT(taken, 0);
        scratch->destroy();
        CFRelease(base);
    }
    EXPECT_EQ(platform::au::liveCFObjectCount(), objectsBefore);
}

} // namespace au_wrapper_state_fuzz_test
