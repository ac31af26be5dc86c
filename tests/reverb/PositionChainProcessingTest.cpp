// One chain run block by block against references: the dry path is the input delayed by exactly the
// convolution's latency, the wet path the normalised double-precision convolution, the shelves follow
// the biquad's analytic magnitude, an outgoing chain freezes its gain and shelves, a reset ramps up
// from silence, and the result does not depend on how the host cuts its blocks.

#include "reverb/PositionChainProcessing.h"
#include "reverb/ChainLiveValues.h"

#include "common/dsp/Biquad.h"
#include "common/dsp/SmoothedGain.h"
#include "dsp/QConvolutionReverb.h"
#include "reverb/PositionProcessorChain.h"
#include "support/AllocationCounter.h"
#include "tests/dsp/ConvolutionReference.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace position_chain_processing_test {

namespace {

using halvo::common::dsp::Biquad;
using halvo::common::dsp::SmoothedGain;
using halvo::tarrow::audioprocessor::PositionProcessorChain;
using halvo::tarrow::audioprocessor::processPositionChain;
using halvo::tarrow::audioprocessor::shelfQ;
using halvo::test::ImpulseSet;
using halvo::test::Signal;
namespace Speaker = Toolkit::Speaker;

constexpr double kRate = 48000.0;
constexpr int kLatency = PositionProcessorChain::kDryDelay;
constexpr std::uint32_t kMaxBlock = 256;
// The 10 ms smoothers are within their threshold of any target after 10 time constants (100 ms).
constexpr int kSettled = 7200;
constexpr double pi = std::numbers::pi;

// Impulses that route input i to output i unchanged.
ImpulseSet identityImpulses(int numInputs, int numOutputs, std::size_t length = 32) {
    ImpulseSet impulses(static_cast<std::size_t>(numInputs),
                        std::vector<Signal>(static_cast<std::size_t>(numOutputs), Signal(length, 0.0f)));
    for (int i = 0; i < numInputs && i < numOutputs; ++i)
        impulses[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)][0] = 1.0f;
    return impulses;
}

Signal sine(std::size_t length, double frequency, double amplitude = 1.0) {
    Signal signal(length);
    for (std::size_t t = 0; t < length; ++t)
        signal[t] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * static_cast<double>(t) / kRate));
    return signal;
}

// A chain built by hand as the builder would: allocated, its convolver loaded with known impulses,
// its live values pointing at the engine's kind of values, owned by the test.
struct ChainRig : halvo::tarrow::audioprocessor::ChainLiveValues {
    PositionProcessorChain chain;
    int numInputs;
    int numOutputs;

    ChainRig(int inputs, int outputs, std::uint64_t mask, const ImpulseSet& impulses, float normalisation,
             std::uint32_t maxBlock = kMaxBlock)
        : numInputs(inputs), numOutputs(outputs) {
        chain.allocate(inputs, outputs, maxBlock, kRate);
        chain.convolver = std::make_unique<QConvolutionReverb>();
        EXPECT_TRUE(chain.convolver->init(outputs, 2, static_cast<int>(maxBlock), kLatency, 1));
        EXPECT_TRUE(chain.convolver->setImpulses(impulses));
        chain.inputMask = mask;
        chain.normalisationGain = normalisation;
        chain.dryWet = &dryWet;
        chain.gain = &gain;
        chain.highShelf = &highShelf;
        chain.lowShelf = &lowShelf;
        chain.outputDelayMs = &outputDelayMs;
    }

    // Runs samples [begin, end) of the inputs into the same range of the outputs, in blocks whose
    // sizes nextBlock gives.
    void run(std::vector<Signal>& inputs, std::vector<Signal>& outputs, std::size_t begin, std::size_t end,
             const std::function<int()>& nextBlock) {
        std::vector<float*> in(inputs.size());
        std::vector<float*> out(outputs.size());
        for (std::size_t offset = begin; offset < end;) {
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nextBlock()), end - offset));
            for (std::size_t i = 0; i < inputs.size(); ++i)
                in[i] = inputs[i].data() + offset;
            for (std::size_t o = 0; o < outputs.size(); ++o)
                out[o] = outputs[o].data() + offset;
            ASSERT_EQ(processPositionChain(chain, in.data(), out.data(), n), n);
            offset += static_cast<std::size_t>(n);
        }
    }

    std::vector<Signal> runAll(std::vector<Signal>& inputs, int block = static_cast<int>(kMaxBlock)) {
        // Filled with a value the chain must overwrite.
        std::vector<Signal> outputs(static_cast<std::size_t>(numOutputs), Signal(inputs[0].size(), 9.0f));
        run(inputs, outputs, 0, inputs[0].size(), [block] { return block; });
        return outputs;
    }
};

std::vector<Signal> noiseInputs(int count, std::size_t length, unsigned seed) {
    std::vector<Signal> inputs;
    for (int i = 0; i < count; ++i)
        inputs.push_back(halvo::test::whiteNoise(length, seed + static_cast<unsigned>(i), 0.5f));
    return inputs;
}

// The largest deviation of actual from expected delayed by `delay`, over [from, until).
double deviationFromDelayed(const Signal& actual, const Signal& expected, std::size_t delay, std::size_t from,
                            std::size_t until = std::numeric_limits<std::size_t>::max()) {
    double worst = 0.0;
    for (std::size_t t = from; t < std::min(until, actual.size()); ++t) {
        const double wanted = t >= delay ? expected[t - delay] : 0.0;
        worst = std::max(worst, std::fabs(static_cast<double>(actual[t]) - wanted));
    }
    return worst;
}

// Amplitude of the component at frequency over [from, from + length), a whole number of periods.
double amplitudeAt(const Signal& signal, double frequency, std::size_t from, std::size_t length) {
    double s = 0.0, c = 0.0;
    for (std::size_t t = from; t < from + length; ++t) {
        const double phase = 2.0 * pi * frequency * static_cast<double>(t) / kRate;
        s += signal[t] * std::sin(phase);
        c += signal[t] * std::cos(phase);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(length);
}

TEST(PositionChainProcessing, FullyDryIsTheInputDelayedByTheLatency) {
    // Exact once the dry ramp has arrived (a steady unity gain adds the source unscaled).
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, halvo::test::makeImpulses(2, 2, 300, 7), 0.7f);
    rig.dryWet = 0.0f;
    auto inputs = noiseInputs(2, 19200, 11);
    const auto outputs = rig.runAll(inputs);
    for (int o = 0; o < 2; ++o) {
        for (int t = 0; t < kLatency; ++t)
            ASSERT_EQ(outputs[o][t], 0.0f) << t;
        EXPECT_LE(deviationFromDelayed(outputs[o], inputs[o], kLatency, kSettled), 1e-7) << o;
    }
}

TEST(PositionChainProcessing, FullyWetIsTheNormalisedConvolution) {
    // Against the double-precision convolution: the engine's single-precision FFTs stay within 1e-5
    // of the reference's peak.
    constexpr float kNormalisation = 0.43f;
    const ImpulseSet impulses = halvo::test::makeImpulses(2, 2, 300, 21);
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, impulses, kNormalisation);
    rig.dryWet = 1.0f;
    rig.gain = 1.0f;
    auto inputs = noiseInputs(2, 19200, 31);
    const auto outputs = rig.runAll(inputs);
    const auto reference = halvo::test::referenceConvolution(inputs, impulses, inputs[0].size());

    double peak = 0.0;
    double worst = 0.0;
    for (std::size_t o = 0; o < 2; ++o) {
        for (std::size_t t = 0; t < outputs[o].size(); ++t) {
            const double expected = t >= kLatency ? kNormalisation * reference[o][t - kLatency] : 0.0;
            peak = std::max(peak, std::fabs(expected));
            if (t >= static_cast<std::size_t>(kSettled))
                worst = std::max(worst, std::fabs(outputs[o][t] - expected));
        }
        for (int t = 0; t < kLatency; ++t)
            ASSERT_EQ(outputs[o][t], 0.0f);
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LE(worst, 1e-5 * peak);
}

struct ShelfQCase {
    double decibels;
    float q;
};

TEST(PositionChainProcessing, ShelfQRisesWithTheShelfGainUpToNineDecibels) {
    // Single-precision logarithm: 1e-5.
    const ShelfQCase cases[] = {{0.0, 0.64f},   {9.0, 1.5f},  {-9.0, 1.5f},  {4.5, 1.07f}, {-4.5, 1.07f},
                                {2.25, 0.855f}, {12.0, 1.5f}, {-30.0, 1.5f}, {100.0, 1.5f}};
    for (const ShelfQCase& c : cases)
        EXPECT_NEAR(shelfQ(static_cast<float>(std::pow(10.0, c.decibels / 20.0))), c.q, 1e-5f) << c.decibels;
    EXPECT_FLOAT_EQ(shelfQ(0.0f), 1.5f);
    EXPECT_FLOAT_EQ(shelfQ(-1.0f), 0.64f);
    EXPECT_FLOAT_EQ(shelfQ(std::numeric_limits<float>::quiet_NaN()), 1.5f);
}

struct ShelfCase {
    const char* name;
    bool high;
    double frequency; // of the test tone; a whole number of periods fits 4800 samples
    int type;
    double corner;
};

class PositionChainShelf : public testing::TestWithParam<ShelfCase> {};

TEST_P(PositionChainShelf, ChangesTheWetResponseByTheBiquadsMagnitude) {
    // +6 dB of shelf. The steady tone's level against the analytic magnitude: 0.01 dB.
    const ShelfCase& c = GetParam();
    const float shelfGain = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    auto measure = [&](float value) {
        ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, identityImpulses(2, 2), 1.0f);
        rig.dryWet = 1.0f;
        (c.high ? rig.highShelf : rig.lowShelf) = value;
        std::vector<Signal> inputs = {sine(14400, c.frequency, 0.5), sine(14400, c.frequency, 0.5)};
        const auto outputs = rig.runAll(inputs);
        EXPECT_EQ(c.high ? rig.chain.lastHighShelf : rig.chain.lastLowShelf, value);
        return 20.0 * std::log10(amplitudeAt(outputs[0], c.frequency, 9600, 4800) / 0.5);
    };
    const double flat = measure(1.0f);
    const double shelved = measure(shelfGain);

    Biquad analytic;
    analytic.setup(c.type, true, 1, shelfGain, c.corner, kRate, shelfQ(shelfGain));
    const double expected = analytic.getMagnitudeDbAt(2.0 * pi * c.frequency / kRate);
    EXPECT_NEAR(flat, 0.0, 1e-4) << "a shelf at 1.0 is never designed";
    EXPECT_NEAR(shelved - flat, expected, 0.01);
    EXPECT_NEAR(expected, 6.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionChainShelf,
                         testing::Values(ShelfCase{"high", true, 12000.0, 2, 1500.0},
                                         ShelfCase{"low", false, 40.0, 1, 150.0}),
                         [](const testing::TestParamInfo<ShelfCase>& info) { return info.param.name; });

TEST(PositionChainProcessing, AnOutgoingChainFreezesGainAndShelvesButFollowsDryWet) {
    // Two chains on the same input; one is marked outgoing and then sees new gain and shelf values.
    // Frozen, it computes exactly what its twin does; the dry/wet change still reaches it.
    const ImpulseSet impulses = halvo::test::makeImpulses(2, 2, 300, 41);
    ChainRig outgoing(2, 2, Toolkit::SpeakerLayout::Stereo, impulses, 0.5f);
    ChainRig twin(2, 2, Toolkit::SpeakerLayout::Stereo, impulses, 0.5f);
    for (ChainRig* rig : {&outgoing, &twin}) {
        rig->dryWet = 1.0f;
        rig->gain = 0.9f;
    }
    auto inputs = noiseInputs(2, 28800, 51);
    std::vector<Signal> a(2, Signal(inputs[0].size())), b(2, Signal(inputs[0].size()));
    auto steady = [] { return static_cast<int>(kMaxBlock); };
    outgoing.run(inputs, a, 0, 4800, steady);
    twin.run(inputs, b, 0, 4800, steady);

    outgoing.chain.outgoing.store(true);
    outgoing.gain = 0.25f;
    outgoing.highShelf = 4.0f;
    outgoing.lowShelf = 0.25f;
    outgoing.run(inputs, a, 4800, 14400, steady);
    twin.run(inputs, b, 4800, 14400, steady);
    for (std::size_t o = 0; o < 2; ++o)
        for (std::size_t t = 0; t < 14400; ++t)
            ASSERT_EQ(a[o][t], b[o][t]) << o << " " << t;
    EXPECT_EQ(outgoing.chain.lastGain, 0.9f);
    EXPECT_EQ(outgoing.chain.lastHighShelf, 1.0f);
    EXPECT_EQ(outgoing.chain.lastLowShelf, 1.0f);

    // Fully dry now: the output becomes the delayed input.
    outgoing.dryWet = 0.0f;
    outgoing.run(inputs, a, 14400, 28800, steady);
    for (std::size_t o = 0; o < 2; ++o)
        EXPECT_LE(deviationFromDelayed(a[o], inputs[o], kLatency, 14400 + kSettled), 1e-7);
}

TEST(PositionChainProcessing, ResetRampsUpFromSilenceWithoutAClick) {
    // Wet and dry at 0.5 each through identity impulses: the steady output is the delayed input. After
    // a reset both lines are empty for the latency, then the two 10 ms ramps bring it back, bounded by
    // the one-pole envelope (plus the two smoothers' thresholds, where they snap to their targets, and
    // 1e-6 for single precision) and never stepping harder than the tone itself.
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, identityImpulses(2, 2), 1.0f);
    rig.dryWet = 0.5f;
    std::vector<Signal> inputs = {sine(19200, 2000.0), sine(19200, 2000.0)};
    std::vector<Signal> outputs(2, Signal(19200));
    auto steady = [] { return static_cast<int>(kMaxBlock); };
    rig.run(inputs, outputs, 0, 9600, steady);
    EXPECT_LE(deviationFromDelayed(outputs[0], inputs[0], kLatency, kSettled, 9600), 1e-6);
    double steadyStep = 0.0;
    for (std::size_t t = kSettled; t < 9600; ++t)
        steadyStep = std::max(steadyStep, static_cast<double>(std::fabs(outputs[0][t] - outputs[0][t - 1])));

    rig.chain.reset();
    for (const SmoothedGain& gain : rig.chain.wetGains)
        EXPECT_EQ(gain.current, 0.0f);
    rig.run(inputs, outputs, 9600, 19200, steady);

    const double coefficient = SmoothedGain::tenMillisecondCoefficient(kRate);
    double resetStep = 0.0;
    for (std::size_t o = 0; o < 2; ++o) {
        for (std::size_t t = 9600; t < 9600 + kLatency; ++t)
            ASSERT_EQ(outputs[o][t], 0.0f) << t;
        for (std::size_t k = 0; k < 4800; ++k) {
            const std::size_t t = 9600 + k;
            const double envelope = 1.0 - std::pow(1.0 - coefficient, static_cast<double>(k + 1));
            ASSERT_LE(std::fabs(outputs[o][t]), envelope + 2.0 * SmoothedGain::kThreshold + 1e-6) << k;
            // The reset itself cuts the old signal off; from its first sample on, while the ramps
            // run (20 ms), nothing jumps.
            if (k > 0 && k < 960)
                resetStep =
                    std::max(resetStep, static_cast<double>(std::fabs(outputs[o][t] - outputs[o][t - 1])));
        }
        EXPECT_LE(deviationFromDelayed(outputs[o], inputs[o], kLatency, 9600 + kSettled), 1e-6);
    }
    EXPECT_LT(resetStep, steadyStep);
}

struct RoutingCase {
    const char* name;
    int numInputs;
    int numOutputs;
    std::uint64_t mask;
    // For each output, the inputs heard on it.
    std::vector<std::vector<int>> heard;
};

class PositionChainRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(PositionChainRouting, EachInputIsHeardDryOnItsOwnOutput) {
    const RoutingCase& c = GetParam();
    ChainRig rig(c.numInputs, c.numOutputs, c.mask, halvo::test::makeImpulses(2, c.numOutputs, 200, 61),
                 0.5f);
    rig.dryWet = 0.0f;
    auto inputs = noiseInputs(c.numInputs, 9600, 71);
    const auto outputs = rig.runAll(inputs);
    for (int o = 0; o < c.numOutputs; ++o) {
        Signal expected(inputs[0].size(), 0.0f);
        for (int i : c.heard[static_cast<std::size_t>(o)])
            for (std::size_t t = 0; t < expected.size(); ++t)
                expected[t] += inputs[static_cast<std::size_t>(i)][t];
        EXPECT_LE(deviationFromDelayed(outputs[o], expected, kLatency, kSettled), 1e-6) << c.name << " " << o;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionChainRouting,
    testing::Values(
        RoutingCase{"stereo", 2, 2, Toolkit::SpeakerLayout::Stereo, {{0}, {1}}},
        RoutingCase{"surplusInputOnLastOutput", 3, 2, Speaker::L | Speaker::R | Speaker::C, {{0}, {1, 2}}},
        RoutingCase{"spareOutputSilent", 2, 3, Toolkit::SpeakerLayout::Stereo, {{0}, {1}, {}}}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

TEST(PositionChainProcessing, AMaskWithoutLeftOrRightGivesSilence) {
    const std::uint64_t masks[] = {Speaker::L | Speaker::C, Speaker::R | Speaker::C,
                                   Speaker::C | Speaker::LFE, 0};
    for (std::uint64_t mask : masks) {
        ChainRig rig(2, 2, mask, identityImpulses(2, 2), 1.0f);
        rig.dryWet = 0.5f;
        auto inputs = noiseInputs(2, 2048, 81);
        const auto outputs = rig.runAll(inputs);
        for (const Signal& output : outputs)
            for (float sample : output)
                ASSERT_EQ(sample, 0.0f) << mask;
    }
}

TEST(PositionChainProcessing, NoSamplesDoNothing) {
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, identityImpulses(2, 2), 1.0f);
    rig.dryWet = 0.5f;
    float in0 = 1.0f, in1 = 1.0f, out0 = 9.0f, out1 = 9.0f;
    float* inputs[] = {&in0, &in1};
    float* outputs[] = {&out0, &out1};
    EXPECT_EQ(processPositionChain(rig.chain, inputs, outputs, 0), 0);
    EXPECT_EQ(processPositionChain(rig.chain, inputs, outputs, -5), 0);
    EXPECT_EQ(out0, 9.0f);
    EXPECT_EQ(out1, 9.0f);
    EXPECT_EQ(rig.chain.dryDelayLines[0].writePosition, 0);
    EXPECT_EQ(rig.chain.wetGains[0].target, 0.0f);
}

TEST(PositionChainProcessing, WithoutAConvolverOnlyTheDryPathIsHeard) {
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, identityImpulses(2, 2), 1.0f);
    rig.chain.convolver.reset();
    rig.dryWet = 0.5f;
    auto inputs = noiseInputs(2, 9600, 91);
    const auto outputs = rig.runAll(inputs);
    for (std::size_t o = 0; o < 2; ++o) {
        Signal half(inputs[o]);
        for (float& sample : half)
            sample *= 0.5f;
        EXPECT_LE(deviationFromDelayed(outputs[o], half, kLatency, kSettled), 1e-7);
    }
}

TEST(PositionChainProcessing, TheOutputDelayDelaysTheWetSignal) {
    // 1 ms at 48 kHz: 48 samples on top of the latency.
    ChainRig rig(2, 2, Toolkit::SpeakerLayout::Stereo, identityImpulses(2, 2), 1.0f);
    rig.dryWet = 1.0f;
    rig.outputDelayMs = 1;
    auto inputs = noiseInputs(2, 9600, 101);
    const auto outputs = rig.runAll(inputs);
    for (std::size_t o = 0; o < 2; ++o)
        EXPECT_LE(deviationFromDelayed(outputs[o], inputs[o], kLatency + 48, kSettled), 1e-6);
}

// Every stage live: shelves, an equaliser band, both paths at partial gains.
std::unique_ptr<ChainRig> busyChain(std::uint32_t maxBlock) {
    auto rig = std::make_unique<ChainRig>(2, 2, Toolkit::SpeakerLayout::Stereo,
                                          halvo::test::makeImpulses(2, 2, 1000, 111), 0.6f, maxBlock);
    rig->dryWet = 0.6f;
    rig->gain = 0.8f;
    rig->highShelf = 2.0f;
    rig->lowShelf = 0.5f;
    for (auto& filter : rig->chain.eqBands[2])
        filter.setup(3, true, 1, 2.0, 1000.0, kRate, 1.0);
    return rig;
}

TEST(PositionChainProcessing, TheOutputDoesNotDependOnTheBlockSizes) {
    // The smoothers settle at the end of a block, so where a ramp hands over to its constant gain
    // moves with the block boundaries by at most their threshold (5e-5) of the signal: 1e-4 of the
    // peak allows for that and for single-precision filtering.
    auto steadyRig = busyChain(kMaxBlock);
    auto randomRig = busyChain(kMaxBlock);
    auto largeRig = busyChain(kMaxBlock);
    auto inputs = noiseInputs(2, 48000, 121);
    const auto steady = steadyRig->runAll(inputs);
    const auto large = largeRig->runAll(inputs, 1000);

    std::mt19937 random(5);
    std::uniform_int_distribution<int> sizes(1, static_cast<int>(kMaxBlock));
    std::vector<Signal> varied(2, Signal(inputs[0].size(), 9.0f));
    randomRig->run(inputs, varied, 0, inputs[0].size(), [&] { return sizes(random); });

    double peak = 0.0, worstVaried = 0.0, worstLarge = 0.0;
    for (std::size_t o = 0; o < 2; ++o)
        for (std::size_t t = 0; t < steady[o].size(); ++t) {
            peak = std::max(peak, static_cast<double>(std::fabs(steady[o][t])));
            worstVaried = std::max(worstVaried, static_cast<double>(std::fabs(varied[o][t] - steady[o][t])));
            worstLarge = std::max(worstLarge, static_cast<double>(std::fabs(large[o][t] - steady[o][t])));
        }
    EXPECT_GT(peak, 0.1);
    EXPECT_LE(worstVaried, 1e-4 * peak);
    EXPECT_LE(worstLarge, 1e-4 * peak);
}

TEST(PositionChainProcessing, ABlockAllocatesNothing) {
    auto rig = busyChain(kMaxBlock);
    auto inputs = noiseInputs(2, 4096, 131);
    std::vector<Signal> outputs(2, Signal(inputs[0].size()));
    auto steady = [] { return static_cast<int>(kMaxBlock); };
    rig->run(inputs, outputs, 0, 1024, steady);

    std::vector<float*> in = {inputs[0].data() + 1024, inputs[1].data() + 1024};
    std::vector<float*> out = {outputs[0].data() + 1024, outputs[1].data() + 1024};
    const halvo::test::AllocationCounter counter;
    rig->highShelf = 3.0f; // a redesign on the audio thread
    rig->dryWet = 0.3f;
    processPositionChain(rig->chain, in.data(), out.data(), static_cast<int>(kMaxBlock));
    rig->chain.reset();
    processPositionChain(rig->chain, in.data(), out.data(), static_cast<int>(kMaxBlock) * 3);
    if (halvo::test::AllocationCounter::kCounting) {
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }
}

} // namespace

} // namespace position_chain_processing_test
