// Releasing the process-wide dispatcher at module exit: with no instance alive, queued jobs are
// discarded, the record and the main queue are freed, and the next getInstance works from scratch;
// an instance still alive keeps its jobs.

#include "common/utils/DispatchMain.h"

#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"
#include "platform/ModuleLifetime.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace dispatch_main_release_test {

namespace {

using halvo::utils::DispatchMain;

// Counts its own destruction, so a test sees a discarded job's captures go.
struct DestructionMark {
    explicit DestructionMark(int* counter) : counter(counter) {}
    DestructionMark(DestructionMark&& other) noexcept : counter(other.counter) { other.counter = nullptr; }
    DestructionMark(const DestructionMark&) = delete;
    DestructionMark& operator=(const DestructionMark&) = delete;
    DestructionMark& operator=(DestructionMark&&) = delete;
    ~DestructionMark() {
        if (counter != nullptr)
            ++*counter;
    }
    int* counter;
};

class DispatchMainReleaseTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(halvo::utils::isMainThread());
        platform::drainMainQueue();
    }
    // Leaves a released state behind whatever the test did.
    void TearDown() override { DispatchMain::releaseInstance(); }
};

TEST_F(DispatchMainReleaseTest, WithoutHoldersEverythingGoesAndANewDispatcherWorks) {
    std::weak_ptr<DispatchMain> first = DispatchMain::getInstance();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(DispatchMain::releaseInstance());
    EXPECT_TRUE(DispatchMain::releaseInstance()); // nothing left: still true

    auto dispatcher = DispatchMain::getInstance();
    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; }, true);
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 1u);
    EXPECT_EQ(platform::drainMainQueue(), 1u);
    EXPECT_TRUE(ran);
}

TEST_F(DispatchMainReleaseTest, AJobHoldingTheLastReferenceIsDiscardedAndTheDispatcherEnds) {
    auto dispatcher = DispatchMain::getInstance();
    std::weak_ptr<DispatchMain> watch = dispatcher;
    int ran = 0;
    int destroyed = 0;
    // The job keeps the dispatcher alive through its own ring, as a job holding an effect that
    // holds the dispatcher does.
    dispatcher->dispatchOnMain([keep = dispatcher, mark = DestructionMark(&destroyed), &ran] { ++ran; },
                               true);
    dispatcher.reset();
    ASSERT_FALSE(watch.expired());

    EXPECT_TRUE(DispatchMain::releaseInstance());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ran, 0);
    // The queue went with its blocks: a fresh one is empty.
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 0u);
    EXPECT_EQ(platform::drainMainQueue(), 0u);
    EXPECT_EQ(ran, 0);
}

TEST_F(DispatchMainReleaseTest, AHolderThatStaysKeepsAWorkingDispatcher) {
    auto dispatcher = DispatchMain::getInstance();
    int ran = 0;
    int destroyed = 0;
    dispatcher->dispatchOnMain([mark = DestructionMark(&destroyed), &ran] { ++ran; }, true);

    EXPECT_FALSE(DispatchMain::releaseInstance());
    EXPECT_EQ(destroyed, 1); // no instance alive: what was queued goes all the same
    EXPECT_EQ(DispatchMain::getInstance(), dispatcher);

    platform::drainMainQueue(); // the discarded job's block finds nothing to run
    EXPECT_EQ(ran, 0);
    dispatcher->dispatchOnMain([&ran] { ++ran; }, true);
    platform::drainMainQueue();
    EXPECT_EQ(ran, 1);
}

// An instance alive at the last exit (one the host still holds, or one a queued job keeps) keeps
// what it queued: the jobs run on the main thread afterwards, and the next exit frees the rest.
TEST_F(DispatchMainReleaseTest, AnInstanceStillAliveKeepsItsQueuedJobs) {
    std::optional<platform::ModuleLifetime::Instance> instance(std::in_place);
    auto dispatcher = DispatchMain::getInstance();
    int ran = 0;
    int destroyed = 0;
    dispatcher->dispatchOnMain([mark = DestructionMark(&destroyed), &ran] { ++ran; }, true);

    EXPECT_FALSE(DispatchMain::releaseInstance());
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(DispatchMain::getInstance(), dispatcher);
    EXPECT_EQ(platform::drainMainQueue(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(destroyed, 1);

    std::weak_ptr<DispatchMain> watch = dispatcher;
    dispatcher.reset();
    instance.reset();
    EXPECT_TRUE(DispatchMain::releaseInstance());
    EXPECT_TRUE(watch.expired());
}

TEST_F(DispatchMainReleaseTest, BlocksLeftInTheQueueAreDroppedWithoutRunning) {
    int ran = 0;
    dispatch_async(dispatch_get_main_queue(), [&ran] { ++ran; });
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 1u);
    EXPECT_TRUE(DispatchMain::releaseInstance());
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 0u);
    EXPECT_EQ(ran, 0);
}

} // namespace

} // namespace dispatch_main_release_test
