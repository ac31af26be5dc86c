// The compact text of the state chunk: number forms, key order, strings.

#include "toolkit_multiwindow/StateChunkWriter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>

namespace state_chunk_writer_test {

namespace {

using Toolkit::StateChunkWriter;

// A double and the exact text writeNumber must produce for it.
struct NumberCase {
    double value;
    const char* text;
};

// Widened floats as parameter values are written, and the layouts at the edges of fixed notation.
const NumberCase numberCases[] = {
    {1.0, "1.0"},
    {-60.0, "-60.0"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {static_cast<double>(0.8f), "0.800000011920929"},
    {static_cast<double>(1.8f), "1.7999999523162842"},
    {static_cast<double>(0.001f), "0.0010000000474974513"},
    {20000.0, "20000.0"},
    {0.5, "0.5"},
    {0.0001, "0.0001"},
    {0.00001, "1e-05"},
    {1.5e-7, "1.5e-07"},
    {1e14, "100000000000000.0"},
    {1e15, "1e+15"},
    {1e16, "1e+16"},
    {1.25e100, "1.25e+100"},
    {123456.789, "123456.789"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
};

// Whole values keep ".0", and fixed notation holds from 0.0001 up to 1e14. Outside that range the
// exponent form has a sign and at least two digits (1e-05, 1e+15). -0.0 keeps its sign, while NaN
// and infinity have no JSON number and become null.
TEST(StateChunkWriter, NumbersAreWrittenInTheShortestRoundTripForm) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StateChunkWriter::writeNumber(c.value), c.text);
    }
}

// Seed 7 makes the 2000 values the same on every run. std::ldexp on a float returns a float, so
// each value is a float widened to double, as parameter values are, scaled by 2 to an exponent
// from -40 to 40. Both strtod and the JSON library must read the text back to the identical
// double.
TEST(StateChunkWriter, EveryWrittenNumberReadsBackAsTheSameDouble) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const double value = static_cast<double>(std::ldexp(mantissa(random), exponent(random)));
        const std::string text = StateChunkWriter::writeNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
    }
}

// Keys sort by their bytes, not alphabetically: "Z" (0x5A) comes before "a" (0x61), and the key
// whose first byte is 0xC3 follows every ASCII key, whatever the order of the initializer.
TEST(StateChunkWriter, MembersFollowTheByteOrderOfTheirKeys) {
    const nlohmann::json value = {
        {"version", 0}, {"\xC3\xA9", 1}, {"a", 2}, {"Z", 3}, {"data", {{"b", true}}}};
    EXPECT_EQ(StateChunkWriter::write(value),
              "{\"Z\":3,\"a\":2,\"data\":{\"b\":true},\"version\":0,\"\xC3\xA9\":1}");
}

// The library's compact dump serves as the reference here, with the largest unsigned and smallest
// signed 64-bit integers and escaped control characters included.
TEST(StateChunkWriter, AgreesWithTheJsonLibrarysCompactTextForOrdinaryDocuments) {
    const nlohmann::json value = nlohmann::json::parse(R"({"a":[1,-2,3.5,null,false,"x\n\"y\u0001"],
        "b":{"c":18446744073709551615,"d":-9223372036854775808,"e":0.25,"f":"Grüße"},"g":[]})");
    EXPECT_EQ(StateChunkWriter::write(value), value.dump());
}

// Plain keys and texts, and every kind of character that needs the library's escaping.
TEST(StateChunkWriter, StringsAreWrittenAsTheJsonLibraryWritesThem) {
    const std::string texts[] = {"",
                                 "idEq0frequency",
                                 "a b~",
                                 "quote\"",
                                 "back\\slash",
                                 "tab\t",
                                 std::string(1, '\x1f'),
                                 "\x7f",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 "ok\xFF",
                                 std::string("nul\0in", 6)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each text is both key and value; the reference dump uses the replace handler, so the
        // text with an invalid byte is compared rather than thrown.
        const nlohmann::json value = {{text, text}};
        EXPECT_EQ(StateChunkWriter::write(value),
                  value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

TEST(StateChunkWriter, InvalidUtf8IsReplacedNotThrown) {
    const nlohmann::json value = {{"gui", std::string("ok\xFF\xFE!")}};
    std::string text;
    EXPECT_NO_THROW(text = StateChunkWriter::write(value));
    // Each of the two invalid bytes becomes its own three-byte replacement, and the result must
    // still parse as JSON.
    EXPECT_EQ(text, "{\"gui\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD!\"}");
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

} // namespace

} // namespace state_chunk_writer_test
