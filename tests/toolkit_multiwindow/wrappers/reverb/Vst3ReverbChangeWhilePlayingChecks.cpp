// A change made while sound plays is heard as a change, never as a gap: stereo noise through the
// VST 3 adapter, fully wet, with each change a host or a user makes (automation in the process
// call with no gesture of ours, a position chosen in the editor, leaving bypass, a state loaded),
// in real time (paced at the block period) and offline. The level is measured in 20 ms windows from
// the change on: none may fall more than 3 dB under the lower of the steady levels before and after.
// Also: an impulse after a change made in silence is answered whole, and a tail ringing at a change
// rings on; and automation in steps keeps one build in flight, about one per 1.5 s of audio, the
// last value built next once it has settled. Built optimised only (the release tree runs it): the
// real-time cases are paced, and the sanitizers would only make them slower than real time.

#include "Vst3HostedReverb.h"

#include "BuildWatch.h"
#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PositionProcessorChain.h"
#include "support/NewestBuildEnded.h"
#include "support/PollUntil.h"
#include "support/Signals.h"
#include "toolkit_multiwindow/ParameterFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vst3_reverb_change_while_playing_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

constexpr double kRate = 44100.0;
constexpr int32 kBlock = 256;
// A ramp runs over blocks 200 to 700; a single change comes at block 120, when the reverb of the
// noise has built up (0.7 s: within 0.1 dB of its level with the hall's 1.8 s).
constexpr int kRampFirstBlock = 200;
constexpr int kRampLastBlock = 700;
constexpr int kChangeBlock = 120;
constexpr std::size_t kWindow = 882; // 20 ms
constexpr double kSteadySeconds = 0.25;
constexpr double kAfterSeconds = 1.0;
constexpr double kLargestDipDb = 3.0;
constexpr int kCello = 3;

ParamValue normalised(const HostedEffect& host, const char* id, float plain) {
    AudioPluginBase& plugin = host.plugin();
    return plugin.getParameterFormat(plugin.getParameterIndex(id))->unmapValue(plain);
}

void automate(const HostedEffect& host, ParameterChanges& block, const char* id, float plain) {
    block.add(host.id(id), {{0, normalised(host, id, plain)}});
}

// The plain value of a ramp from `from` to `to` over the ramp's blocks.
float ramp(int block, float from, float to) {
    const float x =
        static_cast<float>(block - kRampFirstBlock) / static_cast<float>(kRampLastBlock - kRampFirstBlock);
    return from + (to - from) * std::clamp(x, 0.0f, 1.0f);
}

bool builtTheNewestChain(const HostedEffect& host) {
    const auto* faded = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
    return faded != nullptr && halvo::test::newestBuildEnded(faded->getFeeder());
}

double powerOf(const Planar& output, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const auto& channel : output)
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    return sum / static_cast<double>(to - from);
}

double decibels(double ratio) { return 10.0 * std::log10(ratio); }

struct Change {
    const char* name;
    int firstBlock; // the block of the first change
    int lastBlock;  // the block of the last change
    // Before block `index` is played: the case's change, into the block's parameter changes or
    // made on the instance between blocks as a host's main thread does.
    std::function<void(HostedEffect&, int index, ParameterChanges&)> make;
};

class Vst3ReverbChangeWhilePlayingTest : public ReverbScenarioTest {
  protected:
    // A fresh instance, fully wet, active in the mode; in real time it waits (in silence) until its
    // first chain is built, which the first sound then plays at once.
    static void start(HostedEffect& host, int32 mode) {
        ASSERT_TRUE(host.initialised);
        ASSERT_EQ(host.effect->setParamNormalized(host.id("dryWet"), 1.0), kResultOk);
        host.activate(kBlock, kRate, mode);
        if (mode == kRealtime) {
            const Planar silence(2, std::vector<float>(kBlock, 0.0f));
            ASSERT_TRUE(pollUntil([&] {
                host.play(silence, kBlock, mode);
                return builtTheNewestChain(host);
            }));
        }
    }

    // Plays input in blocks, each with the changes `make` adds; in real time one block per block
    // period.
    static Planar play(HostedEffect& host, const Planar& input, int32 mode,
                       const std::function<void(HostedEffect&, int, ParameterChanges&)>& make) {
        const std::size_t length = input[0].size();
        Planar output(2, std::vector<float>(length, 0.0f));
        Planar block(2, std::vector<float>(kBlock));
        const auto began = std::chrono::steady_clock::now();
        for (std::size_t frame = 0; frame < length; frame += kBlock) {
            const int index = static_cast<int>(frame / kBlock);
            if (mode == kRealtime)
                std::this_thread::sleep_until(began + std::chrono::duration<double>(static_cast<double>(frame) / kRate));
            ParameterChanges changes;
            if (make)
                make(host, index, changes);
            const auto n = std::min<std::size_t>(kBlock, length - frame);
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(frame), n, block[c].begin());
            float* in[2] = {block[0].data(), block[1].data()};
            float* out[2] = {output[0].data() + frame, output[1].data() + frame};
            host.processBlock(in, out, static_cast<int32>(n), mode, &changes);
        }
        return output;
    }
};

std::vector<char> stateAtShortNarrow() {
    HostedEffect host;
    EXPECT_TRUE(host.initialised);
    EXPECT_EQ(host.effect->setParamNormalized(host.id("dryWet"), 1.0), kResultOk);
    editWithGesture(host.plugin(), "reverbTime", kShortReverbTime);
    editWithGesture(host.plugin(), "width", kNarrowWidth);
    return host.save();
}

TEST_F(Vst3ReverbChangeWhilePlayingTest, NoWindowFallsMoreThan3DbUnderTheSteadyLevels) {
    const std::vector<char> loaded = stateAtShortNarrow();
    const Change changes[] = {
        {"ReverbTimeRamp", kRampFirstBlock, kRampLastBlock,
         [](HostedEffect& host, int index, ParameterChanges& block) {
             if (index >= kRampFirstBlock && index <= kRampLastBlock)
                 automate(host, block, "reverbTime", ramp(index, 1.8f, kShortReverbTime));
         }},
        {"WidthRamp", kRampFirstBlock, kRampLastBlock,
         [](HostedEffect& host, int index, ParameterChanges& block) {
             if (index >= kRampFirstBlock && index <= kRampLastBlock)
                 automate(host, block, "width", ramp(index, 1.0f, 0.0f));
         }},
        {"ReverbTime", kChangeBlock, kChangeBlock,
         [](HostedEffect& host, int index, ParameterChanges& block) {
             if (index == kChangeBlock)
                 automate(host, block, "reverbTime", kShortReverbTime);
         }},
        {"Position", kChangeBlock, kChangeBlock,
         [](HostedEffect& host, int index, ParameterChanges&) {
             if (index == kChangeBlock) {
                 ASSERT_TRUE(reverb(host.plugin()).getImpulseViewModel().setCurrentPositionIndex(kCello));
             }
         }},
        {"EqualiserBand", kChangeBlock, kChangeBlock,
         [](HostedEffect& host, int index, ParameterChanges& block) {
             if (index != kChangeBlock)
                 return;
             automate(host, block, "eq1enabled", 1.0f);
             automate(host, block, "eq1gain", std::pow(10.0f, 12.0f / 20.0f));
         }},
        {"LeavingBypass", kChangeBlock, kChangeBlock,
         [](HostedEffect& host, int index, ParameterChanges& block) {
             if (index == kChangeBlock - 60)
                 automate(host, block, "bypass", 1.0f);
             if (index == kChangeBlock)
                 automate(host, block, "bypass", 0.0f);
         }},
        {"StateLoad", kChangeBlock, kChangeBlock,
         [&loaded](HostedEffect& host, int index, ParameterChanges&) {
             if (index == kChangeBlock)
                 host.restore(loaded);
         }},
    };
    for (const int32 mode : {kRealtime, kOffline}) {
        SCOPED_TRACE(mode == kRealtime ? "real time" : "offline");
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            HostedEffect host;
            start(host, mode);
            const std::size_t changeFrame = static_cast<std::size_t>(change.firstBlock) * kBlock;
            const std::size_t length =
                static_cast<std::size_t>(change.lastBlock) * kBlock + static_cast<std::size_t>(kAfterSeconds * kRate);
            const Planar output = play(host, randomChannels(2, length, 7, 0.3f), mode, change.make);
            const auto steady = static_cast<std::size_t>(kSteadySeconds * kRate);
            // Bypassed, the steady level before is the delayed input's.
            const double before = powerOf(output, changeFrame - steady, changeFrame);
            const double after = powerOf(output, length - steady, length);
            ASSERT_GT(before, 1e-4);
            ASSERT_GT(after, 1e-4);
            const double floor = std::min(before, after);
            double lowest = 0.0;
            std::size_t lowestAt = 0;
            for (std::size_t at = changeFrame; at + kWindow <= length; at += kWindow) {
                const double dip = decibels(powerOf(output, at, at + kWindow) / floor);
                if (dip < lowest) {
                    lowest = dip;
                    lowestAt = at;
                }
            }
            EXPECT_GE(lowest, -kLargestDipDb) << "at " << static_cast<double>(lowestAt) / kRate << " s; steady "
                                              << decibels(before) << " dB before, " << decibels(after) << " after";
        }
    }
}

// Offline a ramp swaps chains every 50 ms, so one crossfade follows another. Chains of one place
// sound alike, and a law that lets their amplitudes swell would make the ramp louder than either
// end and flutter at the swap rate: the ramp's mean level stays within 0.3 dB of the higher steady
// level and no 20 ms window rises 1.2 dB above it. And the export follows the 2.9 s ramp that
// closely: a chain built for each 50 ms of it (2,304 samples, 50 ms rounded up to the automation
// grid of 256), for its first block and for the value it ends on: from 55 to 58 chains.
TEST_F(Vst3ReverbChangeWhilePlayingTest, AnOfflineRampNeitherSwellsNorFlutters) {
    constexpr std::int64_t kGrid = 256;
    constexpr auto kFollowedEvery = (static_cast<std::int64_t>(0.05 * kRate + 0.5) + kGrid - 1) / kGrid * kGrid;
    struct Ramp {
        const char* id;
        float from;
        float to;
    };
    for (const Ramp r : {Ramp{"reverbTime", 1.8f, kShortReverbTime}, Ramp{"width", 1.0f, 0.0f}}) {
        SCOPED_TRACE(r.id);
        BuildWatch watch;
        HostedEffect host;
        watch.attach(host.plugin());
        start(host, kOffline);
        const int buildsBefore = watch.begun();
        const std::size_t first = static_cast<std::size_t>(kRampFirstBlock) * kBlock;
        const std::size_t last = static_cast<std::size_t>(kRampLastBlock) * kBlock;
        const std::size_t length = last + static_cast<std::size_t>(kAfterSeconds * kRate);
        const Planar output =
            play(host, randomChannels(2, length, 7, 0.3f), kOffline, [&r](HostedEffect& h, int index, ParameterChanges& block) {
                if (index >= kRampFirstBlock && index <= kRampLastBlock)
                    automate(h, block, r.id, ramp(index, r.from, r.to));
            });
        const auto steady = static_cast<std::size_t>(kSteadySeconds * kRate);
        const double ceiling = std::max(powerOf(output, first - steady, first), powerOf(output, length - steady, length));
        double highest = -100.0;
        for (std::size_t at = first; at + kWindow <= last; at += kWindow)
            highest = std::max(highest, decibels(powerOf(output, at, at + kWindow) / ceiling));
        const double mean = decibels(powerOf(output, first, last) / ceiling);
        EXPECT_LE(mean, 0.3) << "highest window " << highest << " dB";
        EXPECT_LE(highest, 1.2) << "mean " << mean << " dB";
        const auto followed = static_cast<int>(static_cast<std::int64_t>(last - first) / kFollowedEvery);
        const int builds = watch.begun() - buildsBefore;
        RecordProperty(std::string("builds_") + r.id, builds);
        EXPECT_GE(builds, followed);
        EXPECT_LE(builds, followed + 3);
    }
}

// An impulse after a change made in silence is answered by the new chain whole: its energy from
// 0.1 s on within 1 dB of an instance loaded at that value. A tail that rings when the reverb time
// moves a little keeps its energy (0.5 to 1 s after its impulse) within 1 dB of the same tail
// without the change.
TEST_F(Vst3ReverbChangeWhilePlayingTest, AnImpulseAfterAChangeInSilenceAndATailAtAChangeAreWhole) {
    const std::vector<char> loaded = stateAtShortNarrow();
    const std::size_t impulseAt = 50 * kBlock;
    const std::size_t length = impulseAt + static_cast<std::size_t>(1.2 * kRate);
    Planar input(2, std::vector<float>(length, 0.0f));
    for (auto& channel : input)
        channel[impulseAt] = 1.0f;
    const auto energyFrom = [&](const Planar& output, double from, double to) {
        return powerOf(output, impulseAt + static_cast<std::size_t>(from * kRate),
                       impulseAt + static_cast<std::size_t>(to * kRate));
    };
    const auto render = [&](int32 mode, const std::function<void(HostedEffect&, int, ParameterChanges&)>& make,
                            const std::vector<char>* state) {
        HostedEffect host;
        if (state != nullptr)
            host.restore(*state);
        start(host, mode);
        // In real time the change's chain is built in the silence before the impulse.
        return play(host, input, mode, [&](HostedEffect& h, int index, ParameterChanges& block) {
            if (make)
                make(h, index, block);
            if (mode == kRealtime && index == 10) {
                ASSERT_TRUE(pollUntil([&] { return builtTheNewestChain(h); }));
            }
        });
    };
    for (const int32 mode : {kRealtime, kOffline}) {
        SCOPED_TRACE(mode == kRealtime ? "real time" : "offline");
        const Planar reference = render(kOffline, {}, &loaded);
        const Planar changed = render(
            mode,
            [](HostedEffect& host, int index, ParameterChanges& block) {
                if (index == 5) {
                    automate(host, block, "reverbTime", kShortReverbTime);
                    automate(host, block, "width", kNarrowWidth);
                }
            },
            nullptr);
        EXPECT_NEAR(decibels(energyFrom(changed, 0.1, 1.0) / energyFrom(reference, 0.1, 1.0)), 0.0, 1.0);

        const Planar still = render(mode, {}, nullptr);
        const int changeBlock = static_cast<int>((impulseAt + static_cast<std::size_t>(0.3 * kRate)) / kBlock);
        const Planar moved = render(
            mode,
            [changeBlock](HostedEffect& host, int index, ParameterChanges& block) {
                if (index == changeBlock)
                    automate(host, block, "reverbTime", 1.75f);
            },
            nullptr);
        EXPECT_NEAR(decibels(energyFrom(moved, 0.5, 1.0) / energyFrom(still, 0.5, 1.0)), 0.0, 1.0);
    }
}

// Ardour's export of a reopened session: the state loaded, the instance activated for real time and
// played for a while (how long differs from run to run), then set up offline, deactivated and
// activated again, and the session exported with its automation from the first block. Every
// export is the same file, sample for sample.
TEST_F(Vst3ReverbChangeWhilePlayingTest, AnAutomatedExportIsTheSameOnEveryRun) {
    const std::vector<char> session = stateAtShortNarrow();
    const Planar music = randomChannels(2, static_cast<std::size_t>(0.8 * kRate), 11, 0.3f);
    const auto automation = [](HostedEffect& host, int index, ParameterChanges& block) {
        if (index == 0)
            automate(host, block, "reverbTime", 1.2f);
        if (index == 40)
            automate(host, block, "width", 0.6f);
        if (index == 90)
            automate(host, block, "reverbTime", 2.4f);
    };
    std::optional<Planar> first;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        host.restore(session);
        host.activate(kBlock, kRate, kRealtime);
        const Planar roll = randomChannels(2, static_cast<std::size_t>(kBlock) * (1 + 7 * run), 3, 0.3f);
        host.play(roll, kBlock, kRealtime);
        host.setActive(false);
        host.activate(kBlock, kRate, kOffline);
        const Planar exported = Vst3ReverbChangeWhilePlayingTest::play(host, music, kOffline, automation);
        if (!first)
            first = exported;
        else
            EXPECT_TRUE(exported == *first) << "differs from the first export";
    }
}

const halvo::tarrow::ChainParameterFollower& follower(const HostedEffect& host) {
    return reverb(host.plugin()).getChainParameterFollower();
}

double sentTimeStretch(const HostedEffect& host) {
    const auto sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
    return sent ? sent->timeStretch : 0.0;
}

// The chain of the newest description plays, faded in whole. Read on the thread that processes.
bool playsTheNewestChain(const HostedEffect& host) {
    const auto* faded = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
    return faded != nullptr && faded->getCurrent() != nullptr && faded->isSettled() &&
           faded->getPlayingGeneration() == faded->getFeeder().getRequestedGeneration();
}

// Reverb Time automated in steps, as a control surface, thinned automation or a ramp sends it:
// from 1.8 s up towards 3.6 s, each value held a number of blocks of 512 at 44.1 kHz (8 blocks:
// 93 ms, longer than the 50 ms a lone value needs to settle), the last one held on. Real time, one
// block after another as a host plays them; after each block the test lets the follower's worker
// finish what the block woke it for, so that hand-overs are counted, not raced.
class Vst3ReverbSteppedRampTest : public ReverbScenarioTest {
  protected:
    static constexpr std::size_t kStepBlocks = 8;
    static constexpr float kHallReverbTime = 1.8f;
    static constexpr float kLongestReverbTime = 3.6f;
    // Enough for the last value to settle after its own step: 50 ms and a block.
    static constexpr std::size_t kSettleBlocks = 6;

    void SetUp() override {
        ReverbScenarioTest::SetUp();
        made.emplace();
        ASSERT_TRUE(host().initialised);
        host().activate(kResponseBlock, kResponseRate, kRealtime);
        ASSERT_TRUE(pollUntil([&] {
            play(std::nullopt);
            return playsTheNewestChain(host());
        }));
    }

    HostedEffect& host() { return *made; }

    // The value of step `step` of `steps`.
    static float stepValue(std::size_t step, std::size_t steps) {
        return kHallReverbTime + (kLongestReverbTime - kHallReverbTime) * static_cast<float>(step + 1) /
                                     static_cast<float>(steps);
    }

    // One block of noise, with the value as automation when there is one.
    void play(std::optional<float> reverbTime) {
        ParameterChanges changes;
        if (reverbTime)
            changes.add(host().id("reverbTime"), {{0, normalised(host(), "reverbTime", *reverbTime)}});
        host().play(noise, kResponseBlock, kRealtime,
                    [&](std::size_t) -> IParameterChanges* { return &changes; });
        ASSERT_TRUE(pollUntil([&] { return !follower(host()).isHandOverDue(); }));
    }

    // `steps` values held `held` blocks each, then the last for `holdBlocks` more; after every
    // block `between`.
    void playSteps(std::size_t held, std::size_t steps, std::size_t holdBlocks,
                   const std::function<void()>& between) {
        for (std::size_t block = 0; block < steps * held + holdBlocks; ++block) {
            play(stepValue(std::min(block / held, steps - 1), steps));
            between();
        }
    }

    const halvo::tarrow::audioprocessor::ImpulseAudioProcessor::Faded::ProcessorFeeder& feeder() {
        return reverb(host().plugin()).getImpulseAudioProcessor().getFadedProcessor()->getFeeder();
    }

    std::optional<HostedEffect> made;
    const Planar noise = randomChannels(2, kResponseBlock, 13, 0.3f);
};

// Builds held on their loader threads: the first step starts one, and no later step throws it
// away. Once it lands and plays, the last value, settled meanwhile, is handed over next, in the
// following block, well before 1.5 s of audio have passed since the first.
TEST_F(Vst3ReverbSteppedRampTest, ABuildUnderWayLandsAndTheLastValueIsBuiltNext) {
    constexpr std::size_t kSteps = 6;
    const std::uint64_t handOversBefore = follower(host()).getHandOvers();
    const std::uint64_t requestedBefore = feeder().getRequestedGeneration();
    {
        HeldBuilds builds(reverb(host().plugin()).getImpulseAudioProcessor());
        playSteps(kStepBlocks, kSteps, kStepBlocks + kSettleBlocks, [] {});
        EXPECT_EQ(follower(host()).getHandOvers() - handOversBefore, 1u);
        EXPECT_EQ(feeder().getRequestedGeneration() - requestedBefore, 1u);
    }
    ASSERT_TRUE(pollUntil([&] { return halvo::test::newestBuildEnded(feeder()); }));
    std::size_t blocks = 0;
    while (follower(host()).getHandOvers() - handOversBefore < 2 && blocks < kStepBlocks * kSteps) {
        play(std::nullopt);
        ++blocks;
    }
    // One block takes the chain into play, the next hands the last value over.
    EXPECT_LE(blocks, 2u) << "the last value waited for the ramp spacing";
    EXPECT_NEAR(sentTimeStretch(host()), stepValue(kSteps - 1, kSteps) / kHallReverbTime, 1e-5);
}

// Builds that are done before the next block (the host waits for each), 1.2 s of values that
// change every block or hold 8 blocks (longer than 50 ms): about one build per 1.5 s of audio (here
// the first value's and the last's), not one per step, and the last value handed over once it has
// held 50 ms longer than the steps did.
TEST_F(Vst3ReverbSteppedRampTest, StepsStartAboutOneBuildPerRampSpacingAndTheLastValueFollows) {
    constexpr std::size_t kRampBlocks = 104; // 1.2 s
    constexpr std::size_t kRampSpacingBlocks = 130;
    for (const std::size_t held : {std::size_t{1}, kStepBlocks}) {
        SCOPED_TRACE(held);
        const std::size_t steps = kRampBlocks / held;
        const std::uint64_t handOversBefore = follower(host()).getHandOvers();
        playSteps(held, steps, kSettleBlocks,
                  [&] { ASSERT_TRUE(pollUntil([&] { return halvo::test::newestBuildEnded(feeder()); })); });
        const double seconds = static_cast<double>(kRampBlocks * kResponseBlock) / kResponseRate;
        const auto most =
            static_cast<std::uint64_t>(seconds / halvo::tarrow::ChainParameterFollower::kRampSpacingSeconds) +
            2;
        EXPECT_LE(follower(host()).getHandOvers() - handOversBefore, most);
        EXPECT_NEAR(sentTimeStretch(host()), stepValue(steps - 1, steps) / kHallReverbTime, 1e-5);
        // Held for the ramp spacing: the next shape is a change of its own.
        for (std::size_t block = 0; block < kRampSpacingBlocks; ++block)
            play(stepValue(steps - 1, steps));
    }
}

// Ardour 7's export as its calls show it: processing set up for real time with blocks of 1024 and
// activated, a few silent real-time blocks (how many differs from run to run), silent offline blocks
// while the transport stands, then the export from a pre-roll whose first blocks are cut 16 samples
// apart from one run to the next (1024, 704, 64 and 256 samples, or 1024, 688, 64 and 272), every
// block with its project position and the automated Reverb Time at its start, at its end and at the
// automation's corners between. A ramp into the stretched range (1.75 to 1.95 s) at 44.1 and 96 kHz:
// five exports, the same file sample for sample.
TEST_F(Vst3ReverbChangeWhilePlayingTest, AnExportIsTheSameWhereverTheHostCutsItsBlocks) {
    constexpr int32 kHostBlock = 1024;
    constexpr double kRampFrom = 1.75;
    constexpr double kRampTo = 1.95;
    constexpr double kRampStart = 0.1; // seconds of the project
    constexpr double kRampEnd = 0.15;
    constexpr double kLength = 0.2;
    constexpr int kRuns = 5;
    for (const double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto frames = static_cast<std::int64_t>(kLength * rate);
        const Planar music = randomChannels(2, static_cast<std::size_t>(frames), 13, 0.3f);
        std::optional<Planar> first;
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(run);
            HostedEffect host;
            ASSERT_TRUE(host.initialised);
            // The session as saved: fully wet, at the ramp's first value.
            ASSERT_EQ(host.effect->setParamNormalized(host.id("dryWet"), 1.0), kResultOk);
            editWithGesture(host.plugin(), "reverbTime", static_cast<float>(kRampFrom));
            const ParamID reverbTime = host.id("reverbTime");
            const auto rampStart = static_cast<double>(std::llround(kRampStart * rate));
            const auto rampEnd = static_cast<double>(std::llround(kRampEnd * rate));
            const auto normalisedAt = [&](std::int64_t position) {
                const double x =
                    std::clamp((static_cast<double>(position) - rampStart) / (rampEnd - rampStart), 0.0, 1.0);
                const double from = normalised(host, "reverbTime", static_cast<float>(kRampFrom));
                const double to = normalised(host, "reverbTime", static_cast<float>(kRampTo));
                return from + (to - from) * x;
            };
            host.activate(kHostBlock, rate, kRealtime);
            Planar in(2, std::vector<float>(kHostBlock, 0.0f));
            Planar out(2, std::vector<float>(kHostBlock, 0.0f));
            Planar exported(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
            ProcessContext context{};
            context.sampleRate = rate;
            // One block from `position` of the project; only what falls in [0, frames) is music, and
            // nothing while the transport stands.
            const auto block = [&](std::int64_t position, int32 n, int32 mode, bool rolling = true) {
                for (std::size_t c = 0; c < 2; ++c)
                    for (int32 i = 0; i < n; ++i) {
                        const std::int64_t at = position + i;
                        in[c][static_cast<std::size_t>(i)] =
                            rolling && at >= 0 && at < frames ? music[c][static_cast<std::size_t>(at)] : 0.0f;
                    }
                // As Ardour sends automation: the value at the block's start and end, and at each
                // point of the automation line in between.
                std::vector<std::pair<int32, ParamValue>> points{{0, normalisedAt(position)}};
                for (const double corner : {kRampStart, kRampEnd}) {
                    const auto at = static_cast<std::int64_t>(std::llround(corner * rate)) - position;
                    if (at > 0 && at < n)
                        points.emplace_back(static_cast<int32>(at), normalisedAt(position + at));
                }
                points.emplace_back(n, normalisedAt(position + n));
                ParameterChanges changes;
                changes.add(reverbTime, points);
                context.projectTimeSamples = position;
                float* inputs[2] = {in[0].data(), in[1].data()};
                float* outputs[2] = {out[0].data(), out[1].data()};
                host.processBlock(inputs, outputs, n, mode, &changes, &context);
                for (std::size_t c = 0; c < 2; ++c)
                    for (int32 i = 0; i < n; ++i) {
                        const std::int64_t at = position + i;
                        if (rolling && at >= 0 && at < frames)
                            exported[c][static_cast<std::size_t>(at)] = out[c][static_cast<std::size_t>(i)];
                    }
            };
            const int32 stopped = 256;
            for (int k = 0; k < 2 + run; ++k)
                block(stopped, kHostBlock, kRealtime, false);
            for (int k = 0; k < 3; ++k)
                block(stopped, kHostBlock, kOffline, false);
            const int32 shift = run % 2 == 0 ? 0 : 16;
            block(-1792 + shift, kHostBlock, kOffline);
            block(-768 + shift, 704 - shift, kOffline);
            block(-64, 64, kOffline);
            block(0, 256 + shift, kOffline);
            for (std::int64_t position = 256 + shift; position < frames; position += kHostBlock)
                block(position, kHostBlock, kOffline);
            if (!first)
                first = exported;
            else
                EXPECT_TRUE(exported == *first) << "differs from the first export";
        }
    }
}

} // namespace vst3_reverb_change_while_playing_test
