#include "toolkit_multiwindow/scripthost/NotificationRing.h"

#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Toolkit::test {
namespace notification_ring_test {
namespace {

using testing::ElementsAre;

std::vector<std::int32_t> drainAll(NotificationRing& ring) {
    const auto words = ring.drain();
    return {words.begin(), words.end()};
}

std::int32_t valueWord(std::uint32_t index) {
    return NotificationRing::makeWord(ParameterValueChanged, index);
}

TEST(NotificationRingTest, WordsOfTheNotificationsTheScriptHears) {
    struct Case {
        int code;
        std::uint32_t value;
        std::optional<std::int32_t> word;
    };
    const Case cases[] = {
        {ParameterValueChanged, 5, 131077},
        {ParameterEditChanged, 5, 65541},
        {ScriptNotification, 7, 16777223},
        // The value is OR-ed in whole, so an id above 16 bits reaches into the code's bits.
        {ScriptNotification, 0xFFFFFFFFu, -1},
        {LatencyChanged, 0, std::nullopt},
        {HostTimeInfoRequest, 0, std::nullopt},
        {SaveGuiData, 0, std::nullopt},
        {PluginDestroyed, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(NotificationRing::wordFor(c.code, &c.value), c.word);
    }
    EXPECT_EQ(NotificationRing::wordFor(ParameterValueChanged, nullptr), std::nullopt);
}

TEST(NotificationRingTest, DrainMergesAndSorts) {
    NotificationRing ring(10);
    std::thread audio([&ring] {
        for (std::uint32_t index : {5u, 5u, 3u, 5u})
            EXPECT_TRUE(ring.push(valueWord(index)));
    });
    audio.join();
    EXPECT_THAT(drainAll(ring), ElementsAre(131075, 131077));
    EXPECT_TRUE(drainAll(ring).empty());
}

TEST(NotificationRingTest, SortedAsSignedWords) {
    NotificationRing ring;
    for (std::int32_t word : {16777223, -1, 65541, 131077, 65541, -1})
        ring.push(word);
    EXPECT_THAT(drainAll(ring), ElementsAre(-1, 65541, 131077, 16777223));
}

TEST(NotificationRingTest, AFullRingLosesTheNextWordAndSaysSoOnlyOnTheGuiThread) {
    struct Case {
        NotificationRing::Sender sender;
        std::string expectedError;
    };
    const Case cases[] = {
        {NotificationRing::Sender::OtherThread, ""},
        {NotificationRing::Sender::GuiThread, std::string(NotificationRing::kQueueFullMessage) + "\n"},
    };
    for (const Case& c : cases) {
        NotificationRing ring;
        for (std::size_t i = 0; i < NotificationRing::kCapacity; ++i)
            ASSERT_TRUE(ring.push(static_cast<std::int32_t>(i), c.sender));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ring.push(1 << 20, c.sender));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expectedError);
        const std::vector<std::int32_t> words = drainAll(ring);
        ASSERT_EQ(words.size(), NotificationRing::kCapacity);
        EXPECT_EQ(words.front(), 0);
        EXPECT_EQ(words.back(), static_cast<std::int32_t>(NotificationRing::kCapacity - 1));
    }
}

TEST(NotificationRingTest, ALostWordMakesTheNextDrainReportEveryParameter) {
    constexpr std::uint32_t kParameters = 137;
    NotificationRing ring(kParameters);
    const std::int32_t script = NotificationRing::makeWord(ScriptNotification, 9);
    ring.push(script);
    for (std::size_t i = 1; i < NotificationRing::kCapacity; ++i)
        ring.push(NotificationRing::makeWord(ParameterEditChanged, 4));
    EXPECT_FALSE(ring.resyncPending());
    EXPECT_FALSE(ring.push(valueWord(200)));
    EXPECT_TRUE(ring.resyncPending());

    std::vector<std::int32_t> expected;
    expected.push_back(NotificationRing::makeWord(ParameterEditChanged, 4));
    for (std::uint32_t index = 0; index < kParameters; ++index)
        expected.push_back(valueWord(index));
    expected.push_back(script);
    EXPECT_EQ(drainAll(ring), expected);
    EXPECT_FALSE(ring.resyncPending());

    // Once resynced, the next drain is plain again.
    ring.push(valueWord(3));
    EXPECT_THAT(drainAll(ring), ElementsAre(valueWord(3)));
}

TEST(NotificationRingTest, ParameterCountCanComeLater) {
    NotificationRing ring;
    for (std::size_t i = 0; i <= NotificationRing::kCapacity; ++i)
        ring.push(NotificationRing::makeWord(ScriptNotification, 1));
    ring.setParameterCount(2);
    EXPECT_THAT(drainAll(ring), ElementsAre(valueWord(0), valueWord(1), NotificationRing::makeWord(256, 1)));
}

TEST(NotificationRingTest, TwoRingsKeepTheirWords) {
    NotificationRing first(4);
    NotificationRing second(4);
    first.push(valueWord(1));
    second.push(valueWord(2));
    for (std::size_t i = 0; i <= NotificationRing::kCapacity; ++i)
        second.push(valueWord(3));
    EXPECT_THAT(drainAll(first), ElementsAre(valueWord(1)));
    EXPECT_THAT(drainAll(second), ElementsAre(valueWord(0), valueWord(1), valueWord(2), valueWord(3)));
}

TEST(NotificationRingTest, PushAndDrainDoNotAllocate) {
    if (!halvo::test::AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    NotificationRing ring(137);
    halvo::test::AllocationCounter counter;
    for (std::size_t i = 0; i <= NotificationRing::kCapacity + 5; ++i)
        ring.push(valueWord(static_cast<std::uint32_t>(i % 300)));
    const auto words = ring.drain();
    EXPECT_EQ(words.size(), 300u);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}

} // namespace
} // namespace notification_ring_test
} // namespace Toolkit::test
