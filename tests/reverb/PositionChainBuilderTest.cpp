#include "ChainTestSupport.h"

#include "common/dsp/Matrix.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionProcessorChain.h"
#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace halvo::test {
namespace position_chain_builder_test {
namespace {

using namespace tarrow::audioprocessor;

constexpr int kBlock = 256;

// Hands the build's observer calls to the test's functions.
struct ObserverCalls final : BuildObserver {
    std::function<void(int)> onCheckpoint;
    std::function<void(std::size_t)> onFetch;

    void checkpoint(int number) override {
        if (onCheckpoint)
            onCheckpoint(number);
    }
    void fetching(std::size_t microphone) override {
        if (onFetch)
            onFetch(microphone);
    }
};

class PositionChainBuilderTest : public ::testing::Test {
  protected:
    PositionChainContext contextFor(const LoadedPack& pack, double sampleRate,
                                    std::uint64_t outputMask = Toolkit::SpeakerLayout::Stereo) {
        PositionChainContext context;
        context.config = {Toolkit::SpeakerLayout::Stereo, outputMask, kBlock, sampleRate};
        context.blockSize = kBlock;
        context.pack = pack.pack;
        context.live = &live;
        return context;
    }

    std::unique_ptr<PositionProcessorChain> build(const PositionChainContext& context,
                                                  const PositionProcessorDTO& dto) {
        std::atomic<bool> cancelled{false};
        return std::unique_ptr<PositionProcessorChain>(buildPositionChain(context, dto, cancelled));
    }

    // The microphone as the decoder trims it, placed `delay` samples late.
    static std::vector<float> expectedMicrophone(const LoadedPack& pack, int microphone, int delay,
                                                 std::optional<std::uint64_t> start = std::nullopt) {
        const auto entries = pack.pack->getImpulseAvailability(0, 0);
        auto samples = *tarrow::data::decodeImpulse(*pack.pack, entries[static_cast<std::size_t>(microphone)],
                                                    start.value_or(0), start.has_value());
        samples.insert(samples.begin(), static_cast<std::size_t>(delay), 0.0f);
        return {samples.begin(), samples.end()};
    }

    ChainLiveValues live;
};

TEST(MakeNoiseTest, StartsFromTheTwisterDefaultSeedEveryTime) {
    const auto noise = makeNoise(4096);
    ASSERT_EQ(noise.size(), 4096u);
    // The first two outputs of MT19937 seeded 5489 are 3499211612 and 581869302.
    const double first = (581869302.0 * 4294967296.0 + 3499211612.0) * 0x1p-64;
    EXPECT_EQ(noise[0], static_cast<float>(first));
    EXPECT_EQ(noise, makeNoise(4096));
    double sum = 0.0;
    for (float value : noise) {
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        sum += value;
    }
    EXPECT_NEAR(sum / 4096.0, 0.5, 0.02);
}

// Each microphone is trimmed at its onset and placed back at its arrival time relative to the
// earliest audible microphone: L (onset 10) at 0, R (onset 16) 6 samples later.
TEST_F(PositionChainBuilderTest, MixesTrimmedMicrophonesAtTheirRelativeArrival) {
    LoadedPack pack(completeWriter().write());
    auto chain = build(contextFor(pack, 44100.0), stereoDescription(0));
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->convolver->getNumOutputs(), 2);
    const auto response = impulseResponse(*chain->convolver, 0, 2, 512, kBlock);
    const auto left = expectedMicrophone(pack, 0, 0);
    const auto right = expectedMicrophone(pack, 2, 6);
    for (std::size_t j = 0; j < 400; ++j) {
        // The convolver's latency is 64 samples; tolerance 1e-5 of a peak near 0.5.
        const float l = j >= 64 && j - 64 < left.size() ? left[j - 64] : 0.0f;
        const float r = j >= 64 && j - 64 < right.size() ? right[j - 64] : 0.0f;
        ASSERT_NEAR(response[0][j], l, 1e-5f) << j;
        ASSERT_NEAR(response[1][j], r, 1e-5f) << j;
    }
}

// A microphone whose gains are all 0 still places the others: with L silenced (and every other
// row but R's), R keeps its arrival 6 samples after L's onset, as in the full mix.
TEST_F(PositionChainBuilderTest, AMicrophoneAtGainZeroMovesNothingInTime) {
    LoadedPack pack(completeWriter().write());
    auto dto = stereoDescription(0);
    for (auto& channel : dto.channels)
        channel.wetGainMatrix[0][0] = 0.0;
    auto chain = build(contextFor(pack, 44100.0), dto);
    ASSERT_NE(chain, nullptr);
    const auto response = impulseResponse(*chain->convolver, 0, 2, 512, kBlock);
    const auto right = expectedMicrophone(pack, 2, 6);
    for (std::size_t j = 0; j < 400; ++j) {
        // The convolver's latency is 64 samples; tolerance 1e-5 of a peak near 0.5.
        ASSERT_NEAR(response[0][j], 0.0f, 1e-5f) << j;
        ASSERT_NEAR(response[1][j], j >= 64 && j - 64 < right.size() ? right[j - 64] : 0.0f, 1e-5f) << j;
    }
}

TEST_F(PositionChainBuilderTest, OnsetOverrideIsRoundedToTheNearestSample) {
    LoadedPack pack(completeWriter().write());
    auto dto = stereoDescription(0);
    for (auto& channel : dto.channels)
        channel.cutOffOverrides[0] = {10.6 / 44100.0, true};
    auto chain = build(contextFor(pack, 44100.0), dto);
    ASSERT_NE(chain, nullptr);
    const auto response = impulseResponse(*chain->convolver, 0, 1, 512, kBlock);
    const auto left = expectedMicrophone(pack, 0, 0, 11);
    for (std::size_t j = 0; j < 300; ++j)
        ASSERT_NEAR(response[0][j], j >= 64 && j - 64 < left.size() ? left[j - 64] : 0.0f, 1e-5f) << j;
}

TEST_F(PositionChainBuilderTest, NormalisesTheWetLevelToNineDecibelsBelowTheNoise) {
    LoadedPack pack(completeWriter().write());
    auto chain = build(contextFor(pack, 44100.0), stereoDescription(0));
    ASSERT_NE(chain, nullptr);
    // Reference: the same measurement in double precision through a direct convolution.
    const auto noise = makeNoise(32768);
    const auto left = expectedMicrophone(pack, 0, 0);
    const auto right = expectedMicrophone(pack, 2, 6);
    double noiseNorm = 0.0;
    for (float v : noise)
        noiseNorm += double(v) * v;
    noiseNorm = std::sqrt(noiseNorm);
    double outNorms = 0.0;
    for (const auto* impulse : {&left, &right}) {
        double energy = 0.0;
        // Both inputs carry the same noise; 64 samples of latency cut the end of the block.
        for (int j = 0; j < 32768 - 64; ++j) {
            double y = 0.0;
            for (std::size_t k = 0; k < impulse->size() && k <= std::size_t(j); ++k)
                y += 2.0 * double((*impulse)[k]) * noise[std::size_t(j) - k];
            energy += y * y;
        }
        outNorms += std::sqrt(energy) / 2.0;
    }
    const double expected = std::pow(10.0, -0.45) * noiseNorm / outNorms;
    EXPECT_NEAR(chain->normalisationGain, expected, expected * 1e-4);
}

// Below 0.95 of the hall's reverb time the decay gets 60 / (t 1.8) - 33.3 dB/s more after the first
// 50 ms, counted in seconds whatever the working rate.
TEST_F(PositionChainBuilderTest, ReshapedDecayCountsSecondsAtEveryRate) {
    LoadedPack pack(flatWriter(1.0).write());
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto chain = build(contextFor(pack, rate), stereoDescription(0, 0.5));
        ASSERT_NE(chain, nullptr);
        const int length = static_cast<int>(0.8 * rate);
        const auto response = impulseResponse(*chain->convolver, 0, 1, length, kBlock);
        const auto at = [&](double seconds) {
            return static_cast<double>(
                response[0][static_cast<std::size_t>(64 + std::lround(seconds * rate))]);
        };
        // Flat before 50 ms, then 33.33 dB per second; tolerance 0.05 dB.
        EXPECT_NEAR(levelDb(at(0.04)) - levelDb(at(0.02)), 0.0, 0.05);
        EXPECT_NEAR(levelDb(at(0.55)) - levelDb(at(0.05)), -60.0 / 0.9 * 0.5 + 33.333336 * 0.5, 0.05);
    }
}

TEST_F(PositionChainBuilderTest, StretchAboveOneResamplesToTheWorkingRateAndDesignsTheEqualiserThere) {
    LoadedPack pack(flatWriter(0.2).write());
    auto dto = stereoDescription(0, 2.0);
    dto.eq[1] = {10, 2000.0f, 2.0f, 1.0f, 1.0f};
    auto chain = build(contextFor(pack, 48000.0), dto);
    ASSERT_NE(chain, nullptr);
    // 0.2 s recorded lasts 0.4 s at 48 kHz once resampled to 96 kHz.
    const auto response = impulseResponse(*chain->convolver, 0, 1, 48000, kBlock);
    EXPECT_GT(std::fabs(response[0][64 + 18500]), 0.0f);
    EXPECT_LT(std::fabs(response[0][64 + 19700]), 1e-5f); // the FFT's rounding floor
    common::dsp::Biquad reference;
    reference.setup(10, true, 1, 2.0, 2000.0, 96000.0, 1.0);
    EXPECT_EQ(chain->eqBands[1][0].getCoefficients(), reference.getCoefficients());
}

TEST_F(PositionChainBuilderTest, ChannelWithoutImpulsesSilencesTheWetPathOnly) {
    LoadedPack pack(completeWriter().write());
    auto dto = stereoDescription(0);
    dto.channels[1].positionIndex = 5;
    auto chain = build(contextFor(pack, 44100.0), dto);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->normalisationGain, 0.0f);
    for (const auto& output : impulseResponse(*chain->convolver, 0, 2, 1024, kBlock))
        for (float sample : output)
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(chain->dryDelayLines.size(), 2u);
}

TEST_F(PositionChainBuilderTest, MissingMicrophonesFailTheBuild) {
    auto writer = completeWriter();
    for (int m = 0; m < 5; ++m)
        writer.add(packEntry(microphoneOrder()[m], 1, 0, flacOf(clickSamples(10, 100, 20000))));
    LoadedPack pack(writer.write());
    std::atomic<bool> cancelled{false};
    try {
        delete buildPositionChain(contextFor(pack, 44100.0), stereoDescription(1), cancelled);
        FAIL() << "no error";
    } catch (const common::dsp::MicrophoneMatrix::Exception& error) {
        EXPECT_STREQ(error.what(), "Impulse 1st dimension does not match the number of Microphones");
    }
}

// The microphones are fetched on two threads; a stream that fails to decode fails the build with
// the decoder's error whichever thread fetched it, and the build waits for the other thread. The
// helper starts once the building thread has its first microphone (the last one), which it holds
// until the broken one has been taken, so the helper meets it in every case but the last.
TEST_F(PositionChainBuilderTest, AMicrophoneThatFailsToDecodeFailsTheBuild) {
    int brokenOnHelper = 0;
    for (std::size_t broken = 0; broken < 9; ++broken) {
        tools::QPackWriter writer(7);
        for (std::size_t m = 0; m < 9; ++m)
            writer.add(packEntry(microphoneOrder()[m], 0, 0,
                                 m == broken
                                     ? std::vector<std::uint8_t>(200, 0x55)
                                     : flacOf(clickSamples(10 + 3 * static_cast<int>(m), 2000, 20000)),
                                 0.5f));
        LoadedPack pack(writer.write());
        auto dto = stereoDescription(0);
        for (auto& channel : dto.channels)
            for (auto& row : channel.wetGainMatrix)
                row[0] = 0.5;

        const std::thread::id builder = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable taken;
        std::optional<std::thread::id> brokenFetchedOn;
        auto context = contextFor(pack, 48000.0);
        std::optional<std::size_t> builderFirst;
        ObserverCalls observer;
        context.observer = &observer;
        observer.onFetch = [&](std::size_t m) {
            std::unique_lock lock(mutex);
            const bool onBuilder = std::this_thread::get_id() == builder;
            if (onBuilder && !builderFirst)
                builderFirst = m;
            if (m == broken && !brokenFetchedOn)
                brokenFetchedOn = std::this_thread::get_id();
            taken.notify_all();
            // Bounded waits: without a helper thread the builder fetches every microphone itself.
            if (onBuilder)
                taken.wait_for(lock, std::chrono::seconds(10), [&] { return brokenFetchedOn.has_value(); });
            else
                taken.wait_for(lock, std::chrono::seconds(10), [&] { return builderFirst.has_value(); });
        };
        std::atomic<bool> cancelled{false};
        try {
            delete buildPositionChain(context, dto, cancelled);
            ADD_FAILURE() << "no error with microphone " << broken << " broken";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to read FLAC metadata") << broken;
        }
        if (brokenFetchedOn && *brokenFetchedOn != builder)
            ++brokenOnHelper;
        // The helper waits until the builder has its first microphone, the last one.
        EXPECT_EQ(builderFirst, std::optional<std::size_t>(8)) << broken;
    }
    // The builder holds one microphone while it waits: the helper meets the broken one in the
    // other eight cases.
    EXPECT_EQ(brokenOnHelper, 8);
}

TEST_F(PositionChainBuilderTest, NoAudibleMicrophoneKeepsTheDelaysFinite) {
    LoadedPack pack(completeWriter().write());
    auto dto = stereoDescription(0);
    for (auto& channel : dto.channels) {
        channel.wetGainMatrix[0][0] = 1e-6;
        channel.wetGainMatrix[2][1] = 1e-6;
    }
    auto chain = build(contextFor(pack, 44100.0), dto);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(std::isfinite(chain->normalisationGain));
}

TEST_F(PositionChainBuilderTest, RefusedConvolverGivesASilentWetPath) {
    LoadedPack pack(completeWriter().write());
    auto context = contextFor(pack, 44100.0);
    context.blockSize = 16384; // more than the convolver takes
    auto chain = build(context, stereoDescription(0));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->normalisationGain, 0.0f);
}

TEST_F(PositionChainBuilderTest, OneChannelDrivesBothConvolverInputs) {
    LoadedPack pack(completeWriter().write());
    auto dto = stereoDescription(0);
    dto.channels.resize(1);
    auto chain = build(contextFor(pack, 44100.0), dto);
    ASSERT_NE(chain, nullptr);
    const auto fromLeft = impulseResponse(*chain->convolver, 0, 2, 512, kBlock);
    const auto fromRight = impulseResponse(*chain->convolver, 1, 2, 512, kBlock);
    EXPECT_EQ(fromLeft, fromRight);
}

TEST_F(PositionChainBuilderTest, ChainIsCompleteAndAtRest) {
    LoadedPack pack(completeWriter().write());
    auto chain = build(contextFor(pack, 48000.0, Toolkit::SpeakerLayout::Stereo | Toolkit::Speaker::C),
                       stereoDescription(0));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->wetGains.size(), 3u);
    ASSERT_EQ(chain->dryGains.size(), 2u);
    EXPECT_EQ(chain->dryGains[0].size(), 3u);
    EXPECT_EQ(chain->wetGains[0].current, 0.0f);
    EXPECT_EQ(chain->wetGains[0].state, common::dsp::SmoothedGain::Steady);
    EXPECT_EQ(chain->dryWet, &live.dryWet);
    EXPECT_EQ(chain->gain, &live.gain);
    EXPECT_EQ(chain->outputDelayMs, &live.outputDelayMs);
    EXPECT_EQ(chain->inputMask, Toolkit::SpeakerLayout::Stereo);
    EXPECT_EQ(chain->sampleRate, 48000.0f);
    EXPECT_FALSE(chain->outgoing.load());
}

// The impulses of a build (decoded, resampled, mixed, reshaped, measured) are the engine's own
// memory, never the process allocator's, whose arenas would keep them resident once freed on
// another thread. Nine half-second microphones at 96 kHz make 1.7 MB of impulses per channel and
// 3.5 MB for the two; what the build takes from the heap at its peak (the chain's small spectra
// and parts, the decoder's frame buffers: about 0.9 MB, first build of the process included)
// stays below 1.5 MiB.
TEST_F(PositionChainBuilderTest, ImpulsesNeverComeFromTheProcessAllocator) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in this build";
    LoadedPack pack(flatWriter(0.5).write());
    auto dto = stereoDescription(0, 0.8);
    for (auto& channel : dto.channels)
        for (auto& row : channel.wetGainMatrix)
            row[0] = row[1] = 0.3;
    const auto context = contextFor(pack, 96000.0);
    std::unique_ptr<PositionProcessorChain> chain;
    std::size_t peak = 0;
    {
        const AllocationCounter counter;
        chain = build(context, dto);
        peak = counter.peakBytes();
    }
    ASSERT_NE(chain, nullptr);
    EXPECT_GT(chain->normalisationGain, 0.0f);
    EXPECT_LT(peak, std::size_t{1536} * 1024);
}

// The build gives up at each of its checkpoints: before each channel's fetch, onset and mix
// passes, after the mix and after the convolver is loaded.
TEST_F(PositionChainBuilderTest, CancellationAtEveryCheckpointReturnsNothing) {
    LoadedPack pack(completeWriter().write());
    auto context = contextFor(pack, 44100.0);
    int checkpoints = 0;
    ObserverCalls observer;
    context.observer = &observer;
    observer.onCheckpoint = [&](int) { ++checkpoints; };
    ASSERT_NE(build(context, stereoDescription(0)), nullptr);
    ASSERT_EQ(checkpoints, 8);
    for (int k = 0; k < checkpoints; ++k) {
        SCOPED_TRACE(k);
        std::atomic<bool> cancelled{false};
        int reached = 0;
        observer.onCheckpoint = [&](int index) {
            reached = index + 1;
            if (index == k)
                cancelled.store(true);
        };
        EXPECT_EQ(buildPositionChain(context, stereoDescription(0), cancelled), nullptr);
        EXPECT_EQ(reached, k + 1);
    }
}

} // namespace
} // namespace position_chain_builder_test
} // namespace halvo::test
