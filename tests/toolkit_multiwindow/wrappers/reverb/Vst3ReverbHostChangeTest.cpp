// Reverb Time and Width set by the host while the plug-in runs, with no gesture of ours (automation
// in the process call's parameter changes, a host's own controls through setParamNormalized), are
// heard. Offline from the block where they land, the same on every run, a ramp followed at most
// once per 50 ms of audio; in real time once the build in flight is done, a ramp keeping one build
// in flight, and nothing allocated (no build started) on the audio thread. The reference is an
// instance set by gestures: T30 within 0.05 s, samples within 1e-5.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace vst3_reverb_host_change_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

constexpr float kHallReverbTime = 1.8f;

// The normalised value of a plain one, as a host sends it.
ParamValue normalised(const HostedEffect& host, const char* id, float plain) {
    AudioPluginBase& plugin = host.plugin();
    return plugin.getParameterFormat(plugin.getParameterIndex(id))->unmapValue(plain);
}

const halvo::tarrow::ChainParameterFollower& follower(const HostedEffect& host) {
    return reverb(host.plugin()).getChainParameterFollower();
}

double sentTimeStretch(const HostedEffect& host) {
    const auto sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
    return sent ? sent->timeStretch : 0.0;
}

// Plays input with the changes fill makes for each block (named by its first frame).
Planar playWithChanges(HostedEffect& host, const Planar& input, int32 mode,
                       const std::function<void(std::size_t frame, ParameterChanges& block)>& fill) {
    std::optional<ParameterChanges> changes;
    return host.play(input, kResponseBlock, mode, [&](std::size_t frame) -> IParameterChanges* {
        changes.emplace();
        fill(frame, *changes);
        return &*changes;
    });
}

// The chain of the newest description plays, faded in whole. Read on the thread that processes.
bool playsTheNewestChain(const HostedEffect& host) {
    const auto* faded = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
    if (faded == nullptr)
        return false;
    const auto& feeder = faded->getFeeder();
    return feeder.getTakenGeneration() == feeder.getRequestedGeneration() && faded->getNext() == nullptr &&
           faded->isSettled() && faded->getCurrent() != nullptr;
}

// How the host hands over its values: as automation in the block, or from its own controls
// between blocks.
struct HostPath {
    const char* name;
    void (*set)(const HostedEffect& host, ParameterChanges& block, const char* id, float plain);
};

const HostPath kHostPaths[] = {
    {"Automation",
     [](const HostedEffect& host, ParameterChanges& block, const char* id, float plain) {
         block.add(host.id(id), {{0, normalised(host, id, plain)}});
     }},
    {"HostControl",
     [](const HostedEffect& host, ParameterChanges&, const char* id, float plain) {
         ASSERT_EQ(host.effect->setParamNormalized(host.id(id), normalised(host, id, plain)), kResultOk);
     }},
};

// The reference's values as a host path hands them over.
void setShortNarrow(const HostPath& path, HostedEffect& host, ParameterChanges& block) {
    path.set(host, block, "reverbTime", kShortReverbTime);
    path.set(host, block, "width", kNarrowWidth);
}

void expectResponseOf(const Planar& response, const ShortNarrow& reference) {
    ASSERT_GT(reference.reverbTime, 0.0);
    EXPECT_NEAR(reverbTimeOfResponse(response), reference.reverbTime, kReverbTimeTolerance);
    ASSERT_EQ(response.size(), reference.response.size());
    for (std::size_t c = 0; c < response.size(); ++c) {
        SCOPED_TRACE(c);
        expectNearReference(response[c], reference.response[c]);
    }
}

class Vst3ReverbHostChangeTest : public ReverbScenarioTest {};

// Each host path against one reference. Offline the change lands in the third block, before the
// impulse. In real time it is taken up off the audio thread while the host plays on; once its chain
// plays, a new pass (the host reactivates) answers the impulse as the reference does.
TEST_F(Vst3ReverbHostChangeTest, TheChangeIsHeardOfflineAndInRealTime) {
    const ShortNarrow reference = shortNarrowReference();
    const Planar music = randomChannels(2, kResponseBlock, 5, 0.3f);
    for (const HostPath& path : kHostPaths) {
        SCOPED_TRACE(path.name);
        {
            SCOPED_TRACE("offline");
            HostedEffect host;
            ASSERT_TRUE(host.initialised);
            host.activate(kResponseBlock, kResponseRate, kOffline);
            const Planar output =
                playWithChanges(host, impulse(), kOffline, [&](std::size_t frame, ParameterChanges& block) {
                    if (frame == 2 * kResponseBlock)
                        setShortNarrow(path, host, block);
                });
            expectResponseOf(fromTheImpulse(output), reference);
        }
        SCOPED_TRACE("real time");
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        host.activate(kResponseBlock, kResponseRate, kRealtime);
        playWithChanges(host, music, kRealtime,
                        [&](std::size_t, ParameterChanges& block) { setShortNarrow(path, host, block); });
        ASSERT_TRUE(pollUntil([&] {
            host.play(music, kResponseBlock, kRealtime);
            return sentTimeStretch(host) == 0.5 && playsTheNewestChain(host);
        }));
        EXPECT_GE(follower(host).getHandOvers(), 1u);
        host.setActive(false);
        host.setActive(true);
        expectResponseOf(fromTheImpulse(host.play(impulse(), kResponseBlock, kRealtime)), reference);
    }
}

// Width set by the host plays the width the same value set in the editor plays. At 0 % every
// reading of the value agrees; at 50 % and 200 % only the host's plain value read as the editor
// reads it does. Offline, the host's set lands in the third block, before the impulse.
TEST_F(Vst3ReverbHostChangeTest, AHostsWidthPlaysAsTheSameWidthSetInTheEditor) {
    for (const float width : {0.5f, 2.0f}) {
        SCOPED_TRACE(width);
        HostedEffect edited;
        ASSERT_TRUE(edited.initialised);
        editWithGesture(edited.plugin(), "width", width);
        edited.activate(kResponseBlock, kResponseRate, kOffline);
        const Planar reference = fromTheImpulse(edited.play(impulse(), kResponseBlock, kOffline));

        HostedEffect automated;
        ASSERT_TRUE(automated.initialised);
        automated.activate(kResponseBlock, kResponseRate, kOffline);
        const Planar response = fromTheImpulse(
            playWithChanges(automated, impulse(), kOffline, [&](std::size_t frame, ParameterChanges& block) {
                if (frame == 2 * kResponseBlock)
                    block.add(automated.id("width"), {{0, normalised(automated, "width", width)}});
            }));
        ASSERT_EQ(response.size(), reference.size());
        for (std::size_t c = 0; c < response.size(); ++c) {
            SCOPED_TRACE(c);
            expectNearReference(response[c], reference[c]);
        }
    }
}

// Band 2 switched on at +12 dB by the host without a gesture, as automation and from the host's
// own controls: offline it plays from its block as the same edit made in the editor does, the saved
// project keeps it and plays it the same when reopened. In real time the current position takes
// it up, as at a gesture's end, and its chain plays.
TEST_F(Vst3ReverbHostChangeTest, AHostsBandIsHeardSavedAndPlayedAgainWhenReopened) {
    constexpr float kLoud = 3.98107171f; // +12 dB
    const auto setBand = [&](const HostPath& path, HostedEffect& host, ParameterChanges& block) {
        path.set(host, block, "eq1enabled", 1.0f);
        path.set(host, block, "eq1gain", kLoud);
    };
    const auto renderOffline = [](HostedEffect& host,
                                  const std::function<void(std::size_t, ParameterChanges&)>& fill) {
        host.activate(kResponseBlock, kResponseRate, kOffline);
        return fromTheImpulse(playWithChanges(host, impulse(), kOffline, fill));
    };
    const auto expectNear = [](const Planar& response, const Planar& reference) {
        ASSERT_EQ(response.size(), reference.size());
        for (std::size_t c = 0; c < response.size(); ++c) {
            SCOPED_TRACE(c);
            expectNearReference(response[c], reference[c]);
        }
    };
    const auto none = [](std::size_t, ParameterChanges&) {};

    HostedEffect edited;
    ASSERT_TRUE(edited.initialised);
    editWithGesture(edited.plugin(), "eq1enabled", 1.0f);
    editWithGesture(edited.plugin(), "eq1gain", kLoud);
    const Planar reference = renderOffline(edited, none);
    {
        // The band is heard at all: without it the response differs far beyond the tolerance.
        HostedEffect untouched;
        ASSERT_TRUE(untouched.initialised);
        const Planar plain = renderOffline(untouched, none);
        float difference = 0.0f;
        for (std::size_t c = 0; c < plain.size(); ++c)
            for (std::size_t i = 0; i < plain[c].size(); ++i)
                difference = std::max(difference, std::fabs(plain[c][i] - reference[c][i]));
        ASSERT_GT(difference, 1e-3f);
    }

    for (const HostPath& path : kHostPaths) {
        SCOPED_TRACE(path.name);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        expectNear(renderOffline(host,
                                 [&](std::size_t frame, ParameterChanges& block) {
                                     if (frame == 2 * kResponseBlock)
                                         setBand(path, host, block);
                                 }),
                   reference);
        if (&path != &kHostPaths[0])
            continue;
        HostedEffect reopened;
        ASSERT_TRUE(reopened.initialised);
        reopened.restore(host.save());
        expectNear(renderOffline(reopened, none), reference);
    }

    SCOPED_TRACE("real time");
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const Planar music = randomChannels(2, kResponseBlock, 5, 0.3f);
    playWithChanges(host, music, kRealtime,
                    [&](std::size_t, ParameterChanges& block) { setBand(kHostPaths[0], host, block); });
    halvo::tarrow::Plugin& plugin = reverb(host.plugin());
    ASSERT_TRUE(pollUntil([&] {
        host.play(music, kResponseBlock, kRealtime);
        const auto sent = plugin.getImpulseAudioViewModel().getLastSent();
        return sent && sent->eq[1].enabled == 1.0f && std::fabs(sent->eq[1].gain - kLoud) < 1e-5f * kLoud &&
               playsTheNewestChain(host);
    })) << plugin.getImpulseAudioViewModel().getLastSent()->eq[1].enabled
        << " " << plugin.getImpulseAudioViewModel().getLastSent()->eq[1].gain;
    // The position keeps it by the time the host saves the project.
    host.save();
    const halvo::ValueTree& position = reverb(host.plugin()).getEqParameterWrapper().getPosition();
    EXPECT_TRUE(halvo::tarrow::model::getEqBandEnabled(position, 1));
    EXPECT_NEAR(halvo::tarrow::model::getEqBandGain(position, 1), kLoud, 1e-5 * kLoud);
}

// A host's generic control or a control surface switches band 2 on at +12 dB while the host plays
// in real time, with no editor open: nothing but the host's own calls runs the main thread's jobs,
// and the host here only plays and sets values (on as automation, off again from its controls). A
// tone at the band's frequency rises to the level the same edit made in the editor plays, and
// falls back to where it was (within 0.5 dB over 80 ms), before a hang guard of 30 s of audio
// paced as a host plays it. Each time the host saves, the position holds the band, and storing it
// there starts no other chain.
TEST_F(Vst3ReverbHostChangeTest, InRealTimeAHostsBandIsHeardWithoutTheHostsHelp) {
    constexpr float kLoud = 3.98107171f;       // +12 dB
    constexpr std::size_t kWindow = 3528;      // 80 ms: the level of a whole number of periods within 0.1 dB
    constexpr std::size_t kSteady = 3 * 44100; // the 1.8 s hall has fallen 50 dB by then
    constexpr double kToleranceDb = 0.5;
    const auto guardFrames = static_cast<std::size_t>(30.0 * kResponseRate);

    double tone = 0.0; // band 2's frequency in the current position
    const auto toneAt = [&tone](std::size_t frame) {
        return 0.25f * static_cast<float>(
                           std::sin(2.0 * std::numbers::pi * tone * static_cast<double>(frame) / kResponseRate));
    };
    // The level over the window that ends at frame end, both channels together.
    const auto levelDb = [](const Planar& output, std::size_t end) {
        double energy = 0.0;
        for (const auto& channel : output)
            for (std::size_t i = end - kWindow; i < end; ++i)
                energy += static_cast<double>(channel[i]) * channel[i];
        return 10.0 * std::log10(energy / static_cast<double>(2 * kWindow) + 1e-30);
    };
    double bandLevel = 0.0;
    {
        HostedEffect edited;
        ASSERT_TRUE(edited.initialised);
        editWithGesture(edited.plugin(), "eq1enabled", 1.0f);
        editWithGesture(edited.plugin(), "eq1gain", kLoud);
        tone = edited.plugin().getParameterMappedValue(edited.plugin().getParameterIndex("eq1frequency"));
        ASSERT_GT(tone, 0.0);
        edited.activate(kResponseBlock, kResponseRate, kOffline);
        Planar input(2, std::vector<float>(kSteady));
        for (auto& channel : input)
            for (std::size_t i = 0; i < kSteady; ++i)
                channel[i] = toneAt(i);
        bandLevel = levelDb(edited.play(input, kResponseBlock, kOffline), kSteady);
    }

    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    Planar output(2);
    std::vector<float> block[2] = {std::vector<float>(kResponseBlock), std::vector<float>(kResponseBlock)};
    const auto playBlock = [&](IParameterChanges* changes) {
        const std::size_t frame = output[0].size();
        for (auto& channel : block)
            for (std::size_t i = 0; i < channel.size(); ++i)
                channel[i] = toneAt(frame + i);
        for (auto& channel : output)
            channel.resize(frame + kResponseBlock);
        float* in[2] = {block[0].data(), block[1].data()};
        float* out[2] = {output[0].data() + frame, output[1].data() + frame};
        host.processBlock(in, out, kResponseBlock, kRealtime, changes);
    };
    // The hall plays, long enough for its level to settle.
    ASSERT_TRUE(pollUntil([&] {
        playBlock(nullptr);
        return playsTheNewestChain(host);
    }));
    for (const std::size_t until = output[0].size() + kSteady; output[0].size() < until;)
        playBlock(nullptr);
    const double plainLevel = levelDb(output, output[0].size());
    ASSERT_GT(bandLevel - plainLevel, 4 * kToleranceDb);

    const auto& feeder = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor()->getFeeder();
    const struct {
        const HostPath& path;
        float enabled;
        double level;
    } steps[] = {{kHostPaths[0], 1.0f, bandLevel}, {kHostPaths[1], 0.0f, plainLevel}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path.name);
        const std::uint64_t generationBefore = feeder.getRequestedGeneration();
        ParameterChanges changes;
        step.path.set(host, changes, "eq1enabled", step.enabled);
        step.path.set(host, changes, "eq1gain", kLoud);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t setAt = output[0].size();
        bool heard = false;
        for (IParameterChanges* with = &changes; !heard && output[0].size() - setAt < guardFrames; with = nullptr) {
            playBlock(with);
            const auto played = static_cast<double>(output[0].size() - setAt) / kResponseRate;
            std::this_thread::sleep_until(start + std::chrono::duration<double>(played));
            heard = output[0].size() - setAt >= kWindow &&
                    std::fabs(levelDb(output, output[0].size()) - step.level) < kToleranceDb;
        }
        ASSERT_TRUE(heard) << "after " << static_cast<double>(output[0].size() - setAt) / kResponseRate
                           << " s: " << levelDb(output, output[0].size()) << " dB, wanted " << step.level;
        for (const std::size_t until = output[0].size() + kWindow; output[0].size() < until;)
            playBlock(nullptr);
        EXPECT_NEAR(levelDb(output, output[0].size()), step.level, kToleranceDb);
        const std::uint64_t generationHeard = feeder.getRequestedGeneration();
        EXPECT_GT(generationHeard, generationBefore);

        // The host saves: the position holds the band, and storing it there starts no chain (of
        // half-stored bands, say).
        host.save();
        EXPECT_EQ(feeder.getRequestedGeneration(), generationHeard);
        const halvo::ValueTree& position = reverb(host.plugin()).getEqParameterWrapper().getPosition();
        EXPECT_EQ(halvo::tarrow::model::getEqBandEnabled(position, 1), step.enabled == 1.0f);
        EXPECT_NEAR(halvo::tarrow::model::getEqBandGain(position, 1), kLoud, 1e-5 * kLoud);
    }
}

// A ramp of Reverb Time from 1.8 s down to 0.9 s, one automation point per block, the first a step
// below 1.8 s.
float rampValue(std::size_t block, std::size_t blocks) {
    if (block + 1 >= blocks)
        return kShortReverbTime;
    const float step = (kHallReverbTime - kShortReverbTime) / static_cast<float>(blocks);
    return kHallReverbTime - step * static_cast<float>(block + 1);
}

class Vst3ReverbHostRampTest : public ReverbScenarioTest {
  protected:
    static constexpr std::size_t kRampFrom = 3;
    static constexpr std::size_t kRampBlocks = 6;
    static constexpr std::size_t kBlocks = 10;

    // Noise through every block, the ramp over blocks kRampFrom to kRampFrom + kRampBlocks - 1.
    static Planar render(HostedEffect& host, int32 mode, bool automated) {
        return playWithChanges(
            host, randomChannels(2, kBlocks * kResponseBlock, 9, 0.3f), mode,
            [&](std::size_t frame, ParameterChanges& block) {
                const std::size_t index = frame / kResponseBlock;
                if (automated && index >= kRampFrom && index < kRampFrom + kRampBlocks)
                    block.add(
                        host.id("reverbTime"),
                        {{0, normalised(host, "reverbTime", rampValue(index - kRampFrom, kRampBlocks))}});
            });
    }
};

// Offline: heard from the ramp's first block (the blocks before are those of a render without
// automation, its first block is not), the same samples on every run, and at most one hand-over
// per 50 ms of audio, the last value included.
TEST_F(Vst3ReverbHostRampTest, OfflineARampIsHeardFromItsBlockAndEveryRunIsTheSame) {
    Planar outputs[3];
    std::uint64_t handOvers = 0;
    for (int run = 0; run < 3; ++run) {
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        host.activate(kResponseBlock, kResponseRate, kOffline);
        outputs[run] = render(host, kOffline, run < 2);
        if (run == 0) {
            handOvers = follower(host).getHandOvers();
            EXPECT_EQ(sentTimeStretch(host), kShortReverbTime / kHallReverbTime);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::size_t rampStart = kRampFrom * kResponseBlock;
    for (std::size_t c = 0; c < outputs[0].size(); ++c) {
        SCOPED_TRACE(c);
        const auto& automated = outputs[0][c];
        const auto& plain = outputs[2][c];
        EXPECT_TRUE(std::equal(automated.begin(), automated.begin() + rampStart, plain.begin()));
        EXPECT_FALSE(std::equal(automated.begin() + rampStart, automated.begin() + rampStart + kResponseBlock,
                                plain.begin() + rampStart));
    }
    // From the ramp's first block to the render's end.
    const double seconds = static_cast<double>((kBlocks - kRampFrom - 1) * kResponseBlock) / kResponseRate;
    const auto most =
        static_cast<std::uint64_t>(seconds / halvo::tarrow::ChainParameterFollower::kSpacingSeconds) + 1;
    EXPECT_GE(handOvers, 2u);
    EXPECT_LE(handOvers, most);
}

// Real time: nothing allocated on the audio thread (no build starts there), a hand-over at most
// every other block (the chain of one is taken into play before the next), and the ramp's last
// value is the one that plays in the end.
TEST_F(Vst3ReverbHostRampTest, RealTimeARampKeepsOneBuildInFlightAndTheLastValueWins) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    host.countAllocations = AllocationCounter::kCounting;
    render(host, kRealtime, true);
    EXPECT_EQ(host.audioThreadAllocations, 0u);
    EXPECT_LE(follower(host).getHandOvers(), kRampBlocks / 2 + 1);
    host.countAllocations = false;
    const Planar music = randomChannels(2, kResponseBlock, 5, 0.3f);
    ASSERT_TRUE(pollUntil([&] {
        host.play(music, kResponseBlock, kRealtime);
        return sentTimeStretch(host) == kShortReverbTime / kHallReverbTime && playsTheNewestChain(host);
    }));
}

} // namespace vst3_reverb_host_change_test
