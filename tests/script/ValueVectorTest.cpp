#include "script/ValueVector.h"
#include "script/SharedState.h"
#include "script/TableObject.h"

#include <gtest/gtest.h>

namespace halvo::script::test {
namespace value_vector_test {
namespace {

class ValueVectorTest : public testing::Test {
  protected:
    ValueVectorTest() : shared(nullptr), table(Value::object(shared.make<TableObject>())) {}
    uint32_t tableRefs() const { return table.gc()->refCount(); }

    SharedState shared;
    Value table;
};

// Appending a cell of the store itself while the block must grow: the value is copied before the
// block moves (ASan reports the read of the old block otherwise).
TEST_F(ValueVectorTest, AppendingItsOwnCellAcrossGrowthKeepsTheValue) {
    ValueVector items(shared);
    items.push_back(table);
    for (int i = 0; i < 100; ++i)
        items.push_back(items[0]);
    ASSERT_EQ(items.size(), 101u);
    for (const Value& v : items)
        EXPECT_TRUE(v.identical(table));
    EXPECT_EQ(tableRefs(), 102u);
    items.clear();
    EXPECT_EQ(tableRefs(), 1u);
}

// Inserting a range of the store into itself (an array extended by itself) at growth.
TEST_F(ValueVectorTest, InsertingItsOwnRangeCopiesItFirst) {
    ValueVector items(shared);
    items.push_back(Value::integer(1));
    items.push_back(table);
    items.push_back(Value::integer(3));
    items.insert(items.begin() + 1, items.begin(), items.end());
    ASSERT_EQ(items.size(), 6u);
    const int expected[] = {1, 1, -1, 3, -1, 3};
    for (size_t i = 0; i < items.size(); ++i) {
        if (expected[i] < 0)
            EXPECT_TRUE(items[i].identical(table)) << i;
        else
            EXPECT_EQ(items[i].asInteger(), expected[i]) << i;
    }
    EXPECT_EQ(tableRefs(), 3u);
}

// Every way cells leave or are copied keeps the counts exact, and the engine's heap figure returns
// to where it stood once the store is gone.
TEST_F(ValueVectorTest, CountsAndHeapFigureStayExact) {
    const size_t before = shared.liveBytes();
    {
        ValueVector items(shared, 3);
        EXPECT_TRUE(items[2].isNull());
        items.assign(1000, table);
        EXPECT_EQ(tableRefs(), 1001u);
        items.resize(10);
        EXPECT_EQ(tableRefs(), 11u);
        items.resize(20, Value::integer(7));
        EXPECT_EQ(items[19].asInteger(), 7);
        ValueVector copy(items);
        EXPECT_EQ(tableRefs(), 21u);
        copy.erase(copy.begin());
        copy.pop_back();
        EXPECT_EQ(copy.size(), 18u);
        EXPECT_EQ(tableRefs(), 20u);
        items = copy;
        EXPECT_EQ(tableRefs(), 19u);
        items.assign(copy.begin() + 5, copy.end());
        EXPECT_EQ(tableRefs(), 14u);
        for (int i = 0; i < 100000; ++i)
            items.push_back(Value::integer(i));
        EXPECT_EQ(items.back().asInteger(), 99999);
        EXPECT_GE(items.capacity(), items.size());
    }
    EXPECT_EQ(tableRefs(), 1u);
    shared.releaseCachedBlocks();
    EXPECT_EQ(shared.liveBytes(), before);
}

} // namespace
} // namespace value_vector_test
} // namespace halvo::script::test
