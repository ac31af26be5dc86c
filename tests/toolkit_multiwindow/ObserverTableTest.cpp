// The observer table: registration, deferred changes, results, and the guarantee that an observer
// is never called once its removal has returned.

#include "toolkit_multiwindow/ObserverTable.h"

#include "RecordingObserver.h"
#include "support/PollUntil.h"

#include "platform/GuiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace observer_table_test {

namespace {

using halvo::test::pollUntil;
using halvo::test::RecordingObserver;
using Toolkit::ObserverTable;

class ObserverTableTest : public testing::Test {
  protected:
    void SetUp() override { Toolkit::setGuiThread(); }

    ObserverTable table;
    int index = 3;
};

TEST_F(ObserverTableTest, ResultTellsWhetherAnybodyRegisteredAndWhetherAllAgreed) {
    RecordingObserver yes, no;
    no.answer = false;
    EXPECT_FALSE(table.notify(7, nullptr)); // nobody ever registered for 7

    table.add(&yes, 7);
    table.add(&yes, 7); // once per code
    EXPECT_TRUE(table.notify(7, &index));
    EXPECT_EQ(yes.count(7), 1);

    table.add(&no, 7);
    EXPECT_FALSE(table.notify(7, &index));
    EXPECT_EQ(yes.count(7), 2); // everybody is called, also after a false

    // Removed with -1, the code keeps an empty list: true, nobody called.
    table.remove(&yes, -1);
    table.remove(&no, -1);
    EXPECT_TRUE(table.notify(7, &index));
    EXPECT_EQ(yes.count(7), 2);
    // Removed for its own code, the entry goes.
    table.add(&yes, 8);
    table.remove(&yes, 8);
    EXPECT_FALSE(table.notify(8, &index));
}

TEST_F(ObserverTableTest, ObserversAreCalledInRegistrationOrderWithTheData) {
    std::vector<int> order;
    RecordingObserver first, second;
    first.onNotify = [&](int, void* data) {
        order.push_back(1);
        return *static_cast<int*>(data) == 3;
    };
    second.onNotify = [&](int, void*) {
        order.push_back(2);
        return true;
    };
    table.add(&first, 2);
    table.add(&second, 2);
    EXPECT_TRUE(table.notify(2, &index));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ObserverTableTest, AnObserverThatThrowsAnswersFalseAndTheOthersAreStillCalled) {
    RecordingObserver thrower, after;
    thrower.onNotify = [](int, void*) -> bool { throw std::runtime_error("observer failure"); };
    table.add(&thrower, 1);
    table.add(&after, 1);
    EXPECT_FALSE(table.notify(1, &index));
    EXPECT_EQ(after.count(1), 1);
}

TEST_F(ObserverTableTest, RegistrationsFromInsideANotificationWaitForTheNextOneOnTheGuiThread) {
    RecordingObserver late, trigger;
    trigger.onNotify = [&](int, void*) {
        table.add(&late, 2);
        return true;
    };
    table.add(&trigger, 2);
    table.notify(2, &index);
    EXPECT_EQ(late.count(2), 0);
    EXPECT_TRUE(table.hasPendingChanges());

    trigger.onNotify = nullptr;
    table.notify(2, &index); // applies the addition first, then notifies
    EXPECT_EQ(late.count(2), 1);
    EXPECT_FALSE(table.hasPendingChanges());
}

TEST_F(ObserverTableTest, ARemovalFromInsideANotificationTakesEffectAtOnce) {
    RecordingObserver remover, victim;
    remover.onNotify = [&](int, void*) {
        table.remove(&victim, -1);
        return true;
    };
    table.add(&remover, 2);
    table.add(&victim, 2);
    table.notify(2, &index);
    EXPECT_EQ(victim.count(2), 0); // later in the same list, already dead

    // Also an observer removing itself is not called again, though the entry waits for the GUI
    // thread to erase it.
    RecordingObserver self;
    self.onNotify = [&](int, void*) {
        table.remove(&self, 2);
        return true;
    };
    table.add(&self, 5);
    table.add(&self, 2);
    table.notify(2, &index);
    table.notify(2, &index);
    EXPECT_EQ(self.count(2), 1);
    table.notify(5, &index);
    EXPECT_EQ(self.count(5), 1); // only code 2 was removed
}

TEST_F(ObserverTableTest, TheLastRequestForAnObserverAndCodeWins) {
    RecordingObserver flip, trigger;
    trigger.onNotify = [&](int, void*) {
        table.add(&flip, 2);
        table.remove(&flip, 2);
        table.add(&flip, 2);
        return true;
    };
    table.add(&trigger, 9);
    table.notify(9, &index);
    table.notify(2, &index); // applies the pending addition, then notifies flip
    EXPECT_EQ(flip.count(2), 1);

    // A removal for every code also cancels additions still pending for single codes.
    trigger.onNotify = [&](int, void*) {
        table.add(&flip, 4);
        table.remove(&flip, -1);
        return true;
    };
    table.notify(9, &index);
    table.notify(4, &index);
    table.notify(2, &index);
    EXPECT_EQ(flip.count(4), 0);
    EXPECT_EQ(flip.count(2), 1);
}

TEST_F(ObserverTableTest, NestedNotificationsDoNotBlock) {
    RecordingObserver outer, inner;
    int depth = 0;
    outer.onNotify = [&](int, void*) {
        if (++depth < 5)
            table.notify(2, &index);
        return table.notify(3, &index);
    };
    table.add(&outer, 2);
    table.add(&inner, 3);
    EXPECT_TRUE(table.notify(2, &index));
    EXPECT_EQ(outer.count(2), 5);
    EXPECT_EQ(inner.count(3), 5);
}

TEST_F(ObserverTableTest, ARemovalOnAnotherThreadWaitsForTheCallInFlight) {
    RecordingObserver slow;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> callFinished{false};
    slow.onNotify = [&](int, void*) {
        inside = true;
        while (!release)
            std::this_thread::yield();
        callFinished = true;
        return true;
    };
    table.add(&slow, 2);
    auto notifier = std::async(std::launch::async, [&] { table.notify(2, &index); });
    ASSERT_TRUE(pollUntil([&] { return inside.load(); }));

    std::atomic<bool> removed{false};
    auto remover = std::async(std::launch::async, [&] {
        table.remove(&slow, -1);
        removed = true;
        // The call had returned before the removal did.
        return callFinished.load();
    });
    // The removal is still waiting while the call runs.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(removed.load());
    release = true;
    EXPECT_TRUE(remover.get());
    notifier.get();

    // Never called again; the entry goes at the next notification on the GUI thread.
    table.notify(2, &index);
    EXPECT_EQ(slow.count(2), 1);
    EXPECT_FALSE(table.hasPendingChanges());
}

TEST_F(ObserverTableTest,
       ARemovalDeferredByANotificationOnAnotherThreadIsAppliedBeforeTheNextGuiNotification) {
    RecordingObserver blocker, removed;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    blocker.onNotify = [&](int, void*) {
        inside = true;
        while (!release)
            std::this_thread::yield();
        return true;
    };
    table.add(&blocker, 1);
    table.add(&removed, 2);
    auto notifier = std::async(std::launch::async, [&] { table.notify(1, &index); });
    ASSERT_TRUE(pollUntil([&] { return inside.load(); }));

    table.remove(&removed, -1); // the table is being read: deferred, the entry dead at once
    EXPECT_TRUE(table.hasPendingChanges());
    release = true;
    notifier.get();

    table.notify(2, &index);
    EXPECT_EQ(removed.count(2), 0);
    EXPECT_FALSE(table.hasPendingChanges());
}

TEST_F(ObserverTableTest, OnlyTheGuiThreadAppliesPendingChanges) {
    RecordingObserver trigger, late;
    trigger.onNotify = [&](int, void*) {
        table.add(&late, 2);
        return true;
    };
    table.add(&trigger, 2);
    table.notify(2, &index);
    trigger.onNotify = nullptr;

    std::async(std::launch::async, [&] { table.notify(2, &index); }).get();
    EXPECT_EQ(late.count(2), 0);
    EXPECT_TRUE(table.hasPendingChanges());
    table.notify(2, &index);
    EXPECT_EQ(late.count(2), 1);
}

TEST_F(ObserverTableTest, NullObserversAreIgnored) {
    table.add(nullptr, 2);
    table.remove(nullptr, 2);
    EXPECT_FALSE(table.notify(2, &index));
}

} // namespace

} // namespace observer_table_test
