// The equaliser curve: its documented points, agreement with the audio path's own designs at the
// rates a host runs, and the script object "eq_parameter_wrapper" with its refused arguments.

#include "PluginTestSupport.h"
#include "ReverbScriptEngine.h"

#include "common/dsp/BiquadDesign.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/EqualizerCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace halvo::test {
namespace equalizer_curve_test {
namespace {

using tarrow::EqualizerCurve;

constexpr double kLow = 20.0;
constexpr double kHigh = 20000.0;
constexpr int kPoints = 1920;

std::vector<float> curveOf(int type, double frequency, double gain, double q, double rate = 44100.0,
                           int count = kPoints) {
    std::vector<float> curve;
    EqualizerCurve::evaluate(EqualizerCurve::designEqBiquad(type, frequency, rate, gain, q), rate, kLow,
                             kHigh, count, curve);
    return curve;
}

// The frequency of point i, accumulated as the curve accumulates it.
std::vector<double> pointFrequencies(int count) {
    std::vector<double> frequencies;
    double x = 0.0;
    for (int i = 0; i < count; ++i) {
        frequencies.push_back(kLow * std::pow(kHigh / kLow, x));
        x += 1.0 / count;
    }
    return frequencies;
}

std::size_t nearestPoint(double frequency, int count = kPoints) {
    const std::vector<double> f = pointFrequencies(count);
    std::size_t best = 0;
    for (std::size_t i = 1; i < f.size(); ++i)
        if (std::fabs(std::log(f[i] / frequency)) < std::fabs(std::log(f[best] / frequency)))
            best = i;
    return best;
}

double designedDb(int type, double frequency, double gain, double q, double at, double rate = 44100.0) {
    return EqualizerCurve::magnitudeDb(EqualizerCurve::designEqBiquad(type, frequency, rate, gain, q), at,
                                       rate);
}

TEST(EqualizerCurveTest, DocumentedPoints) {
    constexpr double kTolerance = 0.01; // dB
    // A unity peak is drawn flat.
    for (float point : curveOf(EqualizerCurve::kTypePeak, 1000.0, 1.0, 0.7071))
        EXPECT_EQ(point, 0.0f);
    // +6.02 dB at the centre, 0 dB at 20 Hz, and the prototype's 1.00309 at the Nyquist frequency.
    const std::vector<float> peak = curveOf(EqualizerCurve::kTypePeak, 1000.0, 2.0, 0.7071);
    EXPECT_NEAR(peak[nearestPoint(1000.0)], 6.0206, kTolerance);
    EXPECT_NEAR(peak[0], 0.0, kTolerance);
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypePeak, 1000.0, 2.0, 0.7071, 22050.0),
                20.0 * std::log10(1.00309), 0.001);
    // The high cut: -3 dB at its frequency, then 12 dB per octave.
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypeHighCut, 1000.0, 1.0, 0.7071, 1000.0), -3.0103, kTolerance);
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypeHighCut, 1000.0, 1.0, 0.7071, 4000.0) -
                    designedDb(EqualizerCurve::kTypeHighCut, 1000.0, 1.0, 0.7071, 2000.0),
                -12.0, 0.6);
    // The band-pass shows the audio's gain at its centre: 0 dB for unity, +6.02 dB for 2.
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypeBandPass, 1000.0, 1.0, 0.7071, 1000.0), 0.0, 1e-9);
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypeBandPass, 1000.0, 2.0, 0.7071, 1000.0), 6.0206, 0.001);
    EXPECT_NEAR(designedDb(EqualizerCurve::kTypeBandPass, 1000.0, 2.0, 4.0, 1000.0), 6.0206, 0.001);
    // Unknown types are flat.
    for (int type : {7, -1, 1000})
        for (float point : curveOf(type, 1000.0, 2.0, 0.7071))
            EXPECT_NEAR(point, 0.0, 1e-6) << type;
}

TEST(EqualizerCurveTest, ShelvesAreHeldBelowTheNyquistFrequencyAndCutsAreNot) {
    for (int type : {EqualizerCurve::kTypeLowShelf, EqualizerCurve::kTypeHighShelf}) {
        const auto high = EqualizerCurve::designEqBiquad(type, 30000.0, 44100.0, 2.0, 0.7071);
        const auto held = EqualizerCurve::designEqBiquad(type, 0.49 * 44100.0, 44100.0, 2.0, 0.7071);
        EXPECT_EQ(high.a0, held.a0);
        EXPECT_EQ(high.a1, held.a1);
        EXPECT_EQ(high.b0, held.b0);
        EXPECT_EQ(high.b2, held.b2);
    }
    // Past the Nyquist frequency the angle passes pi: sin w0 < 0, so a2 = 1 - alpha exceeds 1.
    const auto cut =
        EqualizerCurve::designEqBiquad(EqualizerCurve::kTypeHighCut, 30000.0, 44100.0, 1.0, 0.7071);
    EXPECT_GT(cut.a2, 1.0);
}

TEST(EqualizerCurveTest, PointsRunLogarithmicallyToJustBelowTheTop) {
    const std::vector<float> curve = curveOf(EqualizerCurve::kTypeHighCut, 1000.0, 1.0, 0.7071, 44100.0, 300);
    ASSERT_EQ(curve.size(), 300u);
    const std::vector<double> f = pointFrequencies(300);
    EXPECT_LT(f.back(), kHigh);
    EXPECT_GT(f.back(), 19000.0);
    const auto filter =
        EqualizerCurve::designEqBiquad(EqualizerCurve::kTypeHighCut, 1000.0, 44100.0, 1.0, 0.7071);
    for (std::size_t i : {std::size_t{0}, std::size_t{150}, std::size_t{299}})
        EXPECT_EQ(curve[i], static_cast<float>(EqualizerCurve::magnitudeDb(filter, f[i], 44100.0))) << i;
    std::vector<float> emptied = curve;
    EqualizerCurve::evaluate(filter, 44100.0, kLow, kHigh, 0, emptied);
    EXPECT_TRUE(emptied.empty());
}

TEST(EqualizerCurveTest, DegenerateArgumentsFollowTheArithmetic) {
    // q 0, gain 0, a high cut at 0 Hz: every point is a number or not, but the curve is whole.
    for (const auto& curve : {curveOf(EqualizerCurve::kTypeHighCut, 0.0, 1.0, 0.7071),
                              curveOf(EqualizerCurve::kTypePeak, 1000.0, 0.0, 0.7071),
                              curveOf(EqualizerCurve::kTypeLowShelf, 1000.0, 2.0, 0.0),
                              curveOf(EqualizerCurve::kTypeNotch, 1000.0, 1.0, -1.0)})
        EXPECT_EQ(curve.size(), static_cast<std::size_t>(kPoints));
    EXPECT_TRUE(std::isnan(curveOf(EqualizerCurve::kTypeHighCut, 0.0, 1.0, 0.7071)[10]));
}

// |H| in dB of the audio path's normalised set.
double audioDb(const common::dsp::BiquadCoefficients& c, double frequency, double rate) {
    const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    const std::complex<double> h =
        c.c0 * (1.0 + c.c3 * zi + c.c4 * zi * zi) / (1.0 - c.c1 * zi - c.c2 * zi * zi);
    return 20.0 * std::log10(std::abs(h));
}

// The audio's engine codes of the band types 0 to 6.
constexpr int kAudioTypes[] = {10, 1, 2, 4, 5, 6, 7};
// Relative centre frequency up to which the two peak designs agree within 1 dB.
constexpr double kPeakAgreementLimit = 0.45;

struct Agreement {
    double worst = 0.0;
    double worstFrequency = 0.0;
};

// The largest difference over the graph, where the audio's response lies above -80 dB (below it
// both are far under anything drawn and rounding dominates).
Agreement compareWithAudio(int type, double frequency, double gain, double q, double rate) {
    const auto audio = common::dsp::designBiquad(kAudioTypes[type], gain, frequency, rate, q);
    const std::vector<float> curve = curveOf(type, frequency, gain, q, rate);
    const std::vector<double> f = pointFrequencies(kPoints);
    Agreement result;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const double reference = audioDb(*audio, f[i], rate);
        if (reference < -80.0)
            continue;
        const double difference = std::fabs(static_cast<double>(curve[i]) - reference);
        if (!(difference <= result.worst)) {
            result.worst = difference;
            result.worstFrequency = f[i];
        }
    }
    return result;
}

TEST(EqualizerCurveTest, AgreesWithTheAudioDesignsAtEveryHostRate) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double frequencies[] = {20.0, 150.0, 1000.0, 6000.0, 20000.0};
    const double gains[] = {0.125, 0.5, 2.0, 7.9};
    const double qs[] = {0.1, 0.7071, 3.0, 10.0};
    for (double rate : rates)
        for (int type = 0; type <= 6; ++type)
            for (double frequency : frequencies)
                for (double gain : gains)
                    for (double q : qs) {
                        // Types 1 to 6 are the same designs: 0.02 dB. The peak is another matched
                        // design than the audio's: 1 dB, up to a centre at 0.45 of the rate; above
                        // it the two part by up to 1.8 dB (a 20 kHz band at 44.1 kHz).
                        const bool peak = type == EqualizerCurve::kTypePeak;
                        if (peak && frequency > kPeakAgreementLimit * rate)
                            continue;
                        const double tolerance = peak ? 1.0 : 0.02;
                        const Agreement a = compareWithAudio(type, frequency, gain, q, rate);
                        EXPECT_LE(a.worst, tolerance)
                            << "type " << type << " at " << frequency << " Hz, gain " << gain << ", q " << q
                            << ", rate " << rate << ": at " << a.worstFrequency << " Hz";
                    }
}

// The script object over a real plug-in.
class EqualizerScriptTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        installPreset();
        plugin = makePlugin();
        engine.emplace(reverb(*plugin));
    }
    void TearDown() override {
        engine.reset();
        plugin.reset();
    }

    const std::vector<float>& curve() { return reverb(*plugin).getEqParameterWrapper().getCurve(); }

    PluginPointer plugin;
    std::optional<ReverbScriptEngine> engine;
};

TEST_F(EqualizerScriptTest, RootWrappersAndTypeConstants) {
    EXPECT_EQ(
        engine->run("print(typeof prepareEqualizerCurve + \" \" + typeof getEqualizerCurve + \" \""
                    " + (eq_parameter_wrapper instanceof EQParameterWrapper) + \"|\");"
                    "foreach (n in [\"kTypeBandPass\", \"kTypeHighCut\", \"kTypeHighShelf\", \"kTypeLowCut\","
                    " \"kTypeLowShelf\", \"kTypeNotch\", \"kTypePeak\"]) print(::getroottable()[n] + \" \");"
                    "kTypePeak = 9; print(kTypePeak);"),
        "function function true|5 3 2 4 1 6 0 9");
}

TEST_F(EqualizerScriptTest, TheCurveIsDrawnAtThePluginsRate) {
    const std::string prepare = "prepareEqualizerCurve(kTypeHighShelf, 8000, 2.0, 0.7071, 20, 20000, 640);";
    ASSERT_EQ(engine->run(prepare), "");
    EXPECT_EQ(curve(), curveOf(EqualizerCurve::kTypeHighShelf, 8000.0, 2.0f, 0.7071f, 44100.0, 640));
    startPlugin(*plugin, 96000.0f);
    ASSERT_EQ(engine->run(prepare), "");
    EXPECT_EQ(curve(), curveOf(EqualizerCurve::kTypeHighShelf, 8000.0, 2.0f, 0.7071f, 96000.0, 640));
}

TEST_F(EqualizerScriptTest, PointsAreReadBackAndBadArgumentsRefused) {
    ASSERT_EQ(engine->run("prepareEqualizerCurve(kTypeHighCut, 1000, 1.0, 0.7071, 20, 20000, 300);"
                          " last := getEqualizerCurve(299);"),
              "");
    ASSERT_EQ(curve().size(), 300u);
    HSQUIRRELVM v = engine->vm();
    sq_pushroottable(v);
    sq_pushstring(v, "last", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQFloat last = 0;
    sq_getfloat(v, -1, &last);
    sq_pop(v, 2);
    EXPECT_EQ(last, curve()[299]);

    struct Case {
        const char* script;
        const char* expected; // a trailing '*' matches any rest
    };
    const Case cases[] = {
        {"getEqualizerCurve(300);", "error: Equalizer curve index out of range"},
        {"getEqualizerCurve(-1);", "error: Equalizer curve index out of range"},
        {"getEqualizerCurve(1000000000000.0);", "error: Equalizer curve index out of range"},
        {"getEqualizerCurve(\"1\");", "error: *"},
        {"eq_parameter_wrapper.getEqualizerCurve();", "error: *"},
        {"prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000, -1);",
         "error: Equalizer curve point count out of range"},
        {"prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000, 65537);",
         "error: Equalizer curve point count out of range"},
        {"prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000, 1000000000000.0);",
         "error: Equalizer curve point count out of range"},
        {"prepareEqualizerCurve(0, \"loud\", 2.0, 0.7, 20, 20000, 10);", "error: *"},
        {"prepareEqualizerCurve(\"peak\", 1000, 2.0, 0.7, 20, 20000, 10);", "error: *"},
        {"eq_parameter_wrapper.prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000);", "error: *"},
        {"eq_parameter_wrapper.getEqualizerCurve.call(impulse_vm, 0);", "error: This function isn't static"},
        // A refused call leaves the last curve readable.
        {"try { prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000, -5); } catch (e) {}"
         " print(getEqualizerCurve(299) == last);",
         "true"},
    };
    for (const Case& c : cases) {
        const std::string out = engine->run(c.script);
        const std::string expected = c.expected;
        if (expected.back() == '*')
            EXPECT_EQ(out.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1))
                << c.script;
        else
            EXPECT_EQ(out, expected) << c.script;
    }
    EXPECT_EQ(curve().size(), 300u);

    // Degenerate numbers give points, not errors; the largest count is allowed.
    EXPECT_EQ(
        engine->run(
            "prepareEqualizerCurve(0, 1000, 2.0, 0.7, 0, 20000, 10); getEqualizerCurve(9);"
            " prepareEqualizerCurve(3, 0, 0, 0, -20, 1000000000000.0, 10); getEqualizerCurve(9);"
            " prepareEqualizerCurve(99, 1000000000000.0, -1, -1, 20, 20000, 65536); getEqualizerCurve(65535);"
            " prepareEqualizerCurve(0, 1000, 2.0, 0.7, 20, 20000, 0);"),
        "");
    EXPECT_TRUE(curve().empty());
    EXPECT_EQ(engine->run("getEqualizerCurve(0);"), "error: Equalizer curve index out of range");
}

} // namespace
} // namespace equalizer_curve_test
} // namespace halvo::test
