// The check that stands before every parse of untrusted JSON: strict JSON, bounded nesting, and
// safe on any text however deep.

#include "toolkit_multiwindow/BoundedJsonParser.h"

#include "support/NestedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace bounded_json_parser_test {

using Toolkit::BoundedJsonParser;

struct TextCase {
    std::string text;
    int maxDepth;
    bool accepted;
};

TEST(BoundedJsonParser, AcceptsStrictJsonWithinTheDepth) {
    const TextCase cases[] = {
        {"1", 0, true},
        {" \"text\" ", 0, true},
        {"[]", 1, true},
        {"[]", 0, false},
        {R"({"a":[1,{"b":null}]})", 3, true},
        {R"({"a":[1,{"b":null}]})", 2, false},
        {R"([[],[],[[]]])", 3, true},
        {R"([[],[],[[]]])", 2, false},
        // Depth is nesting, not a count of containers.
        {R"([{},{},{},{},{},{}])", 2, true},
        {"", 8, false},
        {"[1] trailing", 8, false},
        {"/* comment */ 1", 8, false},
        {R"({"a":1,})", 8, false},
        {"[1", 8, false},
        {"[\"\xFF\"]", 8, false},
        {"1e400", 8, false},
        {std::string("{\"\": 0e040") + std::string(8, '\xFF'), 8, false},
        // The walk is iterative and stops at the first level too deep: a text this deep is
        // refused without harm.
        {halvo::test::nestedJsonArrays(100000), 256, false},
    };
    for (const TextCase& entry : cases) {
        SCOPED_TRACE(entry.text.substr(0, 40));
        const auto parsed = BoundedJsonParser::parse<nlohmann::json>(entry.text, entry.maxDepth);
        EXPECT_EQ(parsed.has_value(), entry.accepted);
        if (parsed) {
            EXPECT_EQ(*parsed, nlohmann::json::parse(entry.text));
        }
    }
}

TEST(BoundedJsonParser, ParseGivesTheValueOfAnAcceptedTextOnly) {
    const auto value = BoundedJsonParser::parse<nlohmann::json>(R"({"b":[1,2],"a":true})", 2);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, (nlohmann::json{{"a", true}, {"b", {1, 2}}}));
    EXPECT_FALSE(BoundedJsonParser::parse<nlohmann::json>(R"({"b":[1,2]})", 1).has_value());
    EXPECT_FALSE(BoundedJsonParser::parse<nlohmann::json>("nope", 8).has_value());
}

TEST(BoundedJsonParser, OrderedParseKeepsTheMemberOrder) {
    const auto value = BoundedJsonParser::parse<nlohmann::ordered_json>(R"({"b":1,"a":2})", 1);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->begin().key(), "b");
    EXPECT_EQ(value->dump(), R"({"b":1,"a":2})");
}

} // namespace bounded_json_parser_test
