#include "ScriptHostProbe.h"

#include "script/SizeLimitError.h"
#include "script/sqrat/Exception.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace script_json_test {
namespace {

using nlohmann::json;

// JSON in, script value, JSON out.
json roundTrip(ScriptHostProbe& probe, const json& in) {
    HSQUIRRELVM v = probe.vm();
    const SQInteger top = sq_gettop(v);
    ScriptJson::pushJsonToScript(v, in);
    EXPECT_EQ(sq_gettop(v), top + 1);
    json out = ScriptJson::squirrelToJson(v, -1);
    EXPECT_EQ(sq_gettop(v), top + 1);
    sq_pop(v, 1);
    return out;
}

TEST(ScriptJsonTest, RoundTripsCutIntegersAndFloats) {
    struct Case {
        const char* in;
        const char* out; // the document after JSON -> script -> JSON, as compact text
    };
    const Case cases[] = {
        {"null", "null"},
        {"3", "3"},
        {"3.0", "3.0"},
        {"4294967297", "1"},
        {"2147483648", "-2147483648"},
        {"-2147483649", "2147483647"},
        {"18446744073709551615", "-1"},
        {"0.1", "0.10000000149011612"},
        {"1e300", "null"}, // infinity has no JSON text
        {"\"a\\u0000b\"", "\"a\""},
        {R"({"b":1,"a":[true,2.5,"x"]})", R"({"a":[true,2.5,"x"],"b":1})"},
        {R"({"z":{"y":[[1,{"k":[]}],{}],"x":-0.5},"m":[null,false]})",
         R"({"m":[null,false],"z":{"x":-0.5,"y":[[1,{"k":[]}],{}]}})"},
    };
    ScriptHostProbe probe;
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(probe, json::parse(c.in)).dump(), c.out) << c.in;
}

TEST(ScriptJsonTest, JsonBecomesTheDocumentedScriptValues) {
    ScriptHostProbe probe;
    HSQUIRRELVM v = probe.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    ScriptJson::pushJsonToScript(v, json::parse(R"({"b":1,"a":[true,2.5,"x"],"f":3.0})"));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_TRUE(
        probe.eval("var s = \"\"; foreach (k, x in doc) s += k + \" \"; "
                   "return s + typeof doc.a[0] + \" \" + typeof doc.a[1] + \" \" + doc.a[1] + \" \" + "
                   "doc.a[2] + \" \" + typeof doc.b + \" \" + typeof doc.f + \" \" + doc.a.len();"))
        << probe.lastError();
    const SQChar* text = nullptr;
    sq_getstring(v, -1, &text);
    // Table iteration order is the engine's; the members themselves are what counts.
    const std::string s = text;
    EXPECT_NE(s.find("a "), std::string::npos);
    EXPECT_NE(s.find("b "), std::string::npos);
    EXPECT_NE(s.find("bool float 2.5 x integer float 3"), std::string::npos) << s;
    sq_pop(v, 1);
}

TEST(ScriptJsonTest, ScriptValuesBecomeTheDocumentedJson) {
    struct Case {
        const char* script;
        const char* json;
    };
    const Case cases[] = {
        {"return 0.1;", "0.10000000149011612"},
        {"return -7;", "-7"},
        {"return { [1] = \"int\" };", R"({"1":"int"})"},
        {"return { [1.5] = true, [false] = 2 };", R"({"1.5":true,"false":2})"},
        {"class C {} return [C(), function() {}, C, null];", "[null,null,null,null]"},
        {"return [[1, [2, [3]]], { a = { b = [] } }];", R"([[1,[2,[3]]],{"a":{"b":[]}}])"},
        {"return \"x\";", "\"x\""},
    };
    for (const Case& c : cases) {
        ScriptHostProbe probe;
        ASSERT_TRUE(probe.eval(c.script)) << c.script << ": " << probe.lastError();
        EXPECT_EQ(ScriptJson::squirrelToJson(probe.vm(), -1).dump(), c.json) << c.script;
        EXPECT_EQ(sq_gettop(probe.vm()), 1);
    }
    // The integer key 1 and the string key "1" name one member; which value wins is the later slot's.
    ScriptHostProbe probe;
    ASSERT_TRUE(probe.eval("return { [1] = 5, [\"1\"] = 5 };"));
    EXPECT_EQ(ScriptJson::squirrelToJson(probe.vm(), -1).dump(), R"({"1":5})");
}

TEST(ScriptJsonTest, SelfContainingAndTooDeepValuesAreScriptErrors) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"var t = {}; t.me := t; return t;", ScriptJson::kCycleError},
        {"var a = [1]; a.append({ back = a }); return a;", ScriptJson::kCycleError},
        {"var a = []; for (var i = 0; i < 1000; i += 1) a = [a]; return a;", ScriptJson::kTooDeepError},
    };
    for (const Case& c : cases) {
        ScriptHostProbe probe;
        ASSERT_TRUE(probe.eval(c.script)) << c.script << ": " << probe.lastError();
        try {
            ScriptJson::squirrelToJson(probe.vm(), -1);
            ADD_FAILURE() << c.script;
        } catch (const Sqrat::Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(sq_gettop(probe.vm()), 1) << c.script;
    }
    // A shared, non-cyclic container is fine.
    ScriptHostProbe probe;
    ASSERT_TRUE(probe.eval("var s = [1]; return [s, s];"));
    EXPECT_EQ(ScriptJson::squirrelToJson(probe.vm(), -1).dump(), "[[1],[1]]");
}

TEST(ScriptJsonTest, DeepJsonIsAScriptErrorAndLeavesTheStack) {
    std::string text;
    for (int k = 0; k < 1000; ++k)
        text += "[";
    for (int k = 0; k < 1000; ++k)
        text += "]";
    ScriptHostProbe probe;
    sq_pushinteger(probe.vm(), 1);
    EXPECT_THROW(ScriptJson::pushJsonToScript(probe.vm(), json::parse(text)), Sqrat::Exception);
    EXPECT_EQ(sq_gettop(probe.vm()), 1);
}

// Beside a member that fits, one the engine cannot hold: refused whole, naming it, or (for data
// that must not be lost whole) left out with a line saying so. The stack is as before either way.
TEST(ScriptJsonTest, PartsPastTheEnginesBoundsAreRefusedOrLeftOut) {
    using halvo::script::SizeLimitError;
    struct Case {
        const char* what;
        json (*part)();
        // The refusal names the part; the lines of what was left out; what the script then holds.
        std::string refusal;
        std::vector<std::string> leftOut;
        const char* arrived;
    };
    const Case cases[] = {
        {"array",
         [] { return json(std::vector<int>(SizeLimitError::kMaxArrayItems + 1, 0)); },
         "big: an array of 1048577 items; a script array holds at most 1048576",
         {"big: an array of 1048577 items; a script array holds at most 1048576, left out"},
         "null"},
        {"text",
         [] { return json(std::string(SizeLimitError::kMaxStringBytes + 1, 'x')); },
         "big: a text of 16777217 bytes; a script text holds at most 16777216",
         {"big: a text of 16777217 bytes; a script text holds at most 16777216, left out"},
         "null"},
        {"object",
         [] {
             // Names of one length in ascending order: each goes in at the end without a search.
             json object = json::object();
             auto& members = object.get_ref<json::object_t&>();
             for (std::size_t i = 0; i < SizeLimitError::kMaxTableEntries + 1; ++i)
                 members.emplace_hint(members.end(), "m" + std::to_string(1000000 + i), 0);
             return object;
         },
         "big: an object of 262145 members; a script table holds at most 262144",
         {"big: an object of 262145 members; a script table holds at most 262144, cut to its first 262144"},
         "table 262144 true false"},
        {"member name",
         [] {
             return json{{std::string(SizeLimitError::kMaxStringBytes + 1, 'n'), 2}, {"fits", 3}};
         },
         "big.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...: a member name of 16777217 bytes; a script text "
         "holds at most 16777216",
         {"big.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...: a member name of 16777217 bytes; a script text "
          "holds at most 16777216, left out"},
         "table 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json value = {{"keep", 1}, {"big", c.part()}};
        ScriptHostProbe probe;
        HSQUIRRELVM v = probe.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "doc", -1);
        try {
            ScriptJson::pushJsonToScript(v, value);
            ADD_FAILURE() << "pushed whole";
        } catch (const Sqrat::Exception& e) {
            EXPECT_EQ(e.Message(), c.refusal);
        }
        EXPECT_EQ(sq_gettop(v), 2);
        std::vector<std::string> dropped;
        ScriptJson::pushJsonToScript(v, value, dropped);
        EXPECT_EQ(dropped, c.leftOut);
        ASSERT_EQ(sq_gettop(v), 3);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        // The kind and size of what arrived; of an object cut short, whether its last kept member
        // and its first left out are there.
        ASSERT_TRUE(probe.eval(
            "var b = doc.big; if (doc.keep != 1) return \"lost\"; if (b == null) return \"null\";"
            "return typeof b + \" \" + b.len() + (\"fits\" in b ? \"\" : \" \" + (\"m1262143\" in b) +"
            "\" \" + (\"m1262144\" in b));"))
            << probe.lastError();
        const SQChar* arrived = nullptr;
        sq_getstring(v, -1, &arrived);
        EXPECT_STREQ(arrived, c.arrived);
    }
}

// Too deep for the engine: null in the value's place, one line naming where.
TEST(ScriptJsonTest, DeepJsonLeftOutGivesNullInItsPlace) {
    std::string text = R"({"keep":1,"deep":)";
    for (int k = 0; k < 300; ++k)
        text += "[";
    for (int k = 0; k < 300; ++k)
        text += "]";
    ScriptHostProbe probe;
    HSQUIRRELVM v = probe.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    std::vector<std::string> dropped;
    ScriptJson::pushJsonToScript(v, json::parse(text + "}"), dropped);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].rfind("deep[0][0]", 0), 0u) << dropped[0];
    EXPECT_NE(dropped[0].find("[0]: nested more than 256 deep, left out"), std::string::npos) << dropped[0];
    // The arrays down to the bound, then null.
    ASSERT_TRUE(probe.eval("var d = 0; var x = doc.deep; while (typeof x == \"array\") { x = x[0]; d++; } "
                           "return d + \" \" + x + \" \" + doc.keep;"))
        << probe.lastError();
    const SQChar* result = nullptr;
    sq_getstring(v, -1, &result);
    EXPECT_STREQ(result, "256 null 1");
}

TEST(ScriptJsonTest, ByteArraysRaiseTheJsonTypeError) {
    ScriptHostProbe probe;
    EXPECT_THROW(ScriptJson::pushJsonToScript(probe.vm(), json::binary({1, 2})), json::type_error);
    EXPECT_EQ(sq_gettop(probe.vm()), 0);
}

} // namespace
} // namespace script_json_test
} // namespace Toolkit::test
