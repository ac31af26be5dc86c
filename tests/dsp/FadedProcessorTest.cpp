#include "FadedProcessorFixture.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvo::test {
namespace faded_processor_test {
namespace {

using FadedProcessorTest = FadedProcessorFixture;

TEST_F(FadedProcessorTest, WithoutProcessorOutputsSilence) {
    const auto out = runBlock(kBlock);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(FadedProcessorTest, FirstProcessorPlaysAtOnceWithoutFade) {
    send(2.0f);
    ASSERT_TRUE(takeUntil(2.0f));
    const auto out = runBlock(kBlock);
    for (float sample : out)
        ASSERT_EQ(sample, 2.0f);
    EXPECT_EQ(faded->getFadeInRemaining(), 0);
}

// 2205 samples each way at 44.1 kHz: a fade-out that starts at a block boundary ends at offset 157
// of the fifth 512-sample block, where the new processor takes over with its input faded in.
TEST_F(FadedProcessorTest, FadesOutThenInAtTheExactSample) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    send(2.0f);
    ASSERT_TRUE(takeNextUntil(2.0f));
    ASSERT_EQ(faded->getFadeOutRemaining(), kFadeLength);

    std::vector<float> played;
    for (int b = 0; b < 10; ++b) {
        const auto out = runBlock(kBlock);
        played.insert(played.end(), out.begin(), out.end());
        if (b == 3) {
            EXPECT_NE(faded->getNext(), nullptr);
        } else if (b == 4) {
            EXPECT_EQ(faded->getNext(), nullptr);
        }
    }
    ASSERT_EQ(4 * kBlock + 157, kFadeLength);
    const float length = kFadeLength;
    for (int k = 0; k < static_cast<int>(played.size()); ++k) {
        float expected;
        if (k < kFadeLength)
            expected = static_cast<float>(kFadeLength - k) / length;
        else if (k < 2 * kFadeLength)
            expected = 2.0f * (1.0f - static_cast<float>(2 * kFadeLength - k) / length);
        else
            expected = 2.0f;
        ASSERT_NEAR(played[static_cast<std::size_t>(k)], expected, 1e-6f) << "sample " << k;
    }
}

TEST_F(FadedProcessorTest, NewerProcessorDuringFadeOutReplacesTheWaitingOneAndRestartsTheFade) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    send(2.0f);
    ASSERT_TRUE(takeNextUntil(2.0f));
    runBlock(kBlock);
    runBlock(kBlock);
    ASSERT_EQ(faded->getFadeOutRemaining(), kFadeLength - 2 * kBlock);

    send(3.0f);
    ASSERT_TRUE(takeNextUntil(3.0f));
    EXPECT_EQ(faded->getFadeOutRemaining(), kFadeLength);
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 2; })) << "the unplayed processor is deleted";
    // The old processor plays on from full level.
    EXPECT_NEAR(runBlock(kBlock)[0], 1.0f, 1e-6f);
}

TEST_F(FadedProcessorTest, QuickSuccessionDeliversOnlyTheLast) {
    send(1.0f);
    send(2.0f);
    send(3.0f);
    ASSERT_TRUE(takeUntil(3.0f));
    for (int b = 0; b < 20; ++b) {
        runBlock(kBlock);
        ASSERT_EQ(faded->getNext(), nullptr);
        ASSERT_EQ(faded->getCurrent()->level, 3.0f);
    }
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 1; }));
}

// The audio thread holds a build that has not finished when a newer description arrives: that
// build escapes the feeder's cancellation, but is never played.
TEST_F(FadedProcessorTest, SupersededBuildHeldByTheAudioThreadIsNeverPlayed) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    auto gate = std::make_shared<Gate>();
    send(2.0f, false, true, gate);
    runBlock(kBlock); // takes the unfinished build into its hands
    send(3.0f);
    gate->open();
    ASSERT_TRUE(pollUntil([&] {
        runBlock(kBlock);
        EXPECT_TRUE(faded->getNext() == nullptr || faded->getNext()->level == 3.0f);
        EXPECT_NE(faded->getCurrent()->level, 2.0f);
        return faded->getCurrent()->level == 3.0f;
    }));
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 1; }));
}

// A build held at its gate occupies the only loader worker: the descriptions that abandon it, and
// the one after that abandons a build still queued behind it, all return before the gate opens.
TEST_F(FadedProcessorTest, SendingNeverWaitsForAnAbandonedBuild) {
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        send(1.0f, false, true, gate);
        send(2.0f);
        send(3.0f);
        send(4.0f);
        sent.store(true);
    });
    const bool returned = pollUntil([&] { return sent.load(); });
    gate->open();
    sender.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(takeUntil(4.0f));
    // The gated build ignored its cancellation and made a processor: it is deleted all the same.
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 1; }));
}

// The running processor plays on as before: it is no longer told that a successor is coming (the
// chain would keep its shelves and gain where they stood for good).
TEST_F(FadedProcessorTest, FailedBuildKeepsTheRunningProcessor) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    Probe* running = faded->getCurrent();
    EXPECT_EQ(faded->getFeeder().getFailedGeneration(), 0u);
    send(5.0f, true);
    ASSERT_TRUE(pollUntil([&] { return faded->getFeeder().getFailedGeneration() == 2u; }));
    for (int b = 0; b < 8; ++b) {
        const auto out = runBlock(kBlock);
        ASSERT_EQ(out[0], 1.0f);
    }
    EXPECT_EQ(faded->getCurrent(), running);
    EXPECT_EQ(faded->getNext(), nullptr);
    EXPECT_FALSE(running->outgoing.load());
}

TEST_F(FadedProcessorTest, RunningProcessorIsMarkedOutgoingOnceASuccessorIsOrdered) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    Probe* first = faded->getCurrent();
    runBlock(kBlock);
    EXPECT_FALSE(first->outgoing.load());
    auto gate = std::make_shared<Gate>();
    send(2.0f, false, false, gate);
    runBlock(kBlock);
    EXPECT_TRUE(first->outgoing.load()) << "marked before its successor is even built";
    gate->open();
    ASSERT_TRUE(takeNextUntil(2.0f));
    for (int b = 0; b < 10; ++b)
        runBlock(kBlock);
    ASSERT_EQ(faded->getCurrent()->level, 2.0f);
    EXPECT_FALSE(faded->getCurrent()->outgoing.load());
}

TEST_F(FadedProcessorTest, SwitchToNewestNowWaitsAndSkipsTheFade) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    auto gate = std::make_shared<Gate>();
    send(2.0f, false, false, gate);
    std::thread opener([gate] { gate->open(); });
    EXPECT_TRUE(faded->switchToNewestNow());
    opener.join();
    EXPECT_EQ(faded->getCurrent()->level, 2.0f);
    EXPECT_EQ(faded->getNext(), nullptr);
    EXPECT_EQ(faded->getFadeInRemaining(), 0);
    EXPECT_EQ(runBlock(kBlock)[0], 2.0f);
    EXPECT_FALSE(faded->switchToNewestNow()) << "nothing pending";
}

TEST_F(FadedProcessorTest, DestructionAwaitsPendingBuildsAndDeletesTheirResults) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    for (int i = 0; i < 5; ++i)
        send(static_cast<float>(i + 2), false, true);
    faded.reset();
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 0; }));
}

TEST_F(FadedProcessorTest, AudioThreadNeitherAllocatesNorFrees) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    std::vector<float> input(kBlock, 1.0f);
    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
    float* inputs[1] = {input.data()};
    float* outputs[kOutputs] = {out[0].data(), out[1].data()};
    for (int round = 0; round < 3; ++round) {
        send(static_cast<float>(round + 2));
        AllocationCounter counter;
        // A whole swap: taking the build, the fade-out, the hand-over and the fade-in.
        const bool swapped = pollUntil([&] {
            faded->process(outputs, inputs, kBlock);
            return faded->getCurrent()->level == static_cast<float>(round + 2) &&
                   faded->getFadeInRemaining() == 0;
        });
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
        ASSERT_TRUE(swapped);
    }
}

TEST_F(FadedProcessorTest, TooManyChannelsAreRefused) {
    auto build = [](const Description&, const std::atomic<bool>&) -> Probe* { return nullptr; };
    auto process = [](Probe&, float**, float**, int n) { return n; };
    EXPECT_THROW(Faded(10, 17, 1, 64, build, process, loader, deleter), std::invalid_argument);
    EXPECT_THROW(Faded(10, 2, 17, 64, build, process, loader, deleter), std::invalid_argument);
}

} // namespace
} // namespace faded_processor_test
} // namespace halvo::test
