#include "platform/DispatchQueue.h"
#include "platform/GuiThread.h"
#include "platform/NSThread.h"
#include "platform/ThreadName.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

namespace threads_test {

namespace {

TEST(ThreadName, KeepsTheWholeNameAndGivesTheSystemFifteenCharacters) {
    std::string full, system;
    std::thread([&] {
        platform::setCurrentThreadName("com.halvo.brivo.RealtimeSettingsCacheThread");
        full = platform::currentThreadName();
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        system = buffer;
    }).join();
    EXPECT_EQ(full, "com.halvo.brivo.RealtimeSettingsCacheThread");
    EXPECT_EQ(system, "com.halvo.brivo");
}

TEST(Threads, MainAndGuiThreadIdentity) {
    // The test runner loads and runs on the process's main thread.
    EXPECT_TRUE(platform::NSThread::isMainThread());
    EXPECT_TRUE(Toolkit::isGuiThread());
    bool workerMain = true, workerGui = true;
    std::thread([&] {
        workerMain = platform::NSThread::isMainThread();
        workerGui = Toolkit::isGuiThread();
    }).join();
    EXPECT_FALSE(workerMain);
    EXPECT_FALSE(workerGui);
}

TEST(Threads, PriorityIsRecordedPerThreadWithinItsScale) {
    EXPECT_TRUE(platform::NSThread::setThreadPriority(1.0));
    EXPECT_EQ(platform::NSThread::threadPriority(), 1.0);
    EXPECT_FALSE(platform::NSThread::setThreadPriority(1.5));
    EXPECT_EQ(platform::NSThread::threadPriority(), 1.0);
    double other = -1;
    std::thread([&] { other = platform::NSThread::threadPriority(); }).join();
    EXPECT_EQ(other, 0.5);
    platform::NSThread::setThreadPriority(0.5);
}

TEST(MainQueue, RunsBlocksFromAnyThreadInOrderWhenDrained) {
    platform::drainMainQueue();
    std::vector<int> order;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            dispatch_async(dispatch_get_main_queue(), [&order, i] { order.push_back(i); });
    }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(platform::pendingMainQueueBlocks(), 3u);
    EXPECT_EQ(platform::drainMainQueue(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

} // namespace

} // namespace threads_test
