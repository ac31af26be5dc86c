// The component state: the written "Size" form and the four forms read back, with lying lengths. A
// text the plug-in refuses is answered kResultFalse in every form, so a host never takes it as loaded.

#include "EffectHarness.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvo::test::vst3 {
namespace {

std::vector<char> savedState(halvo::vst3::VST3WrapperEffect& effect) {
    MemoryStream stream;
    EXPECT_EQ(effect.getComponentStream(&stream), kResultOk);
    return stream.bytes;
}

std::string textOf(const std::vector<char>& sizeForm) {
    return std::string(sizeForm.begin() + 8, sizeForm.end());
}

void appendLittle(std::vector<char>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

void appendBig(std::vector<char>& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

std::vector<char> sizeForm(const std::string& text) {
    std::vector<char> bytes{'S', 'i', 'z', 'e'};
    appendLittle(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<char> wrapperBank(const std::string& text, std::uint32_t headerVersion, const char* bankKind,
                              std::uint32_t bankVersion, std::uint32_t chunkLength) {
    std::vector<char> bytes{'V', 's', 't', 'W'};
    appendBig(bytes, 8); // header: version and four more bytes
    appendBig(bytes, headerVersion);
    appendBig(bytes, 0);
    bytes.insert(bytes.end(), {'C', 'c', 'n', 'K'});
    appendBig(bytes, 0);
    bytes.insert(bytes.end(), bankKind, bankKind + 4);
    appendBig(bytes, bankVersion);
    bytes.resize(bytes.size() + 140, 0);
    appendBig(bytes, chunkLength);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

class StateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A state that differs from the defaults, taken from a second instance.
        EffectHarness source;
        source.effect->setParamNormalized(0, 0.9);
        text = textOf(savedState(*source.effect));
    }

    tresult load(std::vector<char> bytes, std::int64_t position = 0) {
        MemoryStream stream(std::move(bytes));
        stream.position = position;
        return harness.effect->setComponentStream(&stream);
    }
    float gain() { return harness.plugin().getParameterValue(0); }

    EffectHarness harness;
    std::string text;
};

TEST_F(StateTest, WrittenFormRoundTrips) {
    const auto bytes = savedState(*harness.effect);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "Size", 4), 0);
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 4, 4);
    EXPECT_EQ(length, bytes.size() - 8);
    EXPECT_EQ(load(sizeForm(text)), kResultOk);
    EXPECT_FLOAT_EQ(gain(), 0.9f);
    EXPECT_EQ(textOf(savedState(*harness.effect)), text);
}

TEST_F(StateTest, FormsRead) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
        tresult result;
        bool loads;
    };
    std::vector<char> prefixed{0x02, 0x00, 0x34, 0x12, 0x07};
    const auto form = sizeForm(text);
    prefixed.insert(prefixed.end(), form.begin(), form.end());
    std::vector<char> prefixedBare{0x02, 0x00, 0x34, 0x12, 0x07};
    prefixedBare.insert(prefixedBare.end(), text.begin(), text.end()); // loaded whole: not a chunk
    const Case cases[] = {
        {"empty", {}, kResultOk, false},
        {"zero size", sizeForm(""), kResultOk, false},
        {"short", {'S', 'i', 'z'}, kResultFalse, false},
        {"size", sizeForm(text), kResultOk, true},
        {"bare", std::vector<char>(text.begin(), text.end()), kResultOk, true},
        {"prefixed", prefixed, kResultOk, true},
        {"prefixed bare", prefixedBare, kResultFalse, false}, // no chunk: refused
        {"bank v1", wrapperBank(text, 1, "FBCh", 1, std::uint32_t(text.size())), kResultOk, true},
        {"bank v2", wrapperBank(text, 1, "FBCh", 2, std::uint32_t(text.size())), kResultOk, true},
        {"header v2", wrapperBank(text, 2, "FBCh", 1, std::uint32_t(text.size())), kResultFalse, false},
        {"program chunk", wrapperBank(text, 1, "FPCh", 1, std::uint32_t(text.size())), kResultFalse, false},
        {"bank v3", wrapperBank(text, 1, "FBCh", 3, std::uint32_t(text.size())), kResultFalse, false},
        {"chunk past end", wrapperBank(text, 1, "FBCh", 1, std::uint32_t(text.size() + 1)), kResultFalse,
         false},
        {"chunk of 2 GiB", wrapperBank(text, 1, "FBCh", 1, 0x7FFFFFFF), kResultFalse, false},
        {"bank refused text", wrapperBank("{nonsense", 1, "FBCh", 1, 9), kResultFalse, false},
        {"size refused text", sizeForm("{nonsense"), kResultFalse, false},
        {"bare refused text", {'{', 'n', 'o', 'n', 's', 'e', 'n', 's', 'e'}, kResultFalse, false},
    };
    for (const auto& c : cases) {
        harness.effect->setParamNormalized(0, 0.1);
        EXPECT_EQ(load(c.bytes), c.result) << c.name;
        EXPECT_FLOAT_EQ(gain(), c.loads ? 0.9f : 0.1f) << c.name;
    }
}

TEST_F(StateTest, LyingLengthsAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        std::uint32_t length;
    };
    const Case cases[] = {{"one past", std::uint32_t(text.size() + 1)},
                          {"2 GiB", 0x7FFFFFFF},
                          {"negative", 0x80000000u},
                          {"huge header", 0}};
    for (const auto& c : cases) {
        auto bytes = sizeForm(text);
        if (std::string_view(c.name) == "huge header") {
            bytes = wrapperBank(text, 1, "FBCh", 1, std::uint32_t(text.size()));
            bytes[4] = bytes[5] = bytes[6] = bytes[7] = char(0x7F); // the bank would start past the end
        } else {
            std::memcpy(bytes.data() + 4, &c.length, 4);
        }
        harness.effect->setParamNormalized(0, 0.1);
        const AllocationCounter counter;
        EXPECT_EQ(load(bytes), kResultFalse) << c.name;
        if (AllocationCounter::kCounting) {
            EXPECT_LT(counter.peakBytes(), kStateLoadPeakLimit) << c.name;
        }
        EXPECT_FLOAT_EQ(gain(), 0.1f) << c.name;
    }
}

TEST_F(StateTest, ReadsFromTheCurrentPosition) {
    std::vector<char> bytes{'j', 'u', 'n', 'k'};
    const auto form = sizeForm(text);
    bytes.insert(bytes.end(), form.begin(), form.end());
    EXPECT_EQ(load(bytes, 4), kResultOk);
    EXPECT_FLOAT_EQ(gain(), 0.9f);
}

TEST_F(StateTest, FailedWriteIsNoSuccess) {
    for (std::int64_t limit : {0, 4, 8, 20}) {
        MemoryStream stream;
        stream.writeLimit = limit;
        EXPECT_EQ(harness.effect->getComponentStream(&stream), kResultFalse) << limit;
    }
}

TEST_F(StateTest, ControllerStateIsNotUsed) {
    MemoryStream stream(sizeForm(text));
    IEditController* controller = harness.effect;
    EXPECT_EQ(controller->setState(&stream), kNotImplemented);
    EXPECT_EQ(controller->getState(&stream), kNotImplemented);
    EXPECT_EQ(controller->setComponentState(&stream), kNotImplemented);
    IComponent* component = harness.effect;
    EXPECT_EQ(component->setState(&stream), kResultOk);
    EXPECT_FLOAT_EQ(gain(), 0.9f);
}

} // namespace
} // namespace halvo::test::vst3
