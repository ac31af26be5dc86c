// Strong and weak references of the toolkit's shared objects: counts, copies that start fresh,
// weak locks before and after death, one cell per object that outlives whichever goes last.

#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/drawing/WeakPtr.h"

#include <gtest/gtest.h>

#include <utility>

namespace shared_ptr_test {

using Toolkit::SharedPtr;
using Toolkit::WeakPtr;

int liveObjects = 0;

class Counted : public Toolkit::Shared {
  public:
    explicit Counted(int v = 0) : value(v) { ++liveObjects; }
    Counted(const Counted& other) : Toolkit::Shared(other), value(other.value) { ++liveObjects; }
    Counted& operator=(const Counted&) = default;
    ~Counted() override { --liveObjects; }
    int value;
};

class SharedPtrTest : public ::testing::Test {
  protected:
    void SetUp() override { liveObjects = 0; }
    void TearDown() override { EXPECT_EQ(liveObjects, 0); }
};

TEST_F(SharedPtrTest, CountsReferencesAndDeletesWithTheLast) {
    auto* raw = new Counted(7);
    EXPECT_EQ(raw->referenceCount(), 0u);
    SharedPtr<Counted> a(raw);
    EXPECT_EQ(raw->referenceCount(), 1u);
    {
        SharedPtr<Counted> b = a;
        SharedPtr<Counted> c;
        c = b;
        EXPECT_EQ(raw->referenceCount(), 3u);
        SharedPtr<Counted> d = std::move(c);
        EXPECT_FALSE(c);
        EXPECT_EQ(raw->referenceCount(), 3u);
    }
    EXPECT_EQ(raw->referenceCount(), 1u);
    EXPECT_EQ(liveObjects, 1);
    a.reset();
    EXPECT_EQ(liveObjects, 0);
}

TEST_F(SharedPtrTest, OverwritingReleasesTheOldObject) {
    SharedPtr<Counted> a(new Counted(1));
    a = SharedPtr<Counted>(new Counted(2));
    EXPECT_EQ(liveObjects, 1);
    EXPECT_EQ(a->value, 2);
    a = a; // self-assignment keeps the object
    EXPECT_EQ(a->referenceCount(), 1u);
    SharedPtr<Toolkit::Shared> base = a;
    EXPECT_EQ(a->referenceCount(), 2u);
}

TEST_F(SharedPtrTest, CopiesAndAssignmentsNeverCarrySharedStateOver) {
    SharedPtr<Counted> a(new Counted(3));
    WeakPtr<Counted> weak(a);
    Counted copy(*a);
    EXPECT_EQ(copy.referenceCount(), 0u);
    EXPECT_EQ(copy.weakCellForTesting(), nullptr);
    EXPECT_EQ(copy.value, 3);

    SharedPtr<Counted> other(new Counted(4));
    const auto* cellBefore = other->weakCellForTesting();
    *other = *a;
    EXPECT_EQ(other->value, 3);
    EXPECT_EQ(other->referenceCount(), 1u);
    EXPECT_EQ(other->weakCellForTesting(), cellBefore);
}

TEST_F(SharedPtrTest, WeakLockFollowsTheObjectsLife) {
    SharedPtr<Counted> strong(new Counted(5));
    WeakPtr<Counted> weak(strong);
    {
        SharedPtr<Counted> locked = weak.lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->value, 5);
        EXPECT_EQ(strong->referenceCount(), 2u);
    }
    strong.reset();
    EXPECT_EQ(liveObjects, 0);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    // The cell lives on with its last weak holder.
    ASSERT_NE(weak.weakCell(), nullptr);
    EXPECT_EQ(weak.weakCell()->holderCount(), 1u);
}

TEST_F(SharedPtrTest, TwoWeakReferencesShareOneCell) {
    SharedPtr<Counted> strong(new Counted);
    WeakPtr<Counted> first(strong);
    WeakPtr<Counted> second(strong.get());
    EXPECT_EQ(first.weakCell(), second.weakCell());
    EXPECT_EQ(strong->weakCellForTesting(), first.weakCell());
    // Two weak holders plus the object's own.
    EXPECT_EQ(first.weakCell()->holderCount(), 3u);
    WeakPtr<Counted> third = second;
    EXPECT_EQ(first.weakCell()->holderCount(), 4u);
}

TEST_F(SharedPtrTest, DroppingEveryWeakReferenceKeepsTheObjectUsable) {
    SharedPtr<Counted> strong(new Counted(9));
    {
        WeakPtr<Counted> weak(strong);
        weak.drop();
        EXPECT_FALSE(weak.lock());
    }
    // The cell stays with the living object; a later weak reference finds it again.
    const auto* cell = strong->weakCellForTesting();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->holderCount(), 1u);
    WeakPtr<Counted> again(strong);
    EXPECT_EQ(again.weakCell(), cell);
    EXPECT_EQ(again.lock()->value, 9);
}

TEST_F(SharedPtrTest, LockNeverRevivesAnObjectWithoutStrongReferences) {
    // An object owned outside SharedPtr (as a script owns its bitmap) has a count of 0: a weak
    // lock must not make a reference whose release would delete it.
    Counted owned(11);
    WeakPtr<Counted> weak(&owned);
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(owned.referenceCount(), 0u);
}

TEST_F(SharedPtrTest, WeakReferenceOutlivesADirectlyDeletedObject) {
    WeakPtr<Counted> weak;
    {
        Counted owned(12);
        weak = WeakPtr<Counted>(&owned);
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
}

TEST_F(SharedPtrTest, EmptyPointersAreHarmless) {
    SharedPtr<Counted> empty(nullptr);
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty == nullptr);
    WeakPtr<Counted> weak(empty);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    weak.drop();
    auto made = Toolkit::makeShared<Counted>(3);
    EXPECT_EQ(made->referenceCount(), 1u);
}

} // namespace shared_ptr_test
