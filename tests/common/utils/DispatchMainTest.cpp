#include "common/utils/DispatchMain.h"

#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dispatch_main_test {

namespace {

using halvo::utils::DispatchMain;

class DispatchMainTest : public testing::Test {
  protected:
    // Blocks left over from earlier tests must not be counted here.
    void SetUp() override {
        ASSERT_TRUE(halvo::utils::isMainThread());
        platform::drainMainQueue();
    }

    std::shared_ptr<DispatchMain> dispatcher = std::make_shared<DispatchMain>();
};

TEST_F(DispatchMainTest, OnTheMainThreadTheJobHasRunWhenTheCallReturns) {
    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 0u);
}

TEST_F(DispatchMainTest, ForceDeferredRunsOnlyWhenTheMainQueueIsDrained) {
    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; }, true);
    EXPECT_FALSE(ran);
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 1u);
    EXPECT_EQ(platform::drainMainQueue(), 1u);
    EXPECT_TRUE(ran);
}

TEST_F(DispatchMainTest, AJobDeferredByARunningJobWaitsForTheNextTurnOfTheRunLoop) {
    int turn = 0;
    int ranInTurn = 0;
    dispatcher->dispatchOnMain([&] { dispatcher->dispatchOnMain([&] { ranInTurn = turn; }, true); }, true);
    turn = 1;
    platform::drainMainQueue();
    EXPECT_EQ(ranInTurn, 0);
    turn = 2;
    platform::drainMainQueue();
    EXPECT_EQ(ranInTurn, 2);
}

TEST_F(DispatchMainTest, JobsFromAnotherThreadRunOnTheMainThreadInOrder) {
    struct Run {
        int index;
        bool onMain;
    };
    std::vector<Run> runs;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            dispatcher->dispatchOnMain([&runs, i] { runs.push_back({i, halvo::utils::isMainThread()}); });
    }).join();
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(platform::drainMainQueue(), 3u);
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].index, i);
        EXPECT_TRUE(runs[i].onMain);
    }
}

TEST_F(DispatchMainTest, AFullRingDropsTheJobAndEveryOtherRunsOnce) {
    const std::size_t total = DispatchMain::kRingCapacity + 1;
    std::vector<int> runs(total, 0);
    for (std::size_t i = 0; i + 1 < total; ++i)
        dispatcher->dispatchOnMain([&runs, i] { ++runs[i]; }, true);

    // The dropped job's captures are destroyed at once.
    auto token = std::make_shared<int>(0);
    dispatcher->dispatchOnMain([&runs, token, i = total - 1] { ++runs[i]; }, true);
    EXPECT_EQ(token.use_count(), 1);

    // One block per call, the dropped one included.
    EXPECT_EQ(platform::drainMainQueue(), total);
    for (std::size_t i = 0; i + 1 < total; ++i)
        ASSERT_EQ(runs[i], 1) << "job " << i;
    EXPECT_EQ(runs[total - 1], 0);

    // The ring is usable again once drained.
    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; }, true);
    platform::drainMainQueue();
    EXPECT_TRUE(ran);
}

TEST_F(DispatchMainTest, TheReportingFormSaysWhetherTheJobWasTaken) {
    int runs = 0;
    EXPECT_TRUE(dispatcher->tryDispatchOnMain([&runs] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dispatcher->tryDispatchOnMain([&runs] { ++runs; }, true));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(platform::drainMainQueue(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST_F(DispatchMainTest, AFullRingRefusesTheReportedJobAndTheCallerKeepsItsOwn) {
    std::size_t filled = 0;
    while (dispatcher->tryDispatchOnMain([] {}, true))
        ++filled;
    EXPECT_EQ(filled, DispatchMain::kRingCapacity);
    // A refused job posts no block.
    EXPECT_EQ(platform::pendingMainQueueBlocks(), filled);

    // Offered as an lvalue: the ring's copy is destroyed, the caller's stays.
    auto token = std::make_shared<int>(0);
    int runs = 0;
    const auto job = [&runs, token] { ++runs; };
    EXPECT_FALSE(dispatcher->tryDispatchOnMain(job, true));
    EXPECT_EQ(token.use_count(), 2);

    EXPECT_EQ(platform::drainMainQueue(), filled);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(dispatcher->tryDispatchOnMain(job, true));
    EXPECT_EQ(platform::drainMainQueue(), 1u);
    EXPECT_EQ(runs, 1);
}

TEST_F(DispatchMainTest, TheReportingFormHonoursItsGuard) {
    auto object = std::make_shared<int>(0);
    bool ran = false;
    EXPECT_TRUE(dispatcher->tryDispatchOnMain([&ran] { ran = true; }, true, std::weak_ptr<void>(object)));
    object.reset();
    platform::drainMainQueue();
    EXPECT_FALSE(ran);
}

TEST_F(DispatchMainTest, ReportedJobsFromOtherThreadsRunInOrder) {
    std::vector<int> runs;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(dispatcher->tryDispatchOnMain([&runs, i] { runs.push_back(i); }));
    }).join();
    EXPECT_EQ(platform::drainMainQueue(), 3u);
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
}

struct GuardCase {
    const char* name;
    bool forceDeferred;
    bool engaged;
    bool objectAlive;
    bool runs;
};

class DispatchMainGuard : public DispatchMainTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(DispatchMainGuard, ADeferredJobRunsOnlyWhileItsGuardedObjectLives) {
    const auto& c = GetParam();
    auto object = std::make_shared<int>(0);
    std::optional<std::weak_ptr<void>> guard;
    if (c.engaged)
        guard = std::weak_ptr<void>(object);

    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; }, c.forceDeferred, guard);
    if (!c.objectAlive)
        object.reset();
    platform::drainMainQueue();
    EXPECT_EQ(ran, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatchMainGuard,
                         testing::Values(GuardCase{"DeferredWithoutGuard", true, false, false, true},
                                         GuardCase{"DeferredLiveGuard", true, true, true, true},
                                         GuardCase{"DeferredExpiredGuard", true, true, false, false},
                                         // On the main thread the job runs before its guard could expire.
                                         GuardCase{"ImmediateIgnoresGuard", false, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchMainTest, AnEngagedGuardWithoutObjectSkipsTheJob) {
    bool ran = false;
    dispatcher->dispatchOnMain([&ran] { ran = true; }, true, std::weak_ptr<void>());
    platform::drainMainQueue();
    EXPECT_FALSE(ran);
}

TEST_F(DispatchMainTest, ADestroyedDispatcherNeverRunsItsPendingJobs) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    for (int i = 0; i < 3; ++i)
        dispatcher->dispatchOnMain([&ran, token] { ran = true; }, true);
    EXPECT_EQ(token.use_count(), 4);

    dispatcher.reset();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 3u);
    EXPECT_EQ(platform::drainMainQueue(), 3u);
    EXPECT_FALSE(ran);
}

TEST_F(DispatchMainTest, AJobMayReleaseTheLastReferenceToItsDispatcher) {
    const std::weak_ptr<DispatchMain> watch = dispatcher;
    DispatchMain& raw = *dispatcher;
    raw.dispatchOnMain([held = std::move(dispatcher)]() mutable { held.reset(); }, true);
    EXPECT_FALSE(watch.expired());
    platform::drainMainQueue();
    EXPECT_TRUE(watch.expired());
}

TEST_F(DispatchMainTest, TheProcessWideInstanceLivesWhileHeldAndIsReplacedAfterwards) {
    auto first = DispatchMain::getInstance();
    auto second = DispatchMain::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    const std::weak_ptr<DispatchMain> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());

    auto next = DispatchMain::getInstance();
    ASSERT_NE(next, nullptr);
    bool ran = false;
    next->dispatchOnMain([&ran] { ran = true; }, true);
    platform::drainMainQueue();
    EXPECT_TRUE(ran);
}

} // namespace

} // namespace dispatch_main_test
