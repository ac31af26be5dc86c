// Instances come and go on several threads while others broadcast: no listener may be called once
// its removal has returned (removed listeners are freed at once, so a late call is also a use after
// free for the sanitizers), and broadcasts from inside listeners must not block.

#include "common/utils/InterPluginCommunicator.h"

#include "common/utils/InterPluginNotificationListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace inter_plugin_communicator_stress_test {

namespace {

using halvo::common::utils::InterPluginCommunicator;
using halvo::common::utils::InterPluginNotificationListener;
using halvo::tarrow::view_model::InterPluginViewModel;

constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kRelay = 1; // listeners that relay answer with a nested kPlain

class CheckedListener : public InterPluginNotificationListener {
  public:
    CheckedListener(InterPluginCommunicator& owner, std::atomic<int>& late, bool relays)
        : communicator(owner), lateCalls(late), relay(relays) {}

    void onInterPluginNotification(std::uint32_t code, InterPluginViewModel*, void*) override {
        if (removed.load())
            lateCalls.fetch_add(1);
        calls.fetch_add(1, std::memory_order_relaxed);
        if (relay && code == kRelay)
            communicator.broadcast(kPlain, nullptr, nullptr);
    }

    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};

  private:
    InterPluginCommunicator& communicator;
    std::atomic<int>& lateCalls;
    const bool relay;
};

TEST(InterPluginCommunicatorStress, RemovedListenersAreNeverCalledWhileOthersBroadcast) {
    constexpr int kChurners = 4;
    constexpr int kBroadcasters = 3;
    constexpr int kLifetimesPerChurner = 2000;

    InterPluginCommunicator communicator;
    std::atomic<int> lateCalls{0};
    std::atomic<int> churnersLeft{kChurners};
    std::atomic<long> broadcasts{0};

    // Stay registered throughout, so every broadcast has somebody to call.
    CheckedListener steady(communicator, lateCalls, true);
    communicator.addListener(&steady);

    std::vector<std::thread> threads;
    for (int b = 0; b < kBroadcasters; ++b)
        threads.emplace_back([&, b] {
            float delta = 0.1f * static_cast<float>(b);
            while (churnersLeft.load() > 0) {
                communicator.broadcast(b % 2 == 0 ? kRelay : kPlain, nullptr, &delta);
                broadcasts.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (int c = 0; c < kChurners; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < kLifetimesPerChurner; ++i) {
                auto listener = std::make_unique<CheckedListener>(communicator, lateCalls, (i + c) % 3 == 0);
                communicator.addListener(listener.get());
                if (i % 5 == 0) // a broadcast of its own, as an editor would send
                    communicator.broadcast(kRelay, nullptr, nullptr);
                communicator.removeListener(listener.get());
                listener->removed = true;
            }
            churnersLeft.fetch_sub(1);
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(broadcasts.load(), 0);
    EXPECT_GT(steady.calls.load(), 0);
    EXPECT_EQ(communicator.getListenerCount(), 1u);
    communicator.removeListener(&steady);
}

TEST(InterPluginCommunicatorStress, ConcurrentAddsAndRemovesOfOneListenerKeepItUnique) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    InterPluginCommunicator communicator;
    std::atomic<int> lateCalls{0};
    CheckedListener shared(communicator, lateCalls, false);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 2 == 0)
                    communicator.addListener(&shared);
                else
                    communicator.removeListener(&shared);
                ASSERT_LE(communicator.getListenerCount(), 1u);
                communicator.broadcast(kPlain, nullptr, nullptr);
            }
        });
    for (auto& thread : threads)
        thread.join();

    communicator.addListener(&shared);
    EXPECT_EQ(communicator.getListenerCount(), 1u);
    const int before = shared.calls.load();
    communicator.broadcast(kPlain, nullptr, nullptr);
    EXPECT_EQ(shared.calls.load(), before + 1); // once per broadcast, never twice
}

TEST(InterPluginCommunicatorStress, ListenersRemovingThemselvesInsideCallsOnManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    InterPluginCommunicator communicator;

    // Each one unregisters from inside its own call, as an instance torn down by a listener would.
    class SelfRemoving : public InterPluginNotificationListener {
      public:
        explicit SelfRemoving(InterPluginCommunicator& owner) : communicator(owner) {}
        void onInterPluginNotification(std::uint32_t, InterPluginViewModel*, void*) override {
            calls.fetch_add(1);
            communicator.removeListener(this);
        }
        std::atomic<int> calls{0};

      private:
        InterPluginCommunicator& communicator;
    };

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SelfRemoving listener(communicator);
                communicator.addListener(&listener);
                communicator.broadcast(kPlain, nullptr, nullptr);
                // Whichever broadcast reached it first removed it; none after the removal.
                communicator.removeListener(&listener);
                const int calls = listener.calls.load();
                if (calls < 1 || calls > kThreads)
                    failures.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(communicator.getListenerCount(), 0u);
}

} // namespace

} // namespace inter_plugin_communicator_stress_test
