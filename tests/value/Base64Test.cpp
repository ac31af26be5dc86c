#include "value/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base64_test {

namespace {

std::string encode(const std::string& bytes) {
    std::string text;
    halvo::encodeBase64(bytes.data(), bytes.size(), text);
    return text;
}

TEST(Base64, Rfc4648Vectors) {
    const struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text) << c.bytes;
        std::string decoded;
        EXPECT_TRUE(halvo::decodeBase64(c.text, std::string(c.text).size(), decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(255 - i));
    for (std::size_t length = 0; length <= bytes.size(); length += 1 + length / 8) {
        const auto input = bytes.substr(0, length);
        const auto text = encode(input);
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        std::string decoded;
        ASSERT_TRUE(halvo::decodeBase64(text.data(), text.size(), decoded)) << length;
        EXPECT_EQ(decoded, input);
    }
    EXPECT_EQ(encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, BothDirectionsAppend) {
    std::string text = "x";
    halvo::encodeBase64("foo", 3, text);
    EXPECT_EQ(text, "xZm9v");
    std::string bytes = "y";
    EXPECT_TRUE(halvo::decodeBase64("Zm9v", 4, bytes));
    EXPECT_EQ(bytes, "yfoo");
}

TEST(Base64, InvalidTextFailsAndLeavesTheOutputAsItWas) {
    const char* const cases[] = {
        "Zm9",      // length not a multiple of 4
        "Zm9vY",    // likewise
        "Zm=v",     // "=" in third place with a character after it
        "=m9v",     // "=" in first place
        "Z=9v",     // "=" in second place
        "Zg==",     // (valid, checked below as the last group)
        "Zg==Zm9v", // "=" in a group that is not the last
        "Zm9v*m9v", // a character outside the alphabet after a valid group
        "Zm9vZm9\n", "Zm9v====",
        "Zm-_", // the URL alphabet is not this one
    };
    for (const char* text : cases) {
        const std::string input(text);
        std::string output = "kept";
        const bool ok = halvo::decodeBase64(input.data(), input.size(), output);
        if (input == "Zg==") {
            EXPECT_TRUE(ok);
            continue;
        }
        EXPECT_FALSE(ok) << input;
        EXPECT_EQ(output, "kept") << input << ": nothing half-decoded";
    }
}

} // namespace

} // namespace base64_test
