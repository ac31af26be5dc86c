// Component states mangled from a real save, in all four forms (seeded, so a failure repeats):
// cut at every length, lengths raised and lowered, bits flipped, tags replaced. No load may crash
// or read past the stream or hold more memory than a small bound, and a refused load leaves the
// saved state as it was.

#include "EffectHarness.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace halvo::test::vst3 {
namespace {

std::vector<char> save(halvo::vst3::VST3WrapperEffect& effect) {
    MemoryStream stream;
    EXPECT_EQ(effect.getComponentStream(&stream), kResultOk);
    return stream.bytes;
}

void putBig(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The four forms of one state text; the offset of each form's length field (none for bare text).
struct Form {
    const char* name;
    std::vector<char> bytes;
    std::size_t lengthAt;
    bool bigEndian;
};

std::vector<Form> formsOf(const std::vector<char>& sizeForm) {
    const std::string text(sizeForm.begin() + 8, sizeForm.end());
    std::vector<char> prefixed{0x02, 0x00, 0x34, 0x12, 0x00};
    prefixed.insert(prefixed.end(), sizeForm.begin(), sizeForm.end());
    std::vector<char> bank{'V', 's', 't', 'W', 0, 0, 0, 4, 0, 0, 0, 1};
    std::vector<char> body(160, 0);
    std::memcpy(body.data(), "CcnK", 4);
    std::memcpy(body.data() + 8, "FBCh", 4);
    putBig(body, 12, 1);
    putBig(body, 156, static_cast<std::uint32_t>(text.size()));
    bank.insert(bank.end(), body.begin(), body.end());
    bank.insert(bank.end(), text.begin(), text.end());
    return {{"size", sizeForm, 4, false},
            {"prefixed", prefixed, 9, false},
            {"bank", bank, 12 + 156, true},
            {"bare", std::vector<char>(text.begin(), text.end()), 0, false}};
}

TEST(VST3WrapperEffectStateFuzzTest, MangledStatesNeverCrashAndRefusalsChangeNothing) {
    EffectHarness source;
    source.effect->setParamNormalized(0, 0.9);
    const auto original = save(*source.effect);

    EffectHarness harness;
    harness.effect->setParamNormalized(1, 0.3);
    std::mt19937 random(20261214);
    int refused = 0;
    auto tryLoad = [&](const std::vector<char>& bytes, const char* what) {
        const auto before = save(*harness.effect);
        MemoryStream stream(bytes);
        const AllocationCounter counter;
        const tresult result = harness.effect->setComponentStream(&stream);
        EXPECT_TRUE(result == kResultOk || result == kResultFalse) << what;
        if (AllocationCounter::kCounting) {
            EXPECT_LT(counter.peakBytes(), kStateLoadPeakLimit) << what;
        }
        if (result == kResultFalse) {
            ++refused;
            EXPECT_EQ(save(*harness.effect), before) << what;
        }
    };

    for (const auto& form : formsOf(original)) {
        for (std::size_t cut = 0; cut < form.bytes.size(); ++cut)
            tryLoad(std::vector<char>(form.bytes.begin(), form.bytes.begin() + static_cast<long>(cut)),
                    form.name);
        if (form.lengthAt != 0) {
            for (std::int64_t delta :
                 std::initializer_list<std::int64_t>{-1000, -2, -1, 1, 2, 1000, 0x7FFFFF00, -0x7FFFFF00}) {
                auto bytes = form.bytes;
                std::uint32_t length = 0;
                if (form.bigEndian) {
                    for (int i = 0; i < 4; ++i)
                        length =
                            (length << 8) | static_cast<std::uint8_t>(bytes[form.lengthAt + std::size_t(i)]);
                    putBig(bytes, form.lengthAt, static_cast<std::uint32_t>(length + delta));
                } else {
                    std::memcpy(&length, bytes.data() + form.lengthAt, 4);
                    length = static_cast<std::uint32_t>(length + delta);
                    std::memcpy(bytes.data() + form.lengthAt, &length, 4);
                }
                tryLoad(bytes, form.name);
            }
        }
        for (int flip = 0; flip < 300; ++flip) {
            auto bytes = form.bytes;
            const auto at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
            bytes[at] =
                static_cast<char>(bytes[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(random)));
            tryLoad(bytes, form.name);
        }
        for (int tag = 0; tag < 50; ++tag) {
            auto bytes = form.bytes;
            for (int i = 0; i < 4 && i < static_cast<int>(bytes.size()); ++i)
                bytes[std::size_t(i)] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            tryLoad(bytes, form.name);
        }
    }
    EXPECT_GT(refused, 100);
}

} // namespace
} // namespace halvo::test::vst3
