#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/ConstTable.h"
#include "script/sqrat/DerivedClass.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/Var.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Sqrat::test::prop_test {
namespace {

// A 64-bit mask, carried in scripts as [high 32 bits, low 32 bits].
struct Mask64 {
    int64_t bits = 0;
};

} // namespace
} // namespace Sqrat::test::prop_test

namespace Sqrat {

template <> struct Var<test::prop_test::Mask64> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        if (sq_gettype(v, idx) != OT_ARRAY || sq_getsize(v, idx) != 2)
            throw Exception("int64_t can only be created from a Squirrel array of exactly 2 integers!");
        const SQInteger array = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
        uint64_t halves[2] = {0, 0};
        for (SQInteger i = 0; i < 2; ++i) {
            sq_pushinteger(v, i);
            sq_rawget(v, array);
            halves[i] = static_cast<uint32_t>(Var<int>(v, -1).get());
            sq_poptop(v);
        }
        value.bits = static_cast<int64_t>((halves[0] << 32) | halves[1]);
    }
    test::prop_test::Mask64& get() noexcept { return value; }
    static void push(HSQUIRRELVM v, const test::prop_test::Mask64& mask) {
        sq_newarray(v, 0);
        sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint64_t>(mask.bits) >> 32));
        sq_arrayappend(v, -2);
        sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(mask.bits)));
        sq_arrayappend(v, -2);
    }

    test::prop_test::Mask64 value;
};

} // namespace Sqrat

namespace Sqrat::test::prop_test {
namespace {

struct Channel {
    int gain = 3;
    const int id = 9;
    Mask64 speaker;
    float level = 0.5f;

    float getLevel() const { return level; }
    void setLevel(float l) { level = l; }
};

struct Meter : Channel {
    int peak = 100;
};

void bindChannel(HSQUIRRELVM v) {
    Class<Channel> channel(v, "Channel");
    channel.Var("gain", &Channel::gain)
        .Var("id", &Channel::id)
        .Var("speaker", &Channel::speaker)
        .Prop("level", &Channel::getLevel, &Channel::setLevel)
        .Prop("double", [](const Channel& c) { return c.gain * 2; })
        .SetStaticValue("kMaximum", 12)
        .SetStaticValue("kName", "channel")
        .SetValue("note", "fresh");
    RootTable(v).Bind("Channel", channel);
}

TEST(PropTest, FieldsAndAccessorPairsReadAndWrite) {
    struct Case {
        const char* script; // a statement list ending in "::result := ..."
        const char* result; // the result's text, or the script error
    };
    const Case cases[] = {
        {"var c = Channel(); ::result := c.gain;", "3"},
        {"var c = Channel(); c.gain = 7.8; ::result := c.gain;", "7"},
        {"var c = Channel(); c.gain = \"x\"; ::result := 0;",
         "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'"},
        {"var c = Channel(); ::result := c.id;", "9"},
        {"var c = Channel(); c.id = 1; ::result := 0;", "the index 'id' does not exist"},
        {"var c = Channel(); c.level = 2; ::result := c.level;", "2"},
        {"var c = Channel(); c.level = 0.25; ::result := c.level;", "0.25"},
        {"var c = Channel(); ::result := c.double;", "6"},
        {"var c = Channel(); c.double = 1; ::result := 0;", "the index 'double' does not exist"},
        {"::result := Channel.kMaximum;", "12"},
        {"::result := Channel().kMaximum;", "12"},
        {"::result := Channel.kName;", "channel"},
        {"var c = Channel(); ::result := c.note; c.note = \"used\";", "fresh"},
        {"var a = Channel(); a.note = \"used\"; ::result := Channel().note;", "fresh"},
        // Derived classes see their base's properties.
        {"var m = Meter(); m.gain = 4; ::result := m.gain + m.peak;", "104"},
        {"::result := Channel.gain;", "the index 'gain' does not exist"},
    };
    for (const Case& c : cases) {
        SqratHarness h;
        bindChannel(h.vm());
        DerivedClass<Meter, Channel> meter(h.vm(), "Meter");
        meter.Var("peak", &Meter::peak);
        RootTable(h.vm()).Bind("Meter", meter);
        const std::string error = h.errorOf(c.script);
        const std::string got = error.empty() ? h.eval<std::string>("::result") : error;
        EXPECT_EQ(got, c.result) << c.script;
    }
}

TEST(PropTest, ACustomConversionCarriesA64BitFieldAsTwoIntegers) {
    SqratHarness h;
    bindChannel(h.vm());
    Channel host;
    host.speaker.bits = (int64_t(1) << 32) | 0x80000000u;
    RootTable(h.vm()).SetInstance("host", &host);
    EXPECT_EQ(h.eval<std::string>("host.speaker[0] + \",\" + host.speaker[1]"), "1,-2147483648");
    EXPECT_EQ(h.errorOf("host.speaker = [2, 5];"), "");
    EXPECT_EQ(host.speaker.bits, (int64_t(2) << 32) | 5);
    EXPECT_EQ(h.errorOf("host.speaker = [1];"),
              "int64_t can only be created from a Squirrel array of exactly 2 integers!");
    EXPECT_EQ(h.errorOf("host.speaker = 5;"),
              "int64_t can only be created from a Squirrel array of exactly 2 integers!");
    EXPECT_EQ(host.speaker.bits, (int64_t(2) << 32) | 5);
}

struct SpeakerNames {};

TEST(PropTest, AClassOfStaticMembersServesAsAConstantTable) {
    SqratHarness h;
    Class<SpeakerNames, NoConstructor<SpeakerNames>> speaker(h.vm(), "Speaker");
    speaker.SetStaticValue("L", Mask64{1})
        .SetStaticValue("PR", Mask64{int64_t(1) << 32})
        .SetStaticValue("count", 51);
    RootTable(h.vm()).Bind("Speaker", speaker);
    EXPECT_EQ(h.eval<std::string>("Speaker.L[0] + \",\" + Speaker.L[1]"), "0,1");
    EXPECT_EQ(h.eval<std::string>("Speaker.PR[0] + \",\" + Speaker.PR[1]"), "1,0");
    EXPECT_EQ(h.eval<int>("Speaker.count"), 51);
    EXPECT_EQ(h.errorOf("Speaker();"), "This class has no script constructor");
}

TEST(PropTest, ConstantsOfTheConstTableReachScriptsCompiledLater) {
    SqratHarness h;
    ConstTable(h.vm()).Const("kAnswer", 42).Const("kHalf", 0.5f).Const("kWord", "word");
    EXPECT_EQ(h.eval<int>("kAnswer"), 42);
    EXPECT_EQ(h.eval<float>("kHalf"), 0.5f);
    EXPECT_EQ(h.eval<std::string>("kWord"), "word");
}

} // namespace
} // namespace Sqrat::test::prop_test
