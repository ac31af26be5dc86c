#include "common/utils/MainJob.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>

namespace main_job_test {

namespace {

using halvo::utils::MainJob;

TEST(MainJob, AnEmptyJobDoesNothing) {
    MainJob job;
    EXPECT_TRUE(job.empty());
    EXPECT_TRUE(job.runUnlessExpired());
    MainJob moved(std::move(job));
    EXPECT_TRUE(moved.empty());
}

TEST(MainJob, CarriesThirtyTwoBytesOfCapturesInPlace) {
    std::uint64_t sum = 0;
    const std::array<std::uint32_t, 6> values{1, 2, 3, 4, 5, 6};
    auto job = [&sum, values] { sum = std::accumulate(values.begin(), values.end(), std::uint64_t{0}); };
    static_assert(sizeof(job) == MainJob::kCapacity);
    MainJob stored(std::move(job));
    EXPECT_FALSE(stored.empty());
    EXPECT_TRUE(stored.runUnlessExpired());
    EXPECT_EQ(sum, 21u);
}

TEST(MainJob, MovingHandsTheCapturesOnAndDestroysThemOnce) {
    auto token = std::make_shared<int>(0);
    {
        MainJob first([token] { ++*token; });
        EXPECT_EQ(token.use_count(), 2);
        MainJob second(std::move(first));
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(token.use_count(), 2);

        MainJob third([token] { *token += 100; });
        EXPECT_EQ(token.use_count(), 3);
        // Assigning over a job destroys the job that was there.
        third = std::move(second);
        EXPECT_EQ(token.use_count(), 2);
        EXPECT_TRUE(second.empty());
        third.runUnlessExpired();
        first.runUnlessExpired();
        second.runUnlessExpired();
    }
    EXPECT_EQ(*token, 1);
    EXPECT_EQ(token.use_count(), 1);
}

struct GuardCase {
    const char* name;
    bool engaged;
    bool refersToObject;
    bool objectAlive;
    bool runs;
};

class MainJobGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(MainJobGuard, RunsUnlessTheGuardedObjectIsGone) {
    const auto& c = GetParam();
    auto object = std::make_shared<int>(7);
    bool ran = false;
    auto run = [&ran] { ran = true; };
    MainJob job = !c.engaged         ? MainJob(run)
                  : c.refersToObject ? MainJob(run, std::weak_ptr<void>(object))
                                     : MainJob(run, std::weak_ptr<void>());
    if (!c.objectAlive)
        object.reset();

    EXPECT_EQ(job.runUnlessExpired(), c.runs);
    EXPECT_EQ(ran, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainJobGuard,
                         testing::Values(GuardCase{"NoGuard", false, false, false, true},
                                         GuardCase{"LiveObject", true, true, true, true},
                                         GuardCase{"DestroyedObject", true, true, false, false},
                                         GuardCase{"EngagedWithoutObject", true, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainJob, TheGuardedObjectOutlivesTheRunningJob) {
    auto owner = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = owner;
    bool aliveAfterOwnerLetGo = false;
    MainJob job(
        [&] {
            owner.reset();
            aliveAfterOwnerLetGo = !watch.expired();
        },
        std::weak_ptr<void>(owner));
    EXPECT_TRUE(job.runUnlessExpired());
    EXPECT_TRUE(aliveAfterOwnerLetGo);
    EXPECT_TRUE(watch.expired());
}

} // namespace

} // namespace main_job_test
