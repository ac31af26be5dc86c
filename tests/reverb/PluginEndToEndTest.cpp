// The plug-in through its factory, driven as a host drives it: directly block by block where the
// exact sample positions matter, and through the render host's session elsewhere.

#include "PluginTestSupport.h"

#include "dsp/FadedProcessor.h"
#include "dsp/SampleBuffer.h"
#include "platform/ModuleResources.h"
#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/InterPluginViewModel.h"
#include "reverb/PluginParameters.h"
#include "tools/render/RenderSession.h"
#include "tools/render/RenderSummary.h"

#include "support/HeapUsage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvo::test {
namespace plugin_end_to_end_test {
namespace {

using tarrow::PluginParameters;

constexpr int kLatency = 64;
// A faint click wakes the engine and lets the first chain's 50 ms fade complete before the
// measured impulse; its own response stays 80 dB below the measured one.
constexpr float kPrimeLevel = 1e-4f;
constexpr double kPrimeSeconds = 0.1;
// The synthetic hall's reverb time, and how far an estimate over the rendered tail may stray
// from it (Schroeder integration with a T20/T30 line fit over a band-mixed tail).
using tarrow::kHallReverbTime;
constexpr double kReverbTimeTolerance = 0.25;

double energyOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

std::vector<double> frameEnergy(const Planar& output, std::size_t from = 0) {
    std::vector<double> energy(output[0].size() - from, 0.0);
    for (const auto& channel : output)
        for (std::size_t i = from; i < channel.size(); ++i)
            energy[i - from] += static_cast<double>(channel[i]) * channel[i];
    return energy;
}

struct ImpulseSetup {
    float sampleRate = 48000.0f;
    float dryWet = 1.0f;
    float reverbTime = 1.8f;
    double seconds = 3.0;
};

// The response to a unit impulse on both inputs, from the impulse's frame on (so the dry impulse
// belongs at index 64).
Planar impulseResponse(const ImpulseSetup& setup) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(PluginParameters::kDryWet, setup.dryWet);
    plugin->setParameterMappedValue(PluginParameters::kReverbTime, setup.reverbTime);
    startPlugin(*plugin, setup.sampleRate);
    const auto prime = static_cast<std::size_t>(kPrimeSeconds * setup.sampleRate);
    const auto length = static_cast<std::size_t>(setup.seconds * setup.sampleRate);
    Planar input(2, std::vector<float>(prime + length, 0.0f));
    for (auto& channel : input) {
        channel[0] = kPrimeLevel;
        channel[prime] = 1.0f;
    }
    Planar output = processAll(*plugin, input);
    for (auto& channel : output)
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(prime));
    return output;
}

double reverbTimeOf(const Planar& response, float sampleRate) {
    // From 10 ms on: the direct part would bend the start of the curve.
    const auto estimate = tools::RenderSummary::estimateReverbTime(
        frameEnergy(response, static_cast<std::size_t>(0.01 * sampleRate)), sampleRate);
    return estimate ? estimate->seconds : 0.0;
}

class PluginEndToEndTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(PluginEndToEndTest, DryImpulseArrivesAfterExactlyTheLatency) {
    const Planar dry = impulseResponse({.dryWet = 0.0f, .seconds = 0.5});
    for (const auto& channel : dry) {
        const auto peak = std::max_element(channel.begin(), channel.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - channel.begin(), kLatency);
        EXPECT_GT(std::fabs(*peak), 0.1f);
        // Nothing else: what remains is the faint prime's response (below -60 dB of the impulse).
        const double total = energyOf(channel, 0, channel.size());
        EXPECT_LT(total - static_cast<double>(*peak) * *peak, 1e-6 * total);
    }
}

TEST_F(PluginEndToEndTest, WetTailDecaysLikeTheHall) {
    const Planar wet = impulseResponse({.dryWet = 1.0f});
    for (const auto& channel : wet) {
        // Nothing before the latency but the faint prime's own tail, which is heard at its level
        // (80 dB down) now that the first sound after silence is not ramped in.
        EXPECT_LT(energyOf(channel, 0, kLatency), 1e-9 * energyOf(channel, 0, channel.size()));
        EXPECT_GT(energyOf(channel, 24000, 48000), 0.0); // still ringing half a second later
    }
    EXPECT_NEAR(reverbTimeOf(wet, 48000.0f), kHallReverbTime, kReverbTimeTolerance);
}

class PluginRateTest : public PluginEndToEndTest, public testing::WithParamInterface<float> {};

TEST_P(PluginRateTest, ReverberatesAtTheHostRate) {
    const float rate = GetParam();
    const Planar wet = impulseResponse({.sampleRate = rate});
    EXPECT_NEAR(reverbTimeOf(wet, rate), kHallReverbTime, kReverbTimeTolerance);
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginRateTest, testing::Values(44100.0f, 48000.0f, 96000.0f));

TEST_F(PluginEndToEndTest, DoubleReverbTimeDoublesTheDecay) {
    const double normal = reverbTimeOf(impulseResponse({.reverbTime = 1.8f}), 48000.0f);
    const double doubled = reverbTimeOf(impulseResponse({.reverbTime = 3.6f, .seconds = 6.0}), 48000.0f);
    ASSERT_GT(normal, 0.0);
    // The stretch is exact; the estimates share the fit's error, 10 % allowed on the ratio.
    EXPECT_NEAR(doubled / normal, 2.0, 0.2);
}

// Bypassed from the start: the input late by the latency, bit for bit from the first sample.
TEST_F(PluginEndToEndTest, BypassPlaysTheInputLateByTheLatency) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterValue(PluginParameters::kBypass, 1.0f);
    startPlugin(*plugin);
    const Planar input = randomChannels(2, 48000, 7);
    Planar late = input;
    for (auto& channel : late) {
        channel.insert(channel.begin(), static_cast<std::size_t>(kLatency), 0.0f);
        channel.resize(input[0].size());
    }
    EXPECT_EQ(processAll(*plugin, input), late);
}

// A steady 110 Hz tone: through a linear reverb the settled output is a tone again, so any step
// far above the tone's own sample-to-sample change is a click.
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

TEST_F(PluginEndToEndTest, PositionChangeFadesWithoutClicks) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
    startPlugin(*plugin);
    constexpr double kPi = 3.141592653589793;
    const auto tone = [](std::size_t from, std::size_t n) {
        Planar x(2, std::vector<float>(n));
        for (std::size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] =
                static_cast<float>(0.5 * std::sin(2.0 * kPi * 110.0 * double(from + i) / 48000.0));
        return x;
    };
    const std::size_t settle = 3 * 48000; // longer than the hall's responses
    const Planar before = processAll(*plugin, tone(0, settle));
    ASSERT_TRUE(reverb(*plugin).getImpulseViewModel().setCurrentPositionIndex(20));
    // Offline, the fade starts in the next block; the new position may play the tone louder once
    // its hall has filled.
    const Planar after = processAll(*plugin, tone(settle, settle));
    constexpr std::size_t kFades = 4800; // 50 ms out, 50 ms in
    for (std::size_t c = 0; c < 2; ++c) {
        const float steadyStep = std::max(largestStep(before[c], settle - 48000, settle),
                                          largestStep(after[c], settle - 48000, settle));
        // Both chains play a tone; the fades may shape it but never jump.
        EXPECT_LT(largestStep(after[c], 0, kFades), 2.0f * steadyStep) << c;
    }
}

Planar renderThrough(tools::RenderSession& session, const Planar& input, std::uint64_t tail) {
    Planar output(static_cast<std::size_t>(session.outputChannels()));
    std::size_t read = 0;
    session.render(
        [&](float* const* planar, std::size_t frames) {
            const std::size_t count = std::min(frames, input[0].size() - read);
            for (std::size_t c = 0; c < input.size(); ++c)
                std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(read), count, planar[c]);
            read += count;
            return count;
        },
        [&](const float* const* planar, std::size_t frames, bool) {
            for (std::size_t c = 0; c < output.size(); ++c)
                output[c].insert(output[c].end(), planar[c], planar[c] + frames);
        },
        tail);
    return output;
}

tools::RenderSession::PluginFactory factory() {
    return [] {
        forgetInitPresetTreesIfTheFolderChanged();
        return createNewToolkitPlugin();
    };
}

TEST_F(PluginEndToEndTest, StateLoadedInASecondInstanceRendersTheSameSamples) {
    const Planar input = randomChannels(2, 48000, 11, 0.25f);
    std::string chunk;
    Planar first;
    {
        tools::RenderSession session(factory());
        session.configure(2, 48000.0, 512);
        session.setParameter(PluginParameters::kDryWet, 0.6f);
        session.setParameter(PluginParameters::kReverbTime, 0.75f);
        session.setParameter(PluginParameters::kHighShelf, 0.3f);
        reverb(dynamic_cast<AudioPluginBase&>(session.plugin()))
            .getImpulseViewModel()
            .setCurrentPositionIndex(7);
        chunk = session.saveState();
        session.start();
        first = renderThrough(session, input, 24000);
    }
    tools::RenderSession session(factory());
    session.configure(2, 48000.0, 512);
    session.loadState(chunk);
    session.start();
    EXPECT_EQ(renderThrough(session, input, 24000), first);
}

TEST_F(PluginEndToEndTest, InstancesFollowEachOthersDryWetGestures) {
    const PluginPointer a = makePlugin();
    const PluginPointer b = makePlugin();
    b->setParameterValue(PluginParameters::kDryWet, 0.8f);
    auto& link = *reverb(*a).getInterPluginViewModel();
    link.setDryWetEditing(true);
    link.setDryWetValue(0.3f); // A moves from 1.0 by -0.7
    link.setDryWetEditing(false);
    // Normalised values: both moved by the same delta, within float rounding.
    EXPECT_NEAR(a->getParameterValue(PluginParameters::kDryWet), 0.3f, 1e-6f);
    EXPECT_NEAR(b->getParameterValue(PluginParameters::kDryWet), 0.1f, 1e-6f);
    EXPECT_FALSE(b->isParameterEditing(PluginParameters::kDryWet));
}

std::size_t bytesInUse() {
    return halvo::test::HeapUsage::bytesInUse();
}

TEST_F(PluginEndToEndTest, LongRunWithRandomAutomationAndBlockSizes) {
#if defined(HALVO_SANITIZER_BUILD)
    constexpr double kMinutes = 1.0; // the sanitizers run about twenty times slower
#else
    constexpr double kMinutes = 10.0;
#endif
    constexpr int kRate = 48000;
    constexpr int kMaxBlock = 4096;
    constexpr float kInputLevel = 0.1f;
    // The largest output gain is +12 dB and the hall's gain stays below 4: a sample or a step
    // between two samples beyond that is a click above the signal.
    const float kLimit = kInputLevel * std::pow(10.0f, 0.6f) * 4.0f;
    // A few chains alive at once (playing, fading, building) and the process-wide caches.
    constexpr std::size_t kMaxBytesInUse = std::size_t{160} << 20;
    constexpr std::size_t kLeftOver = std::size_t{16} << 20;

    const std::size_t bytesBefore = bytesInUse();
    PluginPointer plugin = makePlugin();
    startPlugin(*plugin, kRate, kMaxBlock, false);
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> blockSizes(1, kMaxBlock);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, kInputLevel / 3.0f);
    const int automated[] = {
        PluginParameters::kDryWet,        PluginParameters::kDryBalance, PluginParameters::kSourceCenter,
        PluginParameters::kSourceWidth,   PluginParameters::kHighShelf,  PluginParameters::kLowShelf,
        PluginParameters::kWidth,         PluginParameters::kReverbTime, PluginParameters::outputIndex(0),
        PluginParameters::outputIndex(1), PluginParameters::kBypass};

    std::vector<float> in[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    std::vector<float> out[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    float previous[2] = {0.0f, 0.0f};
    const auto total = static_cast<std::uint64_t>(kMinutes * 60.0 * kRate);
    std::uint64_t done = 0;
    std::uint64_t nextChange = 0;
    std::size_t mostInUse = 0;
    float largest = 0.0f;
    float largestStep = 0.0f;
    while (done < total) {
        if (done >= nextChange) {
            // A gesture, as an editor or a touch automation makes it; now and then a new position.
            const int index = automated[random() % std::size(automated)];
            const float value =
                index == PluginParameters::kBypass ? (unit(random) < 0.9f ? 0.0f : 1.0f) : unit(random);
            plugin->setParameterEditing(index, true);
            plugin->setParameterValue(index, value);
            plugin->setParameterEditing(index, false);
            if (random() % 8 == 0)
                reverb(*plugin).getImpulseViewModel().setCurrentPositionIndex(
                    static_cast<int>(random() % 37));
            nextChange = done + static_cast<std::uint64_t>(unit(random) * kRate);
            mostInUse = std::max(mostInUse, bytesInUse());
        }
        const int n = blockSizes(random);
        for (auto& channel : in)
            for (int i = 0; i < n; ++i)
                channel[static_cast<std::size_t>(i)] = std::clamp(noise(random), -kInputLevel, kInputLevel);
        plugin->process(inputs, outputs, n);
        for (std::size_t c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                const float sample = out[c][static_cast<std::size_t>(i)];
                ASSERT_FALSE(std::isnan(sample)) << "at frame " << done + static_cast<std::uint64_t>(i);
                largest = std::max(largest, std::fabs(sample));
                largestStep = std::max(largestStep, std::fabs(sample - previous[c]));
                previous[c] = sample;
            }
        done += static_cast<std::uint64_t>(n);
    }
    EXPECT_LE(largest, kLimit);
    EXPECT_LE(largestStep, kLimit);
    EXPECT_LT(mostInUse, kMaxBytesInUse);
    plugin.reset(); // waits for its builds
    EXPECT_LT(bytesInUse(), bytesBefore + kLeftOver);
}

// A released instance leaves its played chain to the engine's deleter; the module's exit (what a
// host's unload runs) frees it, and no thread of the engine is left behind.
TEST_F(PluginEndToEndTest, TheModuleExitFreesTheChainsOfReleasedInstances) {
    {
        const PluginPointer plugin = makePlugin();
        startPlugin(*plugin);
        const Planar output = processAll(*plugin, Planar(2, std::vector<float>(4096, 0.25f)));
        ASSERT_GT(energyOf(output[0], 1024, 4096), 0.0) << "no chain played";
        ASSERT_GT(dsp::SampleBuffer::getMappedBytes(), 0u);
    }
    platform::ModuleResources::endAll();
    EXPECT_EQ(dsp::SampleBuffer::getMappedBytes(), 0u);
    std::vector<std::string> engineThreads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.starts_with("ConvSegment") || name.starts_with("processorDelet") ||
            name.starts_with("impulseLoader"))
            engineThreads.push_back(name);
    }
    EXPECT_TRUE(engineThreads.empty()) << engineThreads.front();
}

// A change that needs a new chain, made between two blocks as a host's automation lands on the
// block it belongs to: a gesture on one parameter, or a new position chosen in the editor. At the
// recordings' rate a chain is built without converting its impulses (a tenth of the time under the
// sanitizers); the new position, whose chain converts every impulse anew, plays at 48 kHz.
struct RebuildCase {
    const char* name;
    std::function<void(AudioPluginBase&)> change;
    float rate = 44100.0f;
};

void gesture(AudioPluginBase& plugin, int index, float normalised) {
    plugin.setParameterEditing(index, true);
    plugin.setParameterValue(index, normalised);
    plugin.setParameterEditing(index, false);
}

// EQ/3 (band index 2): its switch and its gain.
constexpr int kBand3On = PluginParameters::eqBandIndex(2, PluginParameters::kEqBandOn);
constexpr int kBand3Gain = PluginParameters::eqBandIndex(2, PluginParameters::kEqBandGain);

const RebuildCase kRebuildCases[] = {
    {"Position", [](AudioPluginBase& p) { reverb(p).getImpulseViewModel().setCurrentPositionIndex(3); }, 48000.0f},
    {"ReverbTime", [](AudioPluginBase& p) { gesture(p, PluginParameters::kReverbTime, 1.0f); }},
    {"Width", [](AudioPluginBase& p) { gesture(p, PluginParameters::kWidth, 0.0f); }},
    {"EqBandGain", [](AudioPluginBase& p) { gesture(p, kBand3Gain, 0.0f); }},
    {"SourceWidth", [](AudioPluginBase& p) { gesture(p, PluginParameters::kSourceWidth, 0.0f); }},
};

void PrintTo(const RebuildCase& c, std::ostream* out) {
    *out << c.name;
}

class PluginOfflineAutomationTest : public PluginEndToEndTest,
                                    public testing::WithParamInterface<RebuildCase> {};

// Offline (a render, a host's export), the change is heard from the block it lands in, and the
// same input and automation give the same samples every time, however the loader threads run.
TEST_P(PluginOfflineAutomationTest, AChangeIsHeardFromItsBlockAndEveryRenderIsTheSame) {
    constexpr int kBlock = 512;
    constexpr std::size_t kChangeBlock = 30; // 0.32 s at 48 kHz
    constexpr std::size_t kLength = 48 * kBlock;
    const Planar input = randomChannels(2, kLength, 37, 0.25f);
    const auto render = [&](bool withChange) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterValue(kBand3On, 1.0f);
        startPlugin(*plugin, GetParam().rate, kBlock);
        const auto split = static_cast<std::ptrdiff_t>(kChangeBlock * kBlock);
        Planar head(2), tail(2);
        for (std::size_t c = 0; c < 2; ++c) {
            head[c].assign(input[c].begin(), input[c].begin() + split);
            tail[c].assign(input[c].begin() + split, input[c].end());
        }
        Planar output = processAll(*plugin, head, kBlock);
        if (withChange)
            GetParam().change(*plugin);
        const Planar rest = processAll(*plugin, tail, kBlock);
        for (std::size_t c = 0; c < output.size(); ++c)
            output[c].insert(output[c].end(), rest[c].begin(), rest[c].end());
        return output;
    };
    const Planar unchanged = render(false);
    const Planar first = render(true);
    EXPECT_EQ(render(true), first);
    EXPECT_EQ(render(true), first);

    // Identical up to the change's block; in that block already the change is audible: more than
    // 1 % of the signal's peak apart.
    float peak = 0.0f;
    float apartInBlock = 0.0f;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < kChangeBlock * kBlock; ++i)
            ASSERT_EQ(first[c][i], unchanged[c][i]) << "channel " << c << ", frame " << i;
        for (std::size_t i = 0; i < kLength; ++i)
            peak = std::max(peak, std::fabs(unchanged[c][i]));
        for (std::size_t i = kChangeBlock * kBlock; i < (kChangeBlock + 1) * kBlock; ++i)
            apartInBlock = std::max(apartInBlock, std::fabs(first[c][i] - unchanged[c][i]));
    }
    EXPECT_GT(apartInBlock, 0.01f * peak);
}

INSTANTIATE_TEST_SUITE_P(Changes, PluginOfflineAutomationTest, testing::ValuesIn(kRebuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In real time the chain is built on a loader thread while the blocks go on at the host's pace:
// the block after a Reverb Time change still plays the running chain (the audio thread does not
// wait), and the new chain starts once built, within the time one build of it takes (measured
// offline in a second instance, where the block waits for it; three times that and a second
// allowed for a loaded machine).
TEST_F(PluginEndToEndTest, InRealTimeAReverbTimeChangeIsHeardOnceItsChainIsBuilt) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 512;
    constexpr auto kBlockTime = std::chrono::microseconds(1'000'000 * kBlock / 48000);
    constexpr auto kGiveUp = std::chrono::seconds(60);
    const Planar block = randomChannels(2, kBlock, 3, 0.25f);

    // One build of the changed description, timed where the block waits for it.
    Clock::duration buildTime{};
    {
        const PluginPointer plugin = makePlugin();
        startPlugin(*plugin, 48000.0f, kBlock, true);
        processAll(*plugin, block, kBlock);
        const auto start = Clock::now();
        gesture(*plugin, PluginParameters::kReverbTime, 1.0f);
        processAll(*plugin, block, kBlock);
        buildTime = Clock::now() - start;
    }

    const PluginPointer plugin = makePlugin();
    startPlugin(*plugin, 48000.0f, kBlock, false);
    const auto& engine = reverb(*plugin).getImpulseAudioProcessor();
    const auto playUntil = [&](auto&& done) {
        const auto start = Clock::now();
        while (!done() && Clock::now() - start < kGiveUp) {
            processAll(*plugin, block, kBlock);
            std::this_thread::sleep_for(kBlockTime);
        }
        return Clock::now() - start;
    };
    playUntil([&] { return engine.getFadedProcessor()->getCurrent() != nullptr; });
    const auto* running = engine.getFadedProcessor()->getCurrent();
    ASSERT_NE(running, nullptr);

    gesture(*plugin, PluginParameters::kReverbTime, 1.0f);
    processAll(*plugin, block, kBlock);
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), running);
    EXPECT_EQ(engine.getFadedProcessor()->getNext(), nullptr);
    const auto heardAfter = playUntil([&] {
        return engine.getFadedProcessor()->getNext() != nullptr ||
               engine.getFadedProcessor()->getCurrent() != running;
    });
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    RecordProperty("buildMilliseconds", static_cast<int>(ms(buildTime)));
    RecordProperty("heardAfterMilliseconds", static_cast<int>(ms(heardAfter)));
    EXPECT_TRUE(engine.getFadedProcessor()->getNext() != nullptr ||
                engine.getFadedProcessor()->getCurrent() != running);
    EXPECT_LE(heardAfter, 3 * buildTime + std::chrono::seconds(1))
        << "build " << ms(buildTime) << " ms, heard after " << ms(heardAfter) << " ms";
}

} // namespace
} // namespace plugin_end_to_end_test
} // namespace halvo::test
