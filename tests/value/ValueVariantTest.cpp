/*
 * Tests halvo::ValueVariant, which is read with std::get and has six alternatives in a fixed index
 * order: empty, bool, 32-bit int, double, string and Array. The cases check which alternative each
 * constructor picks and that reading the wrong alternative throws std::bad_variant_access. They
 * also check how equality treats different alternatives, NaN, signed zero, embedded NUL bytes and
 * nested arrays. Finally, they check that a copy or an assignment failing at any allocation leaves
 * the source, and an assigned target, exactly as they were.
 */
#include "value/ValueVariant.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <variant>

namespace value_variant_test {

namespace {

using halvo::ValueVariant;
using Array = ValueVariant::Array;

TEST(ValueVariant, AlternativesKeepTheirStoredIndexOrder) {
    EXPECT_EQ(ValueVariant().index(), 0u);
    EXPECT_EQ(ValueVariant(true).index(), 1u);
    EXPECT_EQ(ValueVariant(std::int32_t{7}).index(), 2u);
    // A plain int literal lands on the int32 alternative, not on double.
    EXPECT_EQ(ValueVariant(7).index(), 2u);
    EXPECT_EQ(ValueVariant(1.5).index(), 3u);
    EXPECT_EQ(ValueVariant(std::string("text")).index(), 4u);
    EXPECT_EQ(ValueVariant("text").index(), 4u) << "a literal must not turn into a bool";
    EXPECT_EQ(ValueVariant(Array{1, 2.0}).index(), 5u);
}

TEST(ValueVariant, ReadingAnotherAlternativeIsTheWrongKindFailure) {
    const ValueVariant number(1.0);
    EXPECT_THROW((void)std::get<std::int32_t>(number), std::bad_variant_access);
    EXPECT_THROW((void)std::get<std::string>(ValueVariant()), std::bad_variant_access);
    EXPECT_EQ(std::get<double>(number), 1.0);
}

TEST(ValueVariant, EqualityFollowsAlternativeAndContents) {
    // NaN compares unequal even to itself, as plain doubles do, and this holds inside nested
    // arrays too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Case {
        const char* what;
        ValueVariant a;
        ValueVariant b;
        bool equal;
    } cases[] = {
        {"two empties", {}, {}, true},
        {"equal numbers", 1.0, 1.0, true},
        {"NaN equals nothing, not even itself", nan, nan, false},
        {"0.0 equals -0.0", 0.0, -0.0, true},
        {"int 1 is not number 1.0", 1, 1.0, false},
        {"bool true is not int 1", true, 1, false},
        {"empty is not false", {}, false, false},
        {"equal texts", "ab", "ab", true},
        {"text prefix", "ab", "abc", false},
        {"texts differ after a NUL byte", std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"equal arrays", Array{1, 2.0, "x"}, Array{1, 2.0, "x"}, true},
        {"array lengths differ", Array{1}, Array{1, 1}, false},
        {"element alternatives differ", Array{1}, Array{1.0}, false},
        {"nested NaN", Array{Array{nan}}, Array{Array{nan}}, false},
        {"nested equal", Array{Array{2, "y"}, {}}, Array{Array{2, "y"}, {}}, true},
        {"empty array is not empty value", Array{}, {}, false},
    };
    // Each case is checked both ways round, so equality must be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what << " (swapped)";
    }
}

// Every allocation of a copy in turn fails: the copy throws std::bad_alloc and nothing is left half
// made (the library's own variant copy ran the destructor of a string it never made), an assigned
// value keeps what it held, and the source is untouched.
TEST(ValueVariant, ACopyThatRunsOutOfMemoryLeavesBothSidesWhole) {
    using halvo::test::AllocationCounter;
    // Without the counting allocator no failure can be injected, so the test is skipped.
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "this tree keeps its own allocator";
    const std::string text(64, 'x'); // beyond the short-string buffer
    // Ints, a double, several long strings and a nested array make a copy perform several
    // allocations, and the loop fails each of them in turn.
    const ValueVariant source(Array{1, text, Array{text, 2.0}, text});
    const ValueVariant sourceBefore(source);
    const ValueVariant held(Array{text, 3});
    // Each arms the failure of its n-th allocation once its own set-up is made.
    const struct Operation {
        const char* what;
        std::function<ValueVariant(std::size_t)> run;
    } operations[] = {
        {"copy",
         [&](std::size_t n) {
             AllocationCounter::failOperatorNew(n);
             return ValueVariant(source);
         }},
        {"assignment",
         [&](std::size_t n) {
             ValueVariant target(held);
             AllocationCounter::failOperatorNew(n);
             try {
                 target = source;
             } catch (const std::bad_alloc&) {
                 EXPECT_EQ(target, held) << "a failed assignment changed its target";
                 throw;
             }
             return target;
         }},
    };
    for (const Operation& operation : operations) {
        bool completed = false;
        // n counts up from 1, and each run fails the n-th allocation; once n passes the last
        // allocation the copy completes, and 100 bounds the search.
        for (std::size_t n = 1; n < 100 && !completed; ++n) {
            try {
                const ValueVariant copy = operation.run(n);
                // A copy that completed must not have met the armed failure, or that failure would
                // have been swallowed.
                EXPECT_FALSE(AllocationCounter::operatorNewFailed()) << operation.what << " " << n;
                EXPECT_EQ(copy, source) << operation.what;
                completed = true;
            } catch (const std::bad_alloc&) {
                EXPECT_TRUE(AllocationCounter::operatorNewFailed()) << operation.what << " " << n;
            }
            // Disarms the failure before the check, so nothing later in the loop is made to fail.
            AllocationCounter::failOperatorNew(0);
            EXPECT_EQ(source, sourceBefore) << operation.what << " " << n;
        }
        EXPECT_TRUE(completed) << operation.what;
    }
}

} // namespace

} // namespace value_variant_test
