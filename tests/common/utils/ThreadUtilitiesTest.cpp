#include "common/utils/ThreadUtilities.h"

#include "platform/NSThread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace thread_utilities_test {

namespace {

TEST(ThreadUtilities, KnowsTheMainThread) {
    EXPECT_TRUE(halvo::utils::isMainThread());
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = halvo::utils::isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

struct PriorityCase {
    const char* name;
    int level;
    bool accepted;
    double systemPriority; // what the thread has afterwards
};

class SetCurrentThreadPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(SetCurrentThreadPriority, AsksThePlatformForLevelOverSix) {
    const auto& c = GetParam();
    constexpr double before = 0.125;
    bool accepted = !c.accepted;
    double after = -1.0;
    // A thread of its own, so that the priority set here stays with it.
    std::thread([&] {
        platform::NSThread::setThreadPriority(before);
        accepted = halvo::utils::setCurrentThreadPriority(c.level);
        after = platform::NSThread::threadPriority();
    }).join();
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_DOUBLE_EQ(after, c.systemPriority);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetCurrentThreadPriority,
                         testing::Values(PriorityCase{"PoolLevel", 3, true, 0.5},
                                         PriorityCase{"Highest", 6, true, 1.0},
                                         PriorityCase{"Lowest", 0, true, 0.0},
                                         PriorityCase{"AboveTheScale", 7, false, 0.125},
                                         PriorityCase{"BelowTheScale", -1, false, 0.125}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace thread_utilities_test
