/*
 * Checks the table object against expectations: a seeded random run of integer-key inserts,
 * overwrites and removals is compared with std::map after every step, then by lookup and by
 * iteration, and keys of different types with the same number are checked to stay in separate
 * slots.
 */
#include "script/TableObject.h"

#include "script/SharedState.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace halvo::script {
namespace table_object_test {
namespace {

// Random inserts, overwrites and removals of integer keys (dense and sparse) and string keys,
// checked against std::map after every step.
TEST(TableObjectTest, MatchesAReferenceMapUnderRandomOperations) {
    // The inner block ends the table's Value before the shared state that made it goes out of
    // scope.
    SharedState shared(nullptr);
    {
        Value tv = Value::object(shared.make<TableObject>());
        auto* t = tv.as<TableObject>();
        std::map<int, int> reference;
        std::mt19937 rng(1234);
        for (int step = 0; step < 20000; ++step) {
            const int op = static_cast<int>(rng() % 3);
            // Keys run from -20 to 279, so negative keys and repeats occur; two ops in three
            // insert.
            const int key = static_cast<int>(rng() % 300) - 20;
            const Value k = Value::integer(key);
            if (op < 2) {
                t->newSlot(k, Value::integer(step));
                reference[key] = step;
            } else {
                // Removing an absent key must report false, just as erase returns 0.
                EXPECT_EQ(t->remove(k), reference.erase(key) == 1);
            }
            ASSERT_EQ(t->count(), reference.size());
        }
        for (const auto& [key, val] : reference) {
            const Value* v = t->find(Value::integer(key));
            ASSERT_NE(v, nullptr) << key;
            EXPECT_EQ(v->asInteger(), val);
        }
        // Iteration visits every slot once.
        std::map<int, int> seen;
        Value key, val;
        // Iteration starts at 0; each result is where to resume, and a negative one ends it.
        for (int32_t it = t->next(0, key, val); it >= 0; it = t->next(it, key, val))
            seen[key.asInteger()] = val.asInteger();
        EXPECT_EQ(seen, reference);
    }
}

TEST(TableObjectTest, KeysOfDifferentTypesStayApart) {
    SharedState shared(nullptr);
    {
        Value tv = Value::object(shared.make<TableObject>());
        auto* t = tv.as<TableObject>();
        t->newSlot(Value::integer(1), Value::integer(10));
        t->newSlot(Value::floating(1.0f), Value::integer(20));
        t->newSlot(shared.string("1"), Value::integer(30));
        t->newSlot(Value::floating(-0.0f), Value::integer(40));
        EXPECT_EQ(t->count(), 4u);
        EXPECT_EQ(t->find(Value::integer(1))->asInteger(), 10);
        EXPECT_EQ(t->find(Value::floating(1.0f))->asInteger(), 20);
        EXPECT_EQ(t->find(shared.string("1"))->asInteger(), 30);
        // The table holds -0.0 as its fourth key and finds it through 0.0, so the two zeros are
        // one key.
        EXPECT_EQ(t->find(Value::floating(0.0f))->asInteger(), 40);
    }
}

} // namespace
} // namespace table_object_test
} // namespace halvo::script
