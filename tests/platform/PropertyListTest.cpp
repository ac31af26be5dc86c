#include "platform/PropertyList.h"
#include "platform/FileData.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace property_list_test {

namespace {

using platform::PropertyList;

TEST(PropertyList, BinaryRoundTripKeepsTypesAndValues) {
    auto dict = PropertyList::dictionary();
    dict.setValueForKey("presetCreation", PropertyList::boolean(true));
    dict.setValueForKey("defaultPositionIndex", PropertyList::real(2.7));
    const auto bytes = dict.binaryData();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->data(), 8), "bplist00");

    const auto back = PropertyList::fromBytes(*bytes);
    ASSERT_TRUE(back.isDictionary());
    EXPECT_EQ(back.count(), 2u);
    EXPECT_EQ(back.valueForKey("presetCreation").boolValue(), true);
    EXPECT_EQ(back.valueForKey("defaultPositionIndex").doubleValue(), 2.7);
    EXPECT_FALSE(back.valueForKey("missing"));
}

TEST(PropertyList, AnyNumberReadsAsAnyNumberType) {
    struct Case {
        PropertyList value;
        bool asBool;
        int asInt;
        double asDouble;
    } cases[] = {
        {PropertyList::real(2.7), true, 2, 2.7},
        {PropertyList::real(-0.5), true, 0, -0.5},
        {PropertyList::real(-1.0), true, -1, -1.0},
        {PropertyList::real(0.0), false, 0, 0.0},
        {PropertyList::boolean(true), true, 1, 1.0},
        {PropertyList::integer(-3), true, -3, -3.0},
        {PropertyList::real(1e12), true, 2147483647, 1e12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.boolValue(), c.asBool);
        EXPECT_EQ(c.value.intValue(), c.asInt);
        EXPECT_EQ(c.value.doubleValue(), c.asDouble);
    }
    EXPECT_FALSE(PropertyList::dictionary().doubleValue());
}

TEST(PropertyList, GarbageIsNoPropertyList) {
    const std::string cases[] = {"\n", "bplist00garbage", "<plist><dict><key>a", ""};
    for (const auto& text : cases)
        EXPECT_FALSE(PropertyList::fromBytes(std::span<const char>(text.data(), text.size())).isDictionary());
}

TEST(FileData, AtomicWriteReplacesWholeFile) {
    halvo::test::TestFolder folder;
    const std::string name = folder.path() + "/f.plist";
    const std::wstring path(name.begin(), name.end());
    EXPECT_FALSE(platform::readFileData(path));

    const std::string first = "first content", second = "2nd";
    ASSERT_TRUE(platform::writeFileDataAtomically(path, std::span<const char>(first.data(), first.size())));
    ASSERT_TRUE(platform::writeFileDataAtomically(path, std::span<const char>(second.data(), second.size())));
    const auto read = platform::readFileData(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), second);

    EXPECT_FALSE(
        platform::writeFileDataAtomically(path + L"/missing/x", std::span<const char>(second.data(), 1)));
}

} // namespace

} // namespace property_list_test
