#include "value/ValueTreeSerialisation.h"
#include "value/ValueTree.h"

#include "support/NestedJson.h"

#include <cereal/archives/binary.hpp>
#include <cereal/archives/json.hpp>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace value_tree_serialisation_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using Array = ValueVariant::Array;

// Bytes from text such as "01 00 61".
std::string hex(const std::string& text) {
    std::string bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

// Builds archive bytes by hand, little-endian.
struct Bytes {
    std::string data;
    Bytes& u8(std::uint8_t v) {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(std::int32_t v) {
        const auto bits = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            u8(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    Bytes& text(const std::string& s) {
        u64(s.size());
        data += s;
        return *this;
    }
    Bytes& node(const std::string& type) { return u8(1).text(type); }
};

std::string save(const ValueTree& tree) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        halvo::saveValueTree(tree, archive);
    }
    return out.str();
}

void loadInto(ValueTree& tree, const std::string& bytes) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    halvo::loadValueTree(tree, archive);
}

ValueTree load(const std::string& bytes) {
    ValueTree tree;
    loadInto(tree, bytes);
    return tree;
}

// As the state chunk hands it over: the root node object is the first member of the top-level
// object, whatever its name.
void loadJsonInto(ValueTree& tree, const std::string& text) {
    std::istringstream in(text);
    cereal::JSONInputArchive archive(in);
    archive.startNode();
    halvo::loadValueTreeJson(tree, archive);
    archive.finishNode();
}

ValueTree loadJson(const std::string& text) {
    ValueTree tree;
    loadJsonInto(tree, text);
    return tree;
}

struct Counter : ValueTree::Listener {
    int calls = 0;
    void valueTreePropertyChanged(ValueTree&, const std::string&) override { ++calls; }
    void valueTreeChildAdded(ValueTree&, ValueTree&) override { ++calls; }
    void valueTreeChildRemoved(ValueTree&, ValueTree&, std::int32_t) override { ++calls; }
    void valueTreeRedirected(ValueTree&) override { ++calls; }
};

// A tree with every alternative, nested arrays, awkward texts and three levels of nodes.
ValueTree everyAlternative() {
    ValueTree root("dataModel");
    root.setProperty("empty", ValueVariant());
    root.setProperty("yes", true);
    root.setProperty("no", false);
    root.setProperty("int", std::int32_t{-5});
    root.setProperty("intMin", std::numeric_limits<std::int32_t>::min());
    root.setProperty("number", 2.5);
    root.setProperty("negativeZero", -0.0);
    root.setProperty("infinity", std::numeric_limits<double>::infinity());
    root.setProperty("nan", std::numeric_limits<double>::quiet_NaN());
    root.setProperty("text", std::string("Hall \xC3\xA9\0end", 10));
    root.setProperty("emptyText", "");
    root.setProperty("emptyArray", Array{});
    root.setProperty("nested", Array{1, Array{true, "x", Array{}}, 3.5, ValueVariant()});
    ValueTree list("tarrow");
    list.setProperty("currentPositionIndex", 0);
    ValueTree entry("inputConfigImpulse");
    ValueTree position("position");
    position.setProperty("wetGainMatrix", Array{Array{0.0, 1.0}, Array{0.5, 0.25}});
    entry.addChild(position, -1);
    entry.addChild(ValueTree("position"), -1);
    list.addChild(entry, -1);
    root.addChild(list, -1);
    root.addChild(ValueTree("meta"), -1);
    return root;
}

// ---- the binary archive, byte for byte ----

TEST(ValueTreeArchive, AnInvalidTreeIsOneZeroByte) {
    EXPECT_EQ(save(ValueTree()), hex("00"));
}

TEST(ValueTreeArchive, ABareNodeIsValidTypeAndTwoZeroCounts) {
    const auto bytes = save(ValueTree("a"));
    EXPECT_EQ(bytes,
              hex("01  01 00 00 00 00 00 00 00  61  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"));
    EXPECT_EQ(bytes.size(), 26u);
}

TEST(ValueTreeArchive, AnIntegerPropertyEntry) {
    ValueTree tree("a");
    tree.setProperty("x", 7);
    // clang-format off
    EXPECT_EQ(save(tree), hex("01  01 00 00 00 00 00 00 00  61"
                              "   01 00 00 00 00 00 00 00"                                // one property
                              "   01 00 00 00 00 00 00 00  78  02 00 00 00  07 00 00 00" // "x" = int 7
                              "   00 00 00 00 00 00 00 00"));                             // no children
    // clang-format on
}

TEST(ValueTreeArchive, EveryPayloadHasItsLayout) {
    ValueTree tree("n");
    tree.setProperty("a", ValueVariant());
    tree.setProperty("b", true);
    tree.setProperty("c", -2);
    tree.setProperty("d", 0.5);
    tree.setProperty("e", "hi");
    tree.setProperty("f", Array{1.5, -1.0});
    // clang-format off
    const auto expected = Bytes()
                              .node("n")
                              .u64(6)
                              .text("a").i32(0)
                              .text("b").i32(1).u8(1)
                              .text("c").i32(2).i32(-2)
                              .text("d").i32(3).f64(0.5)
                              .text("e").i32(4).text("hi")
                              .text("f").i32(5).u64(2).i32(3).f64(1.5).i32(3).f64(-1.0)
                              .u64(0)
                              .data;
    // clang-format on
    EXPECT_EQ(save(tree), expected);
}

TEST(ValueTreeArchive, PropertiesAreWrittenInByteOrderOfTheirNames) {
    ValueTree tree("n");
    for (const char* name : {"b", "ab", "a", "B", "_"})
        tree.setProperty(name, 0);
    auto expected = Bytes().node("n").u64(5);
    for (const char* name : {"B", "_", "a", "ab", "b"})
        expected.text(name).i32(2).i32(0);
    EXPECT_EQ(save(tree), expected.u64(0).data);
}

TEST(ValueTreeArchive, ChildrenKeepTheirOrderAndNest) {
    ValueTree root("r");
    ValueTree second("second");
    second.addChild(ValueTree("inner"), -1);
    root.addChild(ValueTree("first"), -1);
    root.addChild(second, -1);
    // clang-format off
    const auto expected = Bytes()
                              .node("r").u64(0).u64(2)
                              .node("first").u64(0).u64(0)
                              .node("second").u64(0).u64(1)
                              .node("inner").u64(0).u64(0)
                              .data;
    // clang-format on
    EXPECT_EQ(save(root), expected);
}

// ---- loading ----

TEST(ValueTreeArchive, EveryAlternativeSurvivesARoundTrip) {
    const auto original = everyAlternative();
    const auto bytes = save(original);
    const auto loaded = load(bytes);
    EXPECT_EQ(save(loaded), bytes);

    EXPECT_EQ(loaded.getType(), "dataModel");
    EXPECT_EQ(loaded.getProperty("text"), original.getProperty("text"));
    EXPECT_EQ(loaded.getProperty("nested"), original.getProperty("nested"));
    EXPECT_EQ(loaded.getProperty("intMin"), original.getProperty("intMin"));
    EXPECT_TRUE(std::signbit(std::get<double>(loaded.getProperty("negativeZero"))));
    EXPECT_TRUE(std::isnan(std::get<double>(loaded.getProperty("nan"))));
    const auto position = loaded.getChild(0).getChild(0).getChild(0);
    EXPECT_EQ(position.getType(), "position");
    EXPECT_EQ(position.getProperty("wetGainMatrix"),
              (ValueVariant(Array{Array{0.0, 1.0}, Array{0.5, 0.25}})));
    EXPECT_EQ(loaded.getChild(1).getType(), "meta");
}

TEST(ValueTreeArchive, AnEmptyPropertyLoadsBackAsAnExistingProperty) {
    ValueTree tree("n");
    tree.setProperty("e", ValueVariant());
    const auto bytes = save(tree);
    EXPECT_EQ(bytes, Bytes().node("n").u64(1).text("e").i32(0).u64(0).data);
    EXPECT_EQ(save(load(bytes)), bytes);
}

TEST(ValueTreeArchive, LoadingAcceptsWhatTheProgramWouldNotWrite) {
    // An empty type, a repeated name (the first value stays), a bool byte other than 0 or 1 and
    // children stored as invalid, which are dropped.
    // clang-format off
    const auto bytes = Bytes()
                           .node("").u64(3)
                           .text("x").i32(2).i32(1)
                           .text("x").i32(2).i32(2)
                           .text("flag").i32(1).u8(7)
                           .u64(4)
                           .node("a").u64(0).u64(0)
                           .u8(0)
                           .u8(0)
                           .node("c").u64(0).u64(0)
                           .data;
    // clang-format on
    const auto tree = load(bytes);
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getType(), "");
    EXPECT_EQ(tree.getProperty("x"), ValueVariant(1));
    EXPECT_EQ(tree.getProperty("flag"), ValueVariant(true));
    ASSERT_EQ(tree.getNumChildren(), 2);
    EXPECT_EQ(tree.getChild(0).getType(), "a");
    EXPECT_EQ(tree.getChild(1).getType(), "c");
}

TEST(ValueTreeArchive, LoadingRepointsTheHandleWithoutTellingItsListeners) {
    ValueTree handle("old");
    ValueTree oldNode(handle);
    Counter counter;
    handle.addListener(&counter);

    loadInto(handle, save(ValueTree("loaded")));
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(handle.getType(), "loaded");
    oldNode.setProperty("x", 1);
    EXPECT_EQ(counter.calls, 0) << "the old node no longer calls the handle";
    handle.setProperty("x", 1);
    EXPECT_EQ(counter.calls, 1) << "the listeners follow the handle to the loaded node";

    loadInto(handle, hex("00"));
    EXPECT_FALSE(handle.isValid());
    EXPECT_EQ(counter.calls, 1);
}

// ---- corrupt and hostile archives ----

TEST(ValueTreeArchive, EveryTruncationFailsCleanlyAndLeavesTheHandleAlone) {
    const auto bytes = save(everyAlternative());
    ValueTree handle("before");
    const ValueTree before(handle);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(loadInto(handle, bytes.substr(0, length)), cereal::Exception) << "length " << length;
        ASSERT_TRUE(handle == before) << "length " << length;
    }
}

TEST(ValueTreeArchive, FlippedBytesLoadOrFailWithAnArchiveError) {
    const auto bytes = save(everyAlternative());
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        for (const unsigned mask : {0x01u, 0x80u, 0xFFu}) {
            auto damaged = bytes;
            damaged[offset] = static_cast<char>(static_cast<unsigned char>(damaged[offset]) ^ mask);
            try {
                load(damaged);
            } catch (const cereal::Exception&) {
            }
        }
    }
}

TEST(ValueTreeArchive, HugeCountsRunOutOfDataNotOfMemory) {
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"type length", Bytes().u8(1).u64(kHuge).text("abc").data},
        {"property count", Bytes().node("n").u64(kHuge).text("x").i32(0).data},
        {"property name length", Bytes().node("n").u64(1).u64(kHuge).data + "name"},
        {"text payload length", Bytes().node("n").u64(1).text("x").i32(4).u64(kHuge).data + "abc"},
        {"array element count", Bytes().node("n").u64(1).text("x").i32(5).u64(kHuge).i32(0).i32(0).data},
        {"child count", Bytes().node("n").u64(0).u64(kHuge).u8(0).u8(0).u8(0).data},
        {"child count, half range", Bytes().node("n").u64(0).u64(kHuge / 2).data},
    };
    for (const auto& c : cases)
        EXPECT_THROW(load(c.bytes), cereal::Exception) << c.what;
}

TEST(ValueTreeArchive, AnUnknownAlternativeIndexFails) {
    for (const std::int32_t index : {6, -1, 0x7FFFFFFF})
        EXPECT_THROW(load(Bytes().node("n").u64(1).text("x").i32(index).u64(0).data), cereal::Exception)
            << index;
}

std::string nestedNodes(int levels) {
    Bytes bytes;
    for (int i = 1; i < levels; ++i)
        bytes.node("n").u64(0).u64(1);
    return bytes.node("leaf").u64(0).u64(0).data;
}

std::string nestedArrays(int levels) {
    Bytes bytes;
    bytes.node("n").u64(1).text("x");
    for (int i = 1; i < levels; ++i)
        bytes.i32(5).u64(1);
    return bytes.i32(5).u64(0).u64(0).data;
}

TEST(ValueTreeArchive, NestingIsCapped) {
    const auto deepest = load(nestedNodes(halvo::kMaxValueTreeNesting));
    auto walk = deepest;
    int levels = 1;
    while (walk.getNumChildren() > 0) {
        walk = walk.getChild(0);
        ++levels;
    }
    EXPECT_EQ(levels, halvo::kMaxValueTreeNesting);
    EXPECT_EQ(walk.getType(), "leaf");
    EXPECT_THROW(load(nestedNodes(halvo::kMaxValueTreeNesting + 1)), cereal::Exception);

    EXPECT_NO_THROW(load(nestedArrays(halvo::kMaxValueTreeNesting)));
    EXPECT_THROW(load(nestedArrays(halvo::kMaxValueTreeNesting + 1)), cereal::Exception);
}

TEST(ValueTreeArchive, HostileNestingFailsWithoutExhaustingTheStack) {
    EXPECT_THROW(load(nestedNodes(200000)), cereal::Exception);
    EXPECT_THROW(load(nestedArrays(200000)), cereal::Exception);
}

// ---- the JSON form ----

constexpr const char* kJsonTree = R"({"dataModel": {"valid": true, "type": "dataModel",
  "properties": [
    {"key": "version", "value": {"index": 2, "data": 1}},
    {"key": "empty", "value": {"index": 0, "data": {}}},
    {"key": "flag", "value": {"data": true, "index": 1}},
    {"key": "gain", "value": {"index": 3, "data": -1.5}},
    {"key": "whole", "value": {"index": 3, "data": 2}},
    {"key": "title", "value": {"index": 4, "data": "Hall \u00e9"}},
    {"key": "version", "value": {"index": 2, "data": 99}},
    {"key": "matrix", "value": {"index": 5, "data": [
        {"vectorType": {"index": 3, "data": 0.25}},
        {"vectorType": {"index": 5, "data": [{"vectorType": {"index": 2, "data": -7}}]}}]}}
  ],
  "children": [
    {"children": [], "properties": [], "type": "tarrow", "valid": true},
    {"valid": false, "type": 12},
    {"valid": true, "type": "inputConfigImpulse", "properties": [],
     "children": [{"valid": true, "type": "position", "properties": [], "children": []}]}
  ]}})";

TEST(ValueTreeJson, ReadsTheSameTreeAsTheProgramWouldBuild) {
    ValueTree expected("dataModel");
    expected.setProperty("version", 1);
    expected.setProperty("empty", ValueVariant());
    expected.setProperty("flag", true);
    expected.setProperty("gain", -1.5);
    expected.setProperty("whole", 2.0);
    expected.setProperty("title", "Hall \xC3\xA9");
    expected.setProperty("matrix", Array{0.25, Array{-7}});
    expected.addChild(ValueTree("tarrow"), -1);
    ValueTree entry("inputConfigImpulse");
    entry.addChild(ValueTree("position"), -1);
    expected.addChild(entry, -1);

    EXPECT_EQ(save(loadJson(kJsonTree)), save(expected));
}

TEST(ValueTreeJson, AnInvalidNodeReadsNothingElse) {
    const auto tree = loadJson(R"({"x": {"valid": false, "type": [], "children": 3}})");
    EXPECT_FALSE(tree.isValid());
}

// A node holding the one property "x" with the given value object.
std::string nodeWithValue(const std::string& value) {
    return R"({"valid": true, "type": "a", "children": [], "properties": [{"key": "x", "value": )" + value +
           "}]}";
}

TEST(ValueTreeJson, BadMembersFailWithAnArchiveErrorAndLeaveTheHandleAlone) {
    const std::string cases[] = {
        R"({"type": "a", "properties": [], "children": []})",
        R"({"valid": "yes"})",
        R"({"valid": true, "properties": [], "children": []})",
        R"({"valid": true, "type": "a", "children": []})",
        R"({"valid": true, "type": "a", "properties": [], "children": {}})",
        R"({"valid": true, "type": "a", "properties": {}, "children": []})",
        R"({"valid": true, "type": "a", "properties": [{"key": "x"}], "children": []})",
        R"({"valid": true, "type": "a", "properties": [7], "children": []})",
        R"({"valid": true, "type": "a", "properties": [], "children": [5]})",
        R"({"valid": true, "type": "a", "properties": [], "children": [{}]})",
        nodeWithValue(R"({"index": 6, "data": 1})"),
        nodeWithValue(R"({"index": 2.0, "data": 1})"),
        nodeWithValue(R"({"index": 2, "data": 3000000000})"),
        nodeWithValue(R"({"index": 2, "data": 1.5})"),
        nodeWithValue(R"({"index": 3, "data": "1"})"),
        nodeWithValue(R"({"index": 4})"),
        nodeWithValue(R"({"index": 5, "data": [1]})"),
        nodeWithValue(R"({"index": 5, "data": {}})"),
    };
    EXPECT_EQ(save(loadJson(R"({"root": )" + nodeWithValue(R"({"index": 2, "data": -1})") + "}")),
              save(loadJson(R"({"root": )" + nodeWithValue(R"({"data": -1, "index": 2})") + "}")));
    for (const auto& node : cases) {
        ValueTree handle("before");
        const ValueTree before(handle);
        EXPECT_THROW(loadJsonInto(handle, R"({"root": )" + node + "}"), cereal::Exception) << node;
        EXPECT_TRUE(handle == before) << node;
    }
}

std::string jsonNestedNodes(int levels) {
    std::string text = R"({"root": )";
    for (int i = 1; i < levels; ++i)
        text += R"({"valid": true, "type": "n", "properties": [], "children": [)";
    text += R"({"valid": true, "type": "leaf", "properties": [], "children": []})";
    for (int i = 1; i < levels; ++i)
        text += "]}";
    return text + "}";
}

std::string jsonNestedArrays(int levels) {
    std::string text =
        R"({"root": {"valid": true, "type": "n", "children": [], "properties": [{"key": "x", "value": )";
    for (int i = 1; i < levels; ++i)
        text += R"({"index": 5, "data": [{"vectorType": )";
    text += R"({"index": 5, "data": []})";
    for (int i = 1; i < levels; ++i)
        text += "}]}";
    return text + "}]}}";
}

TEST(ValueTreeJson, NestingIsCapped) {
    EXPECT_EQ(loadJson(jsonNestedNodes(halvo::kMaxValueTreeNesting)).getChild(0).getType(), "n");
    EXPECT_THROW(loadJson(jsonNestedNodes(halvo::kMaxValueTreeNesting + 1)), cereal::Exception);
    EXPECT_NO_THROW(loadJson(jsonNestedArrays(halvo::kMaxValueTreeNesting)));
    EXPECT_THROW(loadJson(jsonNestedArrays(halvo::kMaxValueTreeNesting + 1)), cereal::Exception);
}

// ---- the JSON form from its whole text: checked before the archive's parser sees it ----

TEST(ValueTreeJsonText, ReadsTheRootFromTheFirstMemberWhateverItsName) {
    ValueTree tree;
    halvo::loadValueTreeJson(tree, R"({"zz": )" + nodeWithValue(R"({"index": 3, "data": -1.5})") +
                                       R"(, "aa": {"valid": true, "type": "other"}})");
    ValueTree expected("a");
    expected.setProperty("x", -1.5);
    EXPECT_EQ(save(tree), save(expected));
}

TEST(ValueTreeJsonText, ANumberTheArchiveWouldMisreadArrivesAsItsValue) {
    // A zero with a large exponent sends the archive's own number parser into undefined behaviour.
    for (const char* number : {"0e40", "0e040", "-0.0e400", "0E+99"}) {
        SCOPED_TRACE(number);
        ValueTree tree;
        halvo::loadValueTreeJson(
            tree,
            R"({"root": )" + nodeWithValue(std::string(R"({"index": 3, "data": )") + number + "}") + "}");
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(std::get<double>(tree.getProperty("x")), 0.0);
    }
}

// A node whose value is `levels` JSON arrays inside each other.
std::string nodeWithNestedArrays(int levels) {
    return R"({"root": )" + nodeWithValue(halvo::test::nestedJsonArrays(levels)) + "}";
}

TEST(ValueTreeJsonText, RefusedTextsFailAsTheLoaderDoesAndLeaveTheHandleAlone) {
    const std::string cases[] = {
        // The number case as found: a zero with a large exponent, then bytes that are no JSON.
        std::string(R"({"": 0e040)") + std::string(8, '\xFF'),
        // Deep enough to overflow a recursive parser's stack.
        nodeWithNestedArrays(100000),
        nodeWithNestedArrays(halvo::kMaxValueTreeJsonNesting),
        "",
        "not json",
        R"({"root": {"valid": false}} trailing)",
        R"([{"valid": false}])",
        "{}",
        "7",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ValueTree handle("before");
        const ValueTree before(handle);
        EXPECT_THROW(halvo::loadValueTreeJson(handle, text), cereal::Exception);
        EXPECT_TRUE(handle == before);
        EXPECT_EQ(handle.getType(), "before");
    }
}

TEST(ValueTreeJsonText, TheDeepestTreeTheCapsAdmitPassesTheCheck) {
    // Nodes at the node cap, each with a value array nested to the value cap: the deepest text the
    // loader itself accepts stays within the check's nesting limit.
    std::string value = R"({"index": 5, "data": []})";
    for (int level = 1; level < halvo::kMaxValueTreeNesting; ++level)
        value = R"({"index": 5, "data": [{"vectorType": )" + value + "}]}";
    const std::string leaf =
        R"({"valid": true, "type": "leaf", "children": [], "properties": [{"key": "x", "value": )" + value +
        "}]}";
    std::string node = leaf;
    for (int level = 1; level < halvo::kMaxValueTreeNesting; ++level)
        node = R"({"valid": true, "type": "n", "properties": [], "children": [)" + node + "]}";
    ValueTree tree;
    EXPECT_NO_THROW(halvo::loadValueTreeJson(tree, R"({"root": )" + node + "}"));
    EXPECT_EQ(tree.getType(), "n");
}

} // namespace

} // namespace value_tree_serialisation_test
