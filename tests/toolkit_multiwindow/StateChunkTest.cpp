// The state chunk of the framework: the exact text, the accept rules of the loader (deep nesting
// refused while parsing, before anything is applied), the parameters' load and save, and "meta".

#include "RecordingObserver.h"
#include "TestPlugin.h"
#include "support/NestedJson.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/StateChunkWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace state_chunk_test {

namespace {

using halvo::test::makeTestPlugin;
using halvo::test::RecordingObserver;
using halvo::test::TestPlugin;

// Copies the chunk out of the buffer getState hands back, then releases that buffer through
// freeState, so the caller gets an owned string and no buffer is left allocated.
std::string stateOf(halvo::test::FinalTestPlugin& plugin) {
    char* data = nullptr;
    const int size = plugin.getState(&data);
    std::string text(data, data + size);
    plugin.freeState(data);
    return text;
}

// Passes the bytes together with their length, so the text needs no terminator; the result is
// setState's accept or refuse.
bool load(halvo::test::FinalTestPlugin& plugin, const std::string& text) {
    return plugin.setState(text.data(), static_cast<int>(text.size()));
}

// SetUp marks the calling thread as the GUI thread before each test body; the plug-in member is
// made when the fixture is constructed, which in C++ comes before SetUp.
class StateChunkTest : public testing::Test {
  protected:
    void SetUp() override { Toolkit::setGuiThread(); }

    halvo::test::PluginPtr plugin = makeTestPlugin();
};

TEST_F(StateChunkTest, TheChunkTextIsTheGoldenTextByteForByte) {
    plugin->setParameterMappedValue(TestPlugin::kGain, 0.8f);
    plugin->setParameterMappedValue(TestPlugin::kMode, 2.0f);
    plugin->setMeta({{"gui",
                      {{"zoom", 1.5},
                       {"name", "Gr\xC3\xBC\xC3\x9F"
                                "e"}}}});
    EXPECT_EQ(stateOf(*plugin),
              "{\"data\":{\"custom\":{\"positionIndex\":0},"
              "\"meta\":{\"gui\":{\"name\":\"Gr\xC3\xBC\xC3\x9F"
              "e\",\"zoom\":1.5}},"
              "\"parameters\":{\"bypass\":0.0,\"gain\":0.800000011920929,\"label\":0.25,\"level\":1.0,"
              "\"mode\":2.0,\"time\":1.7999999523162842}},\"version\":0}");
}

// With no meta set, the key is absent rather than written as null, and gain shows its default of
// 0.5.
TEST_F(StateChunkTest, WithoutMetaTheMemberIsLeftOut) {
    EXPECT_EQ(stateOf(*plugin), "{\"data\":{\"custom\":{\"positionIndex\":0},\"parameters\":{\"bypass\":0.0,"
                                "\"gain\":0.5,\"label\":0.25,\"level\":1.0,\"mode\":0.0,"
                                "\"time\":1.7999999523162842}},\"version\":0}");
}

// A null pointer only measures the save, and it must report the same length as a real save;
// freeState is also called with null to show that it accepts one.
TEST_F(StateChunkTest, ANullPointerGivesTheLengthOnly) {
    char* data = nullptr;
    const int size = plugin->getState(&data);
    EXPECT_EQ(plugin->getState(nullptr), size);
    plugin->freeState(data);
    plugin->freeState(nullptr);
}

// A lone lead byte 0xC3 with nothing after it is not valid UTF-8. The save must still succeed,
// with that byte replaced by the three-byte sequence the find below looks for.
TEST_F(StateChunkTest, InvalidUtf8InMetaDoesNotMakeGetStateThrow) {
    plugin->setMeta({{"gui", std::string("bad\xC3")}});
    char* data = nullptr;
    int size = 0;
    EXPECT_NO_THROW(size = plugin->getState(&data));
    ASSERT_GT(size, 0);
    const std::string text(data, data + size);
    plugin->freeState(data);
    EXPECT_NE(text.find("\"meta\":{\"gui\":\"bad\xEF\xBF\xBD\"}"), std::string::npos);
    // The text reads back.
    EXPECT_TRUE(load(*plugin, text));
}

// The observer is given SaveGuiData with a pointer to the meta JSON, and what it writes there is
// what saveState puts under "meta". A later load with meta must send it GuiDataLoaded exactly
// once.
TEST_F(StateChunkTest, SaveAsksTheEditorForItsDataBeforeCopyingMeta) {
    RecordingObserver editor;
    editor.onNotify = [](int what, void* data) {
        if (what == Toolkit::SaveGuiData)
            (*static_cast<nlohmann::json*>(data))["gui"] = "fresh";
        return true;
    };
    plugin->addObserver(&editor, Toolkit::SaveGuiData);
    plugin->addObserver(&editor, Toolkit::GuiDataLoaded);
    EXPECT_EQ(plugin->saveState()["meta"], (nlohmann::json{{"gui", "fresh"}}));

    EXPECT_TRUE(load(*plugin, R"({"data":{"meta":{"gui":"loaded"}},"version":0})"));
    EXPECT_EQ(editor.count(Toolkit::GuiDataLoaded), 1);
    EXPECT_EQ(plugin->metaNode(), (nlohmann::json{{"gui", "loaded"}}));
    // The observer is a local, while the plug-in lives on in the fixture, so it is removed, with
    // -1 as the notification, before it goes out of scope.
    plugin->removeObserver(&editor, -1);
}

// A version literal to splice into a chunk that sets gain to 1.5, and whether that chunk must
// load.
struct VersionCase {
    const char* version;
    bool accepted;
};

class StateChunkVersionTest : public testing::TestWithParam<VersionCase> {};

// This parameterised suite has no fixture, so it sets the GUI thread itself before making a
// plug-in. A refused chunk leaves gain at its default of 0.5; an accepted one sets it to 1.5.
TEST_P(StateChunkVersionTest, VersionDecidesWhetherTheChunkIsRead) {
    Toolkit::setGuiThread();
    auto plugin = makeTestPlugin();
    const std::string text =
        std::string(R"({"data":{"parameters":{"gain":1.5}},"version":)") + GetParam().version + "}";
    EXPECT_EQ(load(*plugin, text), GetParam().accepted);
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), GetParam().accepted ? 1.5f : 0.5f);
}

// The cases agree with reading the version as readStateInt32 does and accepting only a result of 0
// or less. 0.9 and -0.5 truncate to 0, and false is 0; 1.0 and true are 1; strings, null, arrays
// and objects give no number. 4294967296 keeps low bits 0 and 4294967297 keeps 1;
// 18446744073709551615 keeps all ones, which is -1.
INSTANTIATE_TEST_SUITE_P(Versions, StateChunkVersionTest,
                         testing::Values(VersionCase{"0", true}, VersionCase{"-3", true},
                                         VersionCase{"0.9", true}, VersionCase{"false", true},
                                         VersionCase{"-0.5", true}, VersionCase{"1", false},
                                         VersionCase{"true", false}, VersionCase{"1.0", false},
                                         VersionCase{"\"0\"", false}, VersionCase{"null", false},
                                         VersionCase{"[0]", false}, VersionCase{"{}", false},
                                         // Beyond 32 bits: the low 32 bits, or the smallest int32.
                                         VersionCase{"4294967296", true}, VersionCase{"4294967297", false},
                                         VersionCase{"1e300", true}, VersionCase{"-1e300", true},
                                         VersionCase{"18446744073709551615", true}));

// Gain is first moved off its default, so any refused text that still applied something would show
// in the check after each attempt. The list covers empty input, non-JSON, valid JSON followed by
// extra text or a comment, an array root, a missing version or data, an unclosed object, and an
// invalid byte inside a string.
TEST_F(StateChunkTest, TextsThatAreNoChunkAreRefusedAndChangeNothing) {
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.25f);
    const char* refused[] = {
        "",
        "not json",
        R"({"data":{"parameters":{}},"version":0} trailing)",
        R"({"data":{"parameters":{}},"version":0} // comment)",
        R"([{"data":{},"version":0}])",
        R"({"data":{"parameters":{}}})",
        R"({"version":0})",
        R"({"data":{"parameters":{}},"version":0)",
        "{\"data\":{\"parameters\":{\"gain\":\"\xFF\"}},\"version\":0}",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(load(*plugin, text));
        EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 1.25f);
    }
    const std::string good = R"({"data":{},"version":0})";
    // A null buffer, and sizes of zero or below, are refused even though the bytes behind them
    // would form a good chunk.
    EXPECT_FALSE(plugin->setState(nullptr, 10));
    EXPECT_FALSE(plugin->setState(good.data(), 0));
    EXPECT_FALSE(plugin->setState(good.data(), -5));
    // The size is what counts, not a terminator: a cut text does not parse.
    EXPECT_FALSE(plugin->setState(good.data(), static_cast<int>(good.size()) - 1));
    // The same bytes at their full size do load, so the refusals above come from the pointer and
    // size alone.
    EXPECT_TRUE(plugin->setState(good.data(), static_cast<int>(good.size())));
}

TEST_F(StateChunkTest, ParametersTheChunkDoesNotNameReturnToTheirDefaults) {
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.25f);
    plugin->setParameterMappedValue(TestPlugin::kTime, 3.0f);

    // No "parameters": everything stays.
    EXPECT_TRUE(load(*plugin, R"({"data":{"custom":{}},"version":0})"));
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 1.25f);

    // Unknown ids name nothing; an empty object names no parameter: the others to their defaults.
    EXPECT_TRUE(load(*plugin, R"({"data":{"parameters":{"mode":1,"nothing":0.3}},"version":0})"));
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kMode), 1.0f);
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 0.5f);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(TestPlugin::kTime), 1.8f);
    plugin->setParameterMappedValue(TestPlugin::kMode, 2.0f);
    // An empty parameters object still counts as present, so mode goes back from 2.0 to its
    // default of 0.0.
    EXPECT_TRUE(load(*plugin, R"({"data":{"parameters":{}},"version":0})"));
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kMode), 0.0f);
}

// A value no load can use would leave its part at the defaults without a word: strings, booleans,
// null and numbers beyond a float as parameter values, and "data", "parameters" or "custom" of
// another type than an object (a plug-in without custom data writes null there). The chunk is
// refused and nothing changes.
TEST_F(StateChunkTest, MembersOfTheWrongTypeAreRefusedAndChangeNothing) {
    const char* refused[] = {
        R"({"parameters":{"gain":"1.0"}})", R"({"parameters":{"time":true}})",
        R"({"parameters":{"time":null}})",  R"({"parameters":{"level":1e300}})",
        R"({"parameters":{"level":-1e39}})", R"({"parameters":[1,2]})",
        R"({"parameters":0.5})",            R"({"parameters":null})",
        R"({"custom":5})",                  R"({"custom":"x"})",
        R"({"custom":[]})",                 R"({"custom":true})",
        "null",                             "5",
        R"("x")",                           "[]",
        "true",
    };
    // Mode and custom are set to non-default values on every pass, so each refusal is checked
    // against state that the load would have had to change.
    for (const char* data : refused) {
        SCOPED_TRACE(data);
        plugin->setParameterMappedValue(TestPlugin::kMode, 2.0f);
        plugin->custom = {{"positionIndex", 3}};
        // Each case is the whole "data" member, wrapped in a root object with version 0.
        EXPECT_FALSE(load(*plugin, std::string(R"({"data":)") + data + R"(,"version":0})"));
        EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kMode), 2.0f);
        EXPECT_EQ(plugin->custom, nlohmann::json({{"positionIndex", 3}}));
    }
    // A null custom is accepted, and 1e30 still fits a float, whose largest finite value is about
    // 3.4e38, while 1e300 and -1e39 above do not.
    EXPECT_TRUE(load(*plugin, R"({"data":{"custom":null,"parameters":{"level":1e30}},"version":0})"));
}

// Bypass goes through setParameterValue rather than the mapped setter, and custom is changed, so
// both paths and the custom member take part in the round trip.
TEST_F(StateChunkTest, SavingAndLoadingRestoresTheValues) {
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.75f);
    plugin->setParameterMappedValue(TestPlugin::kTime, 2.5f);
    plugin->setParameterValue(TestPlugin::kBypass, 1.0f);
    plugin->custom = {{"positionIndex", 3}};
    const std::string saved = stateOf(*plugin);

    auto other = makeTestPlugin();
    EXPECT_TRUE(load(*other, saved));
    for (int index = 0; index < other->getParameterCount(); ++index)
        EXPECT_EQ(other->getParameterMappedValue(index), plugin->getParameterMappedValue(index)) << index;
    EXPECT_EQ(other->custom, plugin->custom);
    // Saving the second plug-in must give the very same bytes, not just equal values.
    EXPECT_EQ(stateOf(*other), saved);
}

// Parameters are applied before the custom data is loaded. So when loadCustom returns false for a
// "fail" member, gain stays at 1.5, yet the load as a whole reports false.
TEST_F(StateChunkTest, ACustomLoadThatFailsEndsWithFalseAfterTheParameters) {
    EXPECT_FALSE(
        load(*plugin, R"({"data":{"parameters":{"gain":1.5},"custom":{"fail":1},"meta":1},"version":0})"));
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 1.5f);
    EXPECT_TRUE(plugin->metaNode().is_null()); // meta comes after custom

    // A failure thrown anywhere in the load is a false result, never an exception to the host.
    bool result = true;
    // The "throw" member makes loadCustom throw a runtime_error, which setState must catch and
    // turn into false.
    EXPECT_NO_THROW(result = load(*plugin, R"({"data":{"custom":{"throw":1}},"version":0})"));
    EXPECT_FALSE(result);
}

// Worked cases: an integer keeps its low 32 bits (0x1'0000'0005 gives 5), and a double truncates
// toward zero (2.9 gives 2, -2.9 gives -2). A double outside int32, or NaN, gives INT32_MIN;
// booleans give 1 and 0; strings, null and arrays give no value.
TEST(StateInt32, ReadsNumbersAndBooleansAsTheChunkDefines) {
    const struct {
        nlohmann::json value;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {7, 7},
        {-7, -7},
        {0x1'0000'0005LL, 5},
        {2.9, 2},
        {-2.9, -2},
        {3e10, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
        {true, 1},
        {false, 0},
        {"1", std::nullopt},
        {nullptr, std::nullopt},
        {nlohmann::json::array(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioPluginBase::readStateInt32(c.value), c.expected) << c.value.dump();
}

// ---- nesting ----

// A chunk whose "meta" is `levels` arrays inside each other; the whole chunk is nested
// levels + 2 deep (the root object and "data").
std::string chunkWithNestedMeta(int levels) {
    return R"({"data":{"parameters":{"gain":1.5},"meta":)" + halvo::test::nestedJsonArrays(levels) +
           R"(},"version":0})";
}

struct NestingCase {
    const char* name;
    int metaLevels;
    bool accepted;
};

// Each nesting case makes its plug-in in the test body, after SetUp has set the GUI thread.
class StateChunkNestingTest : public testing::TestWithParam<NestingCase> {
  protected:
    void SetUp() override { Toolkit::setGuiThread(); }
};

TEST_P(StateChunkNestingTest, TooDeepAChunkIsRefusedAndTheStateKept) {
    const NestingCase& nesting = GetParam();
    auto plugin = makeTestPlugin();
    plugin->setParameterMappedValue(TestPlugin::kGain, 0.75f);
    plugin->setMeta({{"gui", "before"}});
    // The state before the load is kept as text, so a refused load can be checked byte for byte
    // against it, meta included.
    const std::string before = stateOf(*plugin);
    ASSERT_FALSE(before.empty());

    EXPECT_EQ(load(*plugin, chunkWithNestedMeta(nesting.metaLevels)), nesting.accepted);

    const std::string after = stateOf(*plugin);
    if (nesting.accepted) {
        EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 1.5f);
        // The accepted chunk saves and loads again.
        ASSERT_FALSE(after.empty());
        // A chunk at the limit must also save without reaching the writer's own limit, and that
        // save must load and save again to the same text.
        EXPECT_TRUE(load(*plugin, after));
        EXPECT_EQ(stateOf(*plugin), after);
    } else {
        EXPECT_EQ(after, before);
        EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kGain), 0.75f);
    }
}

// AtTheLimit uses kMaxNesting - 2 meta levels; with the root object and "data" that is exactly
// kMaxNesting. OneBeyond reaches kMaxNesting + 1 and must be refused, as must the far deeper
// cases.
INSTANTIATE_TEST_SUITE_P(
    Depths, StateChunkNestingTest,
    testing::Values(NestingCase{"AtTheLimit", Toolkit::StateChunkWriter::kMaxNesting - 2, true},
                    NestingCase{"OneBeyond", Toolkit::StateChunkWriter::kMaxNesting - 1, false},
                    // The depth that used to overflow the next save.
                    NestingCase{"ThirtyThousand", 30000, false},
                    // The depth that used to overflow the load itself.
                    NestingCase{"HundredThousand", 100000, false}),
    [](const testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

// Meta set by other means than a load (the editor) cannot make a save overflow either: the
// writer refuses, and the save ends in an empty result as any failed save does.
TEST(StateChunkNesting, AMetaTooDeepToWriteGivesAnEmptySave) {
    Toolkit::setGuiThread();
    auto plugin = makeTestPlugin();
    // Inside the root object and "data", this is as deep as meta may go.
    nlohmann::json deepest = nlohmann::json::array();
    // deepest starts as one array, and the loop wraps it kMaxNesting - 3 more times, so it is
    // kMaxNesting - 2 deep, and kMaxNesting with the root and "data".
    for (int level = 1; level < Toolkit::StateChunkWriter::kMaxNesting - 2; ++level)
        deepest = nlohmann::json::array({std::move(deepest)});
    plugin->setMeta(deepest);
    // getState(nullptr) runs the save just to measure it, so a length above zero shows the writer
    // takes this depth.
    EXPECT_GT(plugin->getState(nullptr), 0);

    // One more array puts the chunk one level past the limit. The failed save returns 0 and leaves
    // the pointer null, so there is nothing to free.
    plugin->setMeta(nlohmann::json::array({deepest}));
    char* data = nullptr;
    EXPECT_EQ(plugin->getState(&data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST(StateChunkNesting, TheWriterWritesUpToTheLimitAndRefusesBeyond) {
    // The innermost object is level one and the loop adds kMaxNesting - 1 arrays, so value is
    // exactly kMaxNesting deep.
    nlohmann::json value = nlohmann::json::object();
    for (int level = 1; level < Toolkit::StateChunkWriter::kMaxNesting; ++level)
        value = nlohmann::json::array({std::move(value)});
    const std::string text = Toolkit::StateChunkWriter::write(value);
    // Each level writes one opening and one closing character, so the text is 2 * kMaxNesting
    // bytes; for example, "[{}]" is 4 bytes at depth 2.
    EXPECT_EQ(text.size(), 2u * Toolkit::StateChunkWriter::kMaxNesting);
    // One level more is refused by throwing std::length_error instead of writing anything.
    EXPECT_THROW(Toolkit::StateChunkWriter::write(nlohmann::json::array({value})), std::length_error);
}

} // namespace

} // namespace state_chunk_test
