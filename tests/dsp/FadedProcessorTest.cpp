#include "FadedProcessorFixture.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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
    EXPECT_TRUE(faded->isSettled());
}

// Both processors play the same input through the whole crossfade: the successor is heard from its
// first sample, never faded in from an empty start. Read apart, with one side silent, the two gains
// mirror each other, rise without a step, and keep the sum between a dip of 1.6 dB for unrelated
// outputs (powers) and a swell of 1.7 dB for alike ones (amplitudes). The fade ends at its exact
// sample: 2205 at 44.1 kHz is offset 157 of the fifth 512-sample block.
TEST_F(FadedProcessorTest, CrossfadesBetweenBothOutputsAndEndsAtTheExactSample) {
    const auto falling = playCrossfade(1.0f, 0.0f, 5);
    makeFaded(kFadeLength);
    const auto rising = playCrossfade(0.0f, 1.0f, 5);
    ASSERT_EQ(4 * kBlock + 157, kFadeLength);
    EXPECT_EQ(faded->getNext(), nullptr);
    for (int k = 0; k < kFadeLength; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const float up = rising[i];
        const float down = falling[i];
        ASSERT_NEAR(down, rising[static_cast<std::size_t>(kFadeLength - 1 - k)], 1e-6f) << k;
        if (k > 0) {
            ASSERT_GE(up, rising[i - 1]) << k;
        }
        ASSERT_GE(up * up + down * down, 0.69f) << k;
        ASSERT_LE(up + down, 1.22f) << k;
    }
    EXPECT_LT(rising[0], 1e-3f);
    EXPECT_GT(falling[0], 0.999f);
    EXPECT_NEAR(rising[kFadeLength / 2], 0.6f, 0.01f);
    for (std::size_t k = kFadeLength; k < rising.size(); ++k) {
        ASSERT_EQ(rising[k], 1.0f) << k;
        ASSERT_EQ(falling[k], 0.0f) << k;
    }
}

// Between outputs said to be alike (here: probes of one sign), amplitudes add up to 1 at every
// sample, so that a ramp's crossfades one after another neither swell nor flutter; between others
// the powers keep the law above.
TEST_F(FadedProcessorTest, AlikeOutputsCrossfadeWithAmplitudesAddingUpToOne) {
    const auto sameSign = [](const Probe& running, const Probe& successor) {
        return (running.level < 0.0f) == (successor.level < 0.0f);
    };
    makeFaded(kFadeLength, {}, sameSign);
    const auto alike = playCrossfade(0.5f, 1.0f, 5);
    makeFaded(kFadeLength, {}, sameSign);
    const auto unalike = playCrossfade(-0.5f, 1.0f, 5);
    for (int k = 0; k < kFadeLength; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double x = (k + 0.5) / kFadeLength * (std::numbers::pi / 2.0);
        const double up = std::sin(x) * std::sin(x);
        ASSERT_NEAR(alike[i], 0.5 * (1.0 - up) + up, 1e-6) << k;
        // -0.5 falling by the other law, 1.0 rising by it.
        const double rising = std::pow(std::sin(x), 1.4739311883324122);
        const double falling = std::pow(std::cos(x), 1.4739311883324122);
        ASSERT_NEAR(unalike[i], -0.5 * falling + rising, 1e-5) << k;
    }
    EXPECT_EQ(alike[kFadeLength], 1.0f);
}

// What both processors play alike is left out of the crossfade, whichever law the rest follows:
// the same in both, it plays at unit gain at every sample (exactly, with the rest silent); where
// it differs, it moves from one to the other with amplitudes adding up to one (sin^2, within 1e-6).
TEST_F(FadedProcessorTest, WhatBothPlayAlikeIsNotCrossfaded) {
    const auto alone = playCrossfade(0.0f, 0.0f, 5, 0.25f, 0.25f);
    for (std::size_t k = 0; k < alone.size(); ++k)
        ASSERT_EQ(alone[k], 0.25f) << k;
    makeFaded(kFadeLength);
    const auto plain = playCrossfade(1.0f, 0.5f, 5);
    makeFaded(kFadeLength);
    const auto withShared = playCrossfade(1.0f, 0.5f, 5, 0.25f, 0.25f);
    makeFaded(kFadeLength);
    const auto moving = playCrossfade(0.0f, 0.0f, 5, 0.25f, 0.75f);
    for (int k = 0; k < kFadeLength; ++k) {
        const auto i = static_cast<std::size_t>(k);
        ASSERT_NEAR(withShared[i], plain[i] + 0.25f, 1e-6f) << k;
        const double x = (k + 0.5) / kFadeLength * (std::numbers::pi / 2.0);
        ASSERT_NEAR(moving[i], 0.25 + 0.5 * std::sin(x) * std::sin(x), 1e-6) << k;
    }
    for (std::size_t k = kFadeLength; k < moving.size(); ++k) {
        ASSERT_EQ(withShared[k], 0.75f) << k;
        ASSERT_EQ(moving[k], 0.75f) << k;
    }
}

// A successor that arrives while another crossfades waits for it to end; a newer one takes the
// waiting one's place, which is never played.
TEST_F(FadedProcessorTest, NewerProcessorDuringACrossfadeWaitsForItToEnd) {
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    send(2.0f);
    ASSERT_TRUE(takeNextUntil(2.0f));
    runBlock(kBlock);
    runBlock(kBlock);
    ASSERT_EQ(faded->getFadePosition(), 2 * kBlock);

    send(3.0f);
    ASSERT_TRUE(pollUntil([&] {
        runBlock(0);
        return faded->getQueued() != nullptr && faded->getQueued()->level == 3.0f;
    }));
    send(4.0f);
    ASSERT_TRUE(pollUntil([&] {
        runBlock(0);
        return faded->getQueued() != nullptr && faded->getQueued()->level == 4.0f;
    }));
    EXPECT_EQ(faded->getFadePosition(), 2 * kBlock) << "the crossfade goes on where it was";
    EXPECT_EQ(faded->getNext()->level, 2.0f);
    EXPECT_TRUE(pollUntil([&] { return alive.load() == 3; })) << "the unplayed processor is deleted";

    std::vector<float> levels;
    for (int b = 0; b < 12; ++b) {
        runBlock(kBlock);
        if (levels.empty() || levels.back() != faded->getCurrent()->level)
            levels.push_back(faded->getCurrent()->level);
    }
    EXPECT_EQ(levels, (std::vector<float>{1.0f, 2.0f, 4.0f}));
    EXPECT_TRUE(faded->isSettled());
}

// A successor that has input still to hear catches up first, at most one block beyond the block's
// own length each block (so that it gains on the input), and is heard only once warm; offline and
// after silence it catches up at once, and after silence it takes over without a crossfade.
TEST_F(FadedProcessorTest, SuccessorCatchesUpWithinItsBudgetBeforeItIsHeard) {
    makeFaded(kFadeLength, warmUpFromBacklog());
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    budgets.clear();
    send(2.0f, false, false, nullptr, 2500);
    ASSERT_TRUE(takeNextUntil(2.0f));
    budgets.clear();
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(runBlock(kBlock)[kBlock - 1], 1.0f) << "not heard while it catches up";
        EXPECT_EQ(faded->getFadePosition(), -1);
    }
    runBlock(kBlock);
    EXPECT_EQ(faded->getFadePosition(), kBlock) << "warm in the third block, which starts its crossfade";
    EXPECT_EQ(budgets, (std::vector<int>{2 * kBlock, 2 * kBlock, 2 * kBlock}));
    ASSERT_TRUE(pollUntil([&] {
        runBlock(kBlock);
        return faded->isSettled();
    }));

    send(3.0f, false, false, nullptr, 100000);
    ASSERT_TRUE(pollUntil([&] {
        runBlock(0);
        return faded->getNext() != nullptr;
    }));
    budgets.clear();
    EXPECT_EQ(runBlock(kBlock, false, true)[0], 3.0f) << "after silence: at once, without a crossfade";
    EXPECT_EQ(budgets, (std::vector<int>{Faded::kUnbounded}));
    EXPECT_TRUE(faded->isSettled());

    send(4.0f, false, false, nullptr, 100000);
    budgets.clear();
    runBlock(kBlock, true);
    EXPECT_EQ(budgets, (std::vector<int>{Faded::kUnbounded})) << "offline: waited for and caught up at once";
    EXPECT_EQ(faded->getFadePosition(), kBlock);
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

// What a caller waits on before it counts on the next block taking the newest build: the ended
// generation reaches the requested one only once the result can be taken.
TEST_F(FadedProcessorTest, TheNewestBuildHasEndedOnlyWhenTheNextBlockCanTakeIt) {
    const auto& feeder = faded->getFeeder();
    const auto caughtUp = [&] { return feeder.getEndedGeneration() >= feeder.getRequestedGeneration(); };
    EXPECT_TRUE(caughtUp()) << "nothing to wait for";
    send(1.0f);
    ASSERT_TRUE(takeUntil(1.0f));
    auto gate = std::make_shared<Gate>();
    send(2.0f, false, false, gate);
    runBlock(kBlock);
    EXPECT_FALSE(caughtUp());
    EXPECT_EQ(faded->getNext(), nullptr);
    gate->open();
    ASSERT_TRUE(pollUntil(caughtUp));
    runBlock(0);
    ASSERT_NE(faded->getNext(), nullptr);
    EXPECT_EQ(faded->getNext()->level, 2.0f);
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
    EXPECT_TRUE(faded->isSettled());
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
        // A whole swap: taking the build, the crossfade and the hand-over.
        const bool swapped = pollUntil([&] {
            faded->process(outputs, inputs, kBlock);
            return faded->getCurrent()->level == static_cast<float>(round + 2) && faded->isSettled();
        });
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
        ASSERT_TRUE(swapped);
    }
}

TEST_F(FadedProcessorTest, TooManyChannelsAreRefused) {
    auto build = [](const Description&, const std::atomic<bool>&) -> Probe* { return nullptr; };
    auto process = [](Probe&, float**, float**, float**, int n) { return n; };
    EXPECT_THROW(Faded(10, 17, 1, 64, build, process, loader, deleter), std::invalid_argument);
    EXPECT_THROW(Faded(10, 2, 17, 64, build, process, loader, deleter), std::invalid_argument);
}

} // namespace
} // namespace faded_processor_test
} // namespace halvo::test
