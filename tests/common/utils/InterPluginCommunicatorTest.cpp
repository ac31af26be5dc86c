#include "common/utils/InterPluginCommunicator.h"

#include "common/utils/InterPluginNotificationListener.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace inter_plugin_communicator_test {

namespace {

using halvo::common::utils::InterPluginCommunicator;
using halvo::common::utils::InterPluginNotificationListener;
using halvo::tarrow::view_model::InterPluginViewModel;

class RecordingListener : public InterPluginNotificationListener {
  public:
    struct Call {
        std::uint32_t code;
        InterPluginViewModel* sender;
        void* data;
    };

    void onInterPluginNotification(std::uint32_t code, InterPluginViewModel* sender, void* data) override {
        calls.push_back({code, sender, data});
        if (onCall)
            onCall(code);
    }

    std::vector<Call> calls;
    std::function<void(std::uint32_t)> onCall;
};

// Stands for a sender; the communicator only hands the pointer on.
InterPluginViewModel* fakeSender() {
    static int marker = 0;
    return reinterpret_cast<InterPluginViewModel*>(&marker);
}

TEST(InterPluginCommunicator, BroadcastHandsCodeSenderAndDataToEveryListener) {
    InterPluginCommunicator communicator;
    RecordingListener a, b;
    communicator.addListener(&a);
    communicator.addListener(&b);
    float delta = 0.25f;
    communicator.broadcast(1, fakeSender(), &delta);
    for (RecordingListener* listener : {&a, &b}) {
        ASSERT_EQ(listener->calls.size(), 1u);
        EXPECT_EQ(listener->calls[0].code, 1u);
        EXPECT_EQ(listener->calls[0].sender, fakeSender());
        EXPECT_EQ(listener->calls[0].data, &delta);
    }
}

TEST(InterPluginCommunicator, DoubleAddAndRemovesOfUnknownListenersChangeNothing) {
    InterPluginCommunicator communicator;
    RecordingListener a, stranger;
    communicator.addListener(&a);
    communicator.addListener(&a);
    communicator.addListener(nullptr);
    communicator.removeListener(&stranger);
    communicator.removeListener(nullptr);
    EXPECT_EQ(communicator.getListenerCount(), 1u);
    communicator.broadcast(0, nullptr, nullptr);
    EXPECT_EQ(a.calls.size(), 1u);

    communicator.removeListener(&a);
    communicator.removeListener(&a);
    EXPECT_EQ(communicator.getListenerCount(), 0u);
    communicator.broadcast(0, nullptr, nullptr);
    EXPECT_EQ(a.calls.size(), 1u);
}

TEST(InterPluginCommunicator, AListenerMayRemoveItselfAndOthersDuringABroadcast) {
    InterPluginCommunicator communicator;
    RecordingListener first, second, third;
    first.onCall = [&](std::uint32_t) {
        communicator.removeListener(&first);
        communicator.removeListener(&third);
    };
    for (auto* listener : {&first, &second, &third})
        communicator.addListener(listener);
    communicator.broadcast(2, nullptr, nullptr);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_TRUE(third.calls.empty()); // removed before its turn
    communicator.broadcast(2, nullptr, nullptr);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST(InterPluginCommunicator, AListenerAddedDuringABroadcastHearsTheNextOne) {
    InterPluginCommunicator communicator;
    RecordingListener first, late;
    first.onCall = [&](std::uint32_t) { communicator.addListener(&late); };
    communicator.addListener(&first);
    communicator.broadcast(0, nullptr, nullptr);
    EXPECT_TRUE(late.calls.empty());
    communicator.broadcast(0, nullptr, nullptr);
    EXPECT_EQ(late.calls.size(), 1u);
}

TEST(InterPluginCommunicator, ABroadcastFromInsideAListenerReachesEveryone) {
    InterPluginCommunicator communicator;
    RecordingListener relay, other;
    relay.onCall = [&](std::uint32_t code) {
        if (code == 0)
            communicator.broadcast(1, nullptr, nullptr);
    };
    communicator.addListener(&relay);
    communicator.addListener(&other);
    communicator.broadcast(0, nullptr, nullptr);
    ASSERT_EQ(relay.calls.size(), 2u);
    ASSERT_EQ(other.calls.size(), 2u);
    // The nested broadcast ran inside the relay's call, before the outer one reached the other.
    EXPECT_EQ(other.calls[0].code, 1u);
    EXPECT_EQ(other.calls[1].code, 0u);
}

TEST(InterPluginCommunicator, AThrowingListenerCanStillBeRemoved) {
    InterPluginCommunicator communicator;
    RecordingListener thrower;
    thrower.onCall = [](std::uint32_t) { throw std::runtime_error("listener failed"); };
    communicator.addListener(&thrower);
    EXPECT_THROW(communicator.broadcast(0, nullptr, nullptr), std::runtime_error);
    // Would wait for ever if the failed call were still counted as running.
    auto removal = std::async(std::launch::async, [&] { communicator.removeListener(&thrower); });
    removal.get();
    EXPECT_EQ(communicator.getListenerCount(), 0u);
}

TEST(InterPluginCommunicator, TheProcessWideInstanceIsSharedAndOutlivesItsHolders) {
    const InterPluginCommunicator* first = InterPluginCommunicator::getInstance().get();
    auto fromOtherThread =
        std::async(std::launch::async, [] { return InterPluginCommunicator::getInstance(); });
    auto held = fromOtherThread.get();
    EXPECT_EQ(held.get(), first);
    // The process keeps its own reference besides ours.
    EXPECT_GE(held.use_count(), 2);
    held.reset();
    EXPECT_EQ(InterPluginCommunicator::getInstance().get(), first);
}

} // namespace

} // namespace inter_plugin_communicator_test
