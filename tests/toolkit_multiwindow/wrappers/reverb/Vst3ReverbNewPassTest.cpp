// A pass after a host's re-activation hears nothing of the pass before it, whatever a chain built
// for a change of that pass was doing: waiting to be taken (an export that follows real-time play)
// or still being primed with its input (a real-time re-activation). And until the first chain of
// an activation is built the plug-in plays the input delayed by the latency, as it plays a block it
// cannot process, and crossfades to the chain when it comes. A gate holds the build where the test
// needs it, so that the order of the build and the host's calls is the same on every run.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionProcessorChain.h"
#include "support/NewestBuildEnded.h"
#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vst3_reverb_new_pass_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using halvo::tarrow::audioprocessor::BuildObserver;
using halvo::tarrow::audioprocessor::ImpulseAudioProcessor;

constexpr float kLoud = 0.5f;     // uniform noise at -9 dBFS RMS
constexpr float kQuiet = 0.001f;  // -65 dBFS RMS
constexpr std::size_t kFrames = static_cast<std::size_t>(kResponseBlock);
constexpr std::size_t kDelay = static_cast<std::size_t>(kLatency);

// Holds the next build that reaches a point until the test lets it go. A hang guard lets it go
// after 30 s, so that a failing test ends.
class BuildGate final : public BuildObserver {
  public:
    enum class Point { FirstCheckpoint, FirstPrimingRound };

    ~BuildGate() override { release(); }

    void arm(Point point) {
        const std::lock_guard lock(mutex);
        armed = true;
        where = point;
    }
    bool holding() {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    void release() {
        const std::lock_guard lock(mutex);
        armed = false;
        waiting = false;
        changed.notify_all();
    }

    void checkpoint(int number) override {
        if (number == 0)
            hold(Point::FirstCheckpoint);
    }
    void primed(int round) override {
        if (round == 0)
            hold(Point::FirstPrimingRound);
    }

  private:
    void hold(Point point) {
        std::unique_lock lock(mutex);
        if (!armed || point != where)
            return;
        armed = false;
        waiting = true;
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return !waiting; });
        waiting = false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool waiting = false;
    Point where = Point::FirstCheckpoint;
};

const ImpulseAudioProcessor::Faded& engineOf(HostedEffect& host) {
    return *reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
}

// The RMS level in dBFS of frames [from, to) of both channels.
double levelDb(const Planar& signal, std::size_t from, std::size_t to) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& channel : signal)
        for (std::size_t i = from; i < std::min(to, channel.size()); ++i, ++count)
            sum += static_cast<double>(channel[i]) * channel[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(count, 1)), 1e-30));
}

// The loudest of the windows of `window` frames from `from` on.
double loudestWindowDb(const Planar& signal, std::size_t from, std::size_t window) {
    double loudest = -300.0;
    for (std::size_t at = from; at + window <= signal[0].size(); at += window)
        loudest = std::max(loudest, levelDb(signal, at, at + window));
    return loudest;
}

void append(Planar& to, const Planar& from) {
    for (std::size_t c = 0; c < to.size(); ++c)
        to[c].insert(to[c].end(), from[c].begin(), from[c].end());
}

// A Reverb Time automated by the host, away from where it stands, with the first block of `input`.
Planar playWithReverbTimeChange(HostedEffect& host, const Planar& input) {
    const ParamID id = host.id("reverbTime");
    const ParamValue now = host.effect->getParamNormalized(id);
    auto changes = std::make_shared<ParameterChanges>();
    changes->add(id, {{0, now < 0.5 ? now + 0.3 : now - 0.3}});
    return host.play(input, kResponseBlock, kRealtime,
                     [changes](std::size_t frame) -> IParameterChanges* { return frame == 0 ? changes.get() : nullptr; });
}

// A host's pace, roughly: a block now and then, not thousands while a build runs.
void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Real-time play of loud noise until the first chain plays alone, then 250 ms of it, then a
// change of Reverb Time (the gate armed just before it), played on until its build is under way.
void playLoudAndChange(HostedEffect& session, std::mt19937& random, BuildGate* gate = nullptr) {
    const auto& engine = engineOf(session);
    ASSERT_TRUE(pollUntil([&] {
        session.play(randomChannels(2, kFrames, random, kLoud), kResponseBlock, kRealtime);
        pause();
        return engine.getCurrent() != nullptr && engine.isSettled();
    }));
    if (gate != nullptr)
        gate->arm(BuildGate::Point::FirstPrimingRound);
    session.play(randomChannels(2, static_cast<std::size_t>(kResponseRate / 4), random, kLoud), kResponseBlock,
                 kRealtime);
    const std::uint64_t before = engine.getFeeder().getRequestedGeneration();
    playWithReverbTimeChange(session, randomChannels(2, kFrames, random, kLoud));
    ASSERT_TRUE(pollUntil([&] {
        if (engine.getFeeder().getRequestedGeneration() > before)
            return true;
        session.play(randomChannels(2, kFrames, random, kLoud), kResponseBlock, kRealtime);
        pause();
        return false;
    }));
}

class Vst3ReverbNewPassTest : public ReverbScenarioTest {};

// Loud noise, a change, the transport stopped while its chain is built, then an export: the
// host re-activates offline and renders quiet noise. The export is the one a fresh instance
// loaded with the same state renders: the chain built for the change heard the last pass up to
// where the engine was cleared, and starts the new pass from silence.
TEST_F(Vst3ReverbNewPassTest, AnExportAfterAChangeWhosePrimedChainWaitedOpensAsAFreshInstance) {
    std::mt19937 random(5);
    HostedEffect session;
    ASSERT_TRUE(session.initialised);
    session.activate(kResponseBlock, kResponseRate, kRealtime);
    playLoudAndChange(session, random);
    const auto& engine = engineOf(session);
    // Stopped: no block comes while the build finishes.
    ASSERT_TRUE(pollUntil([&] { return halvo::test::newestBuildEnded(engine.getFeeder()); }));
    session.setActive(false);
    session.activate(kResponseBlock, kResponseRate, kOffline);
    const Planar quiet = randomChannels(2, 8 * kFrames, 11, kQuiet);
    const Planar exported = session.play(quiet, kResponseBlock, kOffline);

    HostedEffect fresh;
    ASSERT_TRUE(fresh.initialised);
    fresh.restore(session.save());
    fresh.activate(kResponseBlock, kResponseRate, kOffline);
    const Planar control = fresh.play(quiet, kResponseBlock, kOffline);

    const std::size_t first100Ms = static_cast<std::size_t>(0.1 * kResponseRate);
    const double opening = levelDb(exported, 0, first100Ms);
    const double controlOpening = levelDb(control, 0, first100Ms);
    RecordProperty("opening_dbfs", std::to_string(opening));
    RecordProperty("control_dbfs", std::to_string(controlOpening));
    EXPECT_LT(opening, controlOpening + 0.1) << "the export opens at " << opening << " dBFS against "
                                             << controlOpening << " dBFS";
    for (std::size_t c = 0; c < exported.size(); ++c)
        EXPECT_EQ(exported[c], control[c]) << "channel " << c;
}

// Loud noise, a change, and a real-time re-activation while the change's build is being primed
// with the loud noise: it is held at the gate after its first round until the host has re-activated
// and played quiet noise, then it catches up with that and is taken. Nothing of the loud noise may
// sound after the re-activation: every 50 ms window stays below the quiet noise's own level.
TEST_F(Vst3ReverbNewPassTest, ARealTimeReactivationWhileAChainIsPrimedLeavesNothingOfThePassBefore) {
    std::mt19937 random(6);
    BuildGate gate;
    HostedEffect session;
    ASSERT_TRUE(session.initialised);
    reverb(session.plugin()).getImpulseAudioProcessor().observeBuilds(&gate);
    session.activate(kResponseBlock, kResponseRate, kRealtime);
    const auto& engine = engineOf(session);
    playLoudAndChange(session, random, &gate);
    ASSERT_TRUE(pollUntil([&] {
        if (gate.holding())
            return true;
        session.play(randomChannels(2, kFrames, random, kLoud), kResponseBlock, kRealtime);
        pause();
        return false;
    }));

    session.setActive(false);
    session.setActive(true);
    Planar after(2);
    append(after, session.play(randomChannels(2, 2 * kFrames, random, kQuiet), kResponseBlock, kRealtime));
    gate.release();
    // On until the change's chain plays alone, and half a second more.
    ASSERT_TRUE(pollUntil([&] {
        append(after, session.play(randomChannels(2, kFrames, random, kQuiet), kResponseBlock, kRealtime));
        pause();
        return engine.isSettled() &&
               engine.getPlayingGeneration() == engine.getFeeder().getRequestedGeneration();
    }));
    append(after, session.play(randomChannels(2, static_cast<std::size_t>(kResponseRate / 2), random, kQuiet),
                               kResponseBlock, kRealtime));

    const double quietLevel = 20.0 * std::log10(kQuiet / std::sqrt(3.0));
    const double loudest = loudestWindowDb(after, 0, static_cast<std::size_t>(0.05 * kResponseRate));
    RecordProperty("loudest_window_dbfs", std::to_string(loudest));
    EXPECT_LT(loudest, quietLevel) << "a window after the re-activation reaches " << loudest
                                   << " dBFS; the quiet noise plays at " << quietLevel << " dBFS";
}

// The first chain of an activation is held at the gate until the host has played eight blocks;
// meanwhile the output is the input delayed by the latency, as for a block that cannot be
// processed, and then the chain comes in over a crossfade. Dry only, the output is the delayed
// input throughout; fully wet, the level goes from the dry input's to the reverb's with no window
// below both or above both.
TEST_F(Vst3ReverbNewPassTest, UntilTheFirstChainArrivesTheDelayedInputPlaysAndTheChainFadesIn) {
    struct Case {
        const char* name;
        float dryWet;
    };
    for (const Case& mix : {Case{"dry", 0.0f}, Case{"wet", 1.0f}}) {
        SCOPED_TRACE(mix.name);
        BuildGate gate;
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        editWithGesture(host.plugin(), "dryWet", mix.dryWet);
        reverb(host.plugin()).getImpulseAudioProcessor().observeBuilds(&gate);
        gate.arm(BuildGate::Point::FirstCheckpoint);
        host.activate(kResponseBlock, kResponseRate, kRealtime);
        const auto& engine = engineOf(host);

        std::mt19937 random(21);
        Planar input(2);
        Planar output(2);
        const auto playBlock = [&] {
            const Planar block = randomChannels(2, kFrames, random, 0.25f);
            append(input, block);
            append(output, host.play(block, kResponseBlock, kRealtime));
        };
        for (int b = 0; b < 8; ++b)
            playBlock();
        gate.release();
        ASSERT_TRUE(pollUntil([&] {
            playBlock();
            pause();
            return engine.getCurrent() != nullptr;
        }));
        const std::size_t arrival = output[0].size() - kFrames;
        for (int b = 0; b < 24; ++b)
            playBlock();

        float worst = 0.0f;
        std::size_t worstAt = 0;
        const std::size_t compared = mix.dryWet == 0.0f ? output[0].size() : arrival;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < compared; ++i) {
                const float delayed = i >= kDelay ? input[c][i - kDelay] : 0.0f;
                if (std::fabs(output[c][i] - delayed) > worst) {
                    worst = std::fabs(output[c][i] - delayed);
                    worstAt = i;
                }
            }
        EXPECT_LE(worst, 1e-6f) << "frame " << worstAt << " of " << compared << " (the chain arrived at frame "
                                << arrival << ")";
        // 10 ms windows from 40 ms before the arrival: none below the lower of the delayed input's
        // level before it and the chain's in the last 100 ms, none above the higher (noise windows
        // of 441 frames scatter by about 0.5 dB).
        const std::size_t window = static_cast<std::size_t>(0.01 * kResponseRate);
        const double before = levelDb(output, arrival - 4 * window, arrival);
        const double after = levelDb(output, output[0].size() - 10 * window, output[0].size());
        std::string levels;
        for (std::size_t at = arrival - 4 * window; at + window <= output[0].size(); at += window) {
            const double level = levelDb(output, at, at + window);
            levels += std::to_string(level) + " ";
            EXPECT_GT(level, std::min(before, after) - 1.5) << "the window at frame " << at;
            EXPECT_LT(level, std::max(before, after) + 1.5) << "the window at frame " << at;
        }
        RecordProperty(std::string("levels_") + mix.name, levels);
    }
}

} // namespace vst3_reverb_new_pass_test
