// A change is heard whole through the VST 3 adapter where a sustained signal would hide its faults:
// the tail of a short hit that rings when Reverb Time moves is the new value's tail of the whole
// hit; in real time, with host blocks shorter than the set-up, a change made while noise plays is
// heard within a few blocks; and a set-up at another rate plays that rate's response, not the one
// the instance built before.

#include "BuildWatch.h"
#include "ReverbScenarioSupport.h"
#include "Vst3HostedReverb.h"

#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionProcessorChain.h"
#include "support/NewestBuildEnded.h"
#include "support/PollUntil.h"
#include "support/Signals.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vst3_reverb_change_heard_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using Faded = halvo::tarrow::audioprocessor::ImpulseAudioProcessor::Faded;

const Faded& engineOf(const HostedEffect& host) {
    return *reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
}

double energyOf(const Planar& signal, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const auto& channel : signal)
        for (std::size_t i = from; i < std::min(to, channel.size()); ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    return sum;
}

double decibels(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); }

class Vst3ReverbChangeHeardTest : public ReverbScenarioTest {};

// 50 ms of noise, then silence; fully wet, offline. Reverb Time moves from the hall's 1.8 s to
// 1.75 s in the block at 0.9 s, while the hit's tail rings: the chain of the new value must have
// heard the whole hit, so once its crossfade is over the tail (1.0 to 1.5 s) is the one an
// instance set to 1.75 s from the start plays: its energy within 0.5 dB, its samples within 1e-4
// of the tail's peak. A chain that heard too little of the past plays silence there.
TEST_F(Vst3ReverbChangeHeardTest, ATailRingingAtAChangeGoesOnAsTheNewValuesTailOfTheWholeHit) {
    constexpr float kMoved = 1.75f;
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kResponseRate); };
    Planar input(2, std::vector<float>(at(1.5), 0.0f));
    const Planar hit = randomChannels(2, at(0.05), 31, 0.3f);
    for (std::size_t c = 0; c < 2; ++c)
        std::copy(hit[c].begin(), hit[c].end(), input[c].begin());
    const std::size_t changeBlock = at(0.9) / kResponseBlock * kResponseBlock;

    const auto render = [&](bool movedAtTheStart, bool movedWhileRinging) {
        HostedEffect host;
        EXPECT_TRUE(host.initialised);
        EXPECT_EQ(host.effect->setParamNormalized(host.id("dryWet"), 1.0), kResultOk);
        if (movedAtTheStart)
            editWithGesture(host.plugin(), "reverbTime", kMoved);
        host.activate(kResponseBlock, kResponseRate, kOffline);
        ParameterChanges change;
        host.automate(change, "reverbTime", kMoved);
        return host.play(input, kResponseBlock, kOffline, [&](std::size_t frame) -> IParameterChanges* {
            return movedWhileRinging && frame == changeBlock ? &change : nullptr;
        });
    };
    const Planar moved = render(false, true);
    const Planar reference = render(true, false);

    const double tail = energyOf(moved, at(1.0), at(1.5));
    const double expected = energyOf(reference, at(1.0), at(1.5));
    ASSERT_GT(expected, 0.0);
    RecordProperty("tail_against_reference_db", std::to_string(decibels(tail / expected)));
    EXPECT_NEAR(decibels(tail / expected), 0.0, 0.5)
        << "the tail from 1.0 to 1.5 s: " << decibels(tail / static_cast<double>(2 * (at(1.5) - at(1.0))))
        << " dBFS against " << decibels(expected / static_cast<double>(2 * (at(1.5) - at(1.0)))) << " dBFS";
    float peak = 0.0f;
    float worst = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = at(1.0); i < at(1.5); ++i) {
            peak = std::max(peak, std::fabs(reference[c][i]));
            worst = std::max(worst, std::fabs(moved[c][i] - reference[c][i]));
        }
    RecordProperty("largest_difference_of_peak", std::to_string(worst / peak));
    EXPECT_LE(worst, 1e-4f * peak) << "peak " << peak;
}

// Real time, host blocks of 64 after a set-up for 256 and for 512: Reverb Time moves while noise
// plays, and each round of the new chain's priming is held until the host has played nine more
// blocks, so the chain arrives 576 samples behind (more than a set-up's block), as it does when a
// loader is slow. It must catch up and be heard within 20 ms of audio (14 blocks); a catch-up
// that only keeps pace with the blocks never ends.
TEST_F(Vst3ReverbChangeHeardTest, InRealTimeBlocksShorterThanTheSetUpHearAChangeSoon) {
    constexpr int32 kHostBlock = 64;
    constexpr int kBehindBlocks = 9;
    constexpr std::size_t kHeardWithin = 14;  // blocks: 20 ms
    constexpr std::size_t kGuardBlocks = 140; // 0.2 s
    for (const int32 setUp : {256, 512}) {
        SCOPED_TRACE(setUp);
        BuildWatch watch;
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        watch.attach(host.plugin());
        host.activate(setUp, kResponseRate, kRealtime);
        const auto& engine = engineOf(host);
        const auto& feeder = engine.getFeeder();
        std::uint64_t seed = 40;
        const auto play = [&](IParameterChanges* changes = nullptr) {
            const Planar noise = randomChannels(2, kHostBlock, static_cast<unsigned>(++seed), 0.3f);
            host.play(noise, kHostBlock, kRealtime, [changes](std::size_t) { return changes; });
        };
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        // The first chain, built while the host waits, plays alone.
        ASSERT_TRUE(pollUntil([&] {
            if (!halvo::test::newestBuildEnded(feeder)) {
                pause();
                return false;
            }
            play();
            return engine.getCurrent() != nullptr && engine.isSettled() &&
                   engine.getPlayingGeneration() == feeder.getRequestedGeneration();
        }));

        const std::uint64_t before = feeder.getRequestedGeneration();
        watch.holdPriming(true);
        ParameterChanges change;
        host.automate(change, "reverbTime", 1.2f);
        play(&change);
        // On until the follower hands the value over; then the host plays only while a round waits.
        ASSERT_TRUE(pollUntil([&] {
            if (feeder.getRequestedGeneration() > before && feeder.getEndedGeneration() >= before + 1)
                return true;
            if (watch.roundWaiting()) {
                for (int b = 0; b < kBehindBlocks; ++b)
                    play();
                watch.releaseRound();
            } else if (feeder.getRequestedGeneration() == before) {
                play();
            } else {
                pause();
            }
            return false;
        }));
        watch.holdPriming(false);
        ASSERT_GT(watch.begun(), 1);

        std::size_t blocks = 0;
        while (engine.getPlayingGeneration() < before + 1 && blocks < kGuardBlocks) {
            play();
            ++blocks;
        }
        RecordProperty("heard_after_blocks_" + std::to_string(setUp), static_cast<int>(blocks));
        EXPECT_LE(blocks, kHeardWithin) << "the change was heard after " << blocks << " blocks of " << kHostBlock
                                        << (blocks == kGuardBlocks ? " (never)" : "");
    }
}

// One instance set up at 44.1 kHz renders an impulse, then the host sets it up at 48 kHz: the
// impulse it renders there is the one a fresh instance renders at 48 kHz, within 1e-5, not the
// 44.1 kHz microphones played at the new rate.
TEST_F(Vst3ReverbChangeHeardTest, ASetUpAtAnotherRateRendersThatRatesResponse) {
    constexpr double kNewRate = 48000.0;
    const auto impulseAt = [](double rate) {
        Planar input(2, std::vector<float>(static_cast<std::size_t>(0.15 * rate), 0.0f));
        for (auto& channel : input)
            channel[static_cast<std::size_t>(0.02 * rate)] = 1.0f;
        return input;
    };
    HostedEffect reused;
    ASSERT_TRUE(reused.initialised);
    reused.activate(kResponseBlock, kResponseRate, kOffline);
    // A block with sound in it waits for the chain of 44.1 kHz.
    Planar click(2, std::vector<float>(kResponseBlock, 0.0f));
    click[0][0] = click[1][0] = 1.0f;
    reused.play(click, kResponseBlock, kOffline);
    reused.setActive(false);
    reused.activate(kResponseBlock, kNewRate, kOffline);
    const Planar response = reused.play(impulseAt(kNewRate), kResponseBlock, kOffline);

    HostedEffect fresh;
    ASSERT_TRUE(fresh.initialised);
    fresh.activate(kResponseBlock, kNewRate, kOffline);
    const Planar reference = fresh.play(impulseAt(kNewRate), kResponseBlock, kOffline);
    ASSERT_GT(energyOf(reference, 0, reference[0].size()), 1e-3);
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        expectNearReference(response[c], reference[c]);
    }
}


// Real time, fully wet, a 220 Hz tone (faded in over 50 ms) in blocks of 512: Reverb Time moves
// to 1.5 s, and while that chain is still being primed, to 1.2 s. The host then waits while the
// first one finishes, plays the block that begins its crossfade and the one that hands the second
// value over, and waits again until that build is done too: it arrives 1,024 samples into a 2,205
// sample crossfade. It waits for that crossfade to end before its own begins; swapped in at once,
// it cuts the crossfade short with a click. The reverb of the tone is the tone, so what the swaps
// add above 1.5 kHz is their own: every 30 ms Hann window from the first change to 0.3 s after the
// second chain plays stays within 20 dB of the window before the first change (the two crossfades
// add about 3 dB there; one cut short adds about 50 dB).
TEST_F(Vst3ReverbChangeHeardTest, ABuildThatLandsDuringACrossfadeWaitsForItsEndWithoutAClick) {
    constexpr double kPi = 3.141592653589793;
    constexpr std::size_t kWindow = 1323; // 30 ms
    BuildWatch watch;
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    watch.attach(host.plugin());
    ASSERT_EQ(host.effect->setParamNormalized(host.id("dryWet"), 1.0), kResultOk);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const auto& engine = engineOf(host);
    const auto& feeder = engine.getFeeder();
    Planar output(2);
    const auto play = [&](IParameterChanges* changes = nullptr) {
        const std::size_t from = output[0].size();
        Planar block(2, std::vector<float>(kResponseBlock));
        for (std::size_t i = 0; i < block[0].size(); ++i) {
            const double t = static_cast<double>(from + i) / kResponseRate;
            const double rise = 0.5 - 0.5 * std::cos(kPi * std::min(1.0, t / 0.05));
            block[0][i] = block[1][i] = static_cast<float>(0.5 * rise * std::sin(2.0 * kPi * 220.0 * t));
        }
        const Planar out = host.play(block, kResponseBlock, kRealtime, [changes](std::size_t) { return changes; });
        for (std::size_t c = 0; c < 2; ++c)
            output[c].insert(output[c].end(), out[c].begin(), out[c].end());
    };
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    const auto built = [&](std::uint64_t generation) {
        return feeder.getRequestedGeneration() >= generation && feeder.getEndedGeneration() >= generation;
    };
    // The first chain, built while the host waits, then half a second of the tone.
    ASSERT_TRUE(pollUntil([&] {
        if (!built(feeder.getRequestedGeneration())) {
            pause();
            return false;
        }
        play();
        return engine.getCurrent() != nullptr && engine.isSettled();
    }));
    while (output[0].size() < static_cast<std::size_t>(0.5 * kResponseRate))
        play();
    const std::uint64_t before = feeder.getRequestedGeneration();
    const std::size_t firstChange = output[0].size();

    watch.holdPriming(true);
    ParameterChanges toFirst;
    host.automate(toFirst, "reverbTime", 1.5f);
    play(&toFirst);
    std::size_t firstHeld = 1; // blocks
    ASSERT_TRUE(pollUntil([&] {
        if (watch.roundWaiting())
            return true;
        if (feeder.getRequestedGeneration() == before) {
            play();
            ++firstHeld;
        }
        pause();
        return false;
    }));
    // The second value settles once it has held 50 ms (five blocks) longer than the first did.
    ParameterChanges toSecond;
    host.automate(toSecond, "reverbTime", 1.2f);
    play(&toSecond);
    for (std::size_t b = 0; b < firstHeld + 6; ++b)
        play();
    watch.holdPriming(false);
    ASSERT_TRUE(pollUntil([&] {
        pause();
        return built(before + 1);
    }));
    play();
    ASSERT_EQ(engine.getPlayingGeneration(), before + 1);
    // The first chain plays: this block wakes the follower for the settled second value.
    play();
    ASSERT_TRUE(pollUntil([&] {
        pause();
        return built(before + 2);
    }));
    ASSERT_EQ(engine.getFadePosition(), 2 * kResponseBlock);
    std::size_t blocks = 0;
    while (engine.getPlayingGeneration() < before + 2 && blocks++ < 100)
        play();
    for (std::size_t played = output[0].size(); output[0].size() < played + static_cast<std::size_t>(0.3 * kResponseRate);)
        play();

    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto highBand = [&](std::size_t centre) {
            return hannBandPower(output[c], centre, kWindow, kResponseRate, 1500.0, 20000.0);
        };
        const double steady = highBand(firstChange - kWindow);
        double loudest = 0.0;
        std::size_t loudestAt = 0;
        for (std::size_t at = firstChange; at + kWindow < output[c].size(); at += kWindow / 4)
            if (highBand(at) > loudest) {
                loudest = highBand(at);
                loudestAt = at;
            }
        RecordProperty("loudest_above_steady_db_" + std::to_string(c), std::to_string(decibels(loudest / steady)));
        EXPECT_LT(decibels(loudest / steady), 20.0) << "at " << static_cast<double>(loudestAt - firstChange) / kResponseRate
                                                   << " s after the first change; steady " << decibels(steady) << " dB";
    }
}

} // namespace vst3_reverb_change_heard_test
