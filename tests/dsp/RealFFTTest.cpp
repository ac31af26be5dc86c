// The real FFT against analytic spectra (impulse, cosine and sine at a bin, DC, Nyquist), against a
// direct double-precision DFT, and forward then inverse = N x. The tolerances are the normwise
// error bound of a radix-2 FFT in single precision, 5 x float epsilon x log2(N) x the L2 norm of
// the exact result, applied to every bin (or sample) alone: sound for any correct transform, yet
// far below what a wrong bin, sign, scale or copy would give.

#include "dsp/RealFFT.h"
#include "platform/ModuleResources.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace realfft_test {

namespace {

using halvo::dsp::RealFFT;

constexpr double floatEpsilon = std::numeric_limits<float>::epsilon();
constexpr float sentinel = 1234.5f;

double log2Of(int n) {
    return std::log2(static_cast<double>(n));
}

// norm: the L2 norm of the time signal; the spectrum's norm is sqrt(N) times that.
double binTolerance(int n, double norm) {
    return 5 * floatEpsilon * log2Of(n) * std::sqrt(double(n)) * norm;
}

using halvo::test::randomSignal;

double l2Norm(const std::vector<float>& x) {
    double energy = 0;
    for (const float sample : x)
        energy += double(sample) * sample;
    return std::sqrt(energy);
}

struct Spectrum {
    std::vector<float> re, im;
    explicit Spectrum(int n)
        : re(static_cast<std::size_t>(n / 2 + 1)), im(static_cast<std::size_t>(n / 2 + 1)) {}
};

Spectrum forwardOf(RealFFT& fft, const std::vector<float>& x) {
    Spectrum spectrum(fft.getSize());
    fft.forward(x.data(), spectrum.re.data(), spectrum.im.data());
    return spectrum;
}

class RealFFTSizes : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFFTSizes,
                         testing::Values(16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                         65536));

// Expected spectrum as a function of the bin; every bin 0..N/2 is checked.
template <typename Expected>
void expectSpectrum(const Spectrum& spectrum, int n, double tolerance, Expected expected) {
    for (int k = 0; k <= n / 2; ++k) {
        const auto [re, im] = expected(k);
        ASSERT_NEAR(spectrum.re[k], re, tolerance) << "real part of bin " << k;
        ASSERT_NEAR(spectrum.im[k], im, tolerance) << "imaginary part of bin " << k;
    }
    EXPECT_EQ(spectrum.im[0], 0.0f);
    EXPECT_EQ(spectrum.im[n / 2], 0.0f);
}

TEST_P(RealFFTSizes, ForwardOfAnalyticSignals) {
    const int n = GetParam();
    RealFFT fft(n);
    ASSERT_EQ(fft.getSize(), n);
    ASSERT_EQ(fft.getBinCount(), n / 2 + 1);
    const double twoPi = 2 * std::numbers::pi;

    // Impulse at m: X[k] = e^(-2 pi i k m / N).
    for (const int m : {0, 3, n / 2 + 1}) {
        SCOPED_TRACE(testing::Message() << "impulse at " << m);
        std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
        x[m] = 1.0f;
        expectSpectrum(forwardOf(fft, x), n, binTolerance(n, 1.0), [&](int k) {
            const double phase = twoPi * double((std::int64_t{k} * m) % n) / n;
            return std::pair{std::cos(phase), -std::sin(phase)};
        });
    }

    // Cosine and sine at bin b: N / 2 in bin b, real for the cosine, -i N / 2 for the sine.
    const int b = n / 4 + 1;
    std::vector<float> cosine(static_cast<std::size_t>(n)), sine(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phase = twoPi * double((std::int64_t{b} * i) % n) / n;
        cosine[i] = static_cast<float>(std::cos(phase));
        sine[i] = static_cast<float>(std::sin(phase));
    }
    {
        SCOPED_TRACE("cosine");
        expectSpectrum(forwardOf(fft, cosine), n, binTolerance(n, l2Norm(cosine)), [&](int k) {
            return std::pair{k == b ? n / 2.0 : 0.0, 0.0};
        });
    }
    {
        SCOPED_TRACE("sine");
        expectSpectrum(forwardOf(fft, sine), n, binTolerance(n, l2Norm(sine)), [&](int k) {
            return std::pair{0.0, k == b ? -n / 2.0 : 0.0};
        });
    }

    // DC and Nyquist land in the two purely real bins with their full weight N.
    std::vector<float> dc(static_cast<std::size_t>(n), 1.0f), nyquist(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        nyquist[i] = i % 2 == 0 ? 1.0f : -1.0f;
    {
        SCOPED_TRACE("DC");
        expectSpectrum(forwardOf(fft, dc), n, binTolerance(n, l2Norm(dc)), [&](int k) {
            return std::pair{k == 0 ? double(n) : 0.0, 0.0};
        });
    }
    {
        SCOPED_TRACE("Nyquist");
        expectSpectrum(forwardOf(fft, nyquist), n, binTolerance(n, l2Norm(nyquist)), [&](int k) {
            return std::pair{k == n / 2 ? double(n) : 0.0, 0.0};
        });
    }
}

// The direct DFT costs N^2, so it stops at 4096 points.
class RealFFTDftSizes : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(UpTo4096, RealFFTDftSizes, testing::Values(16, 64, 256, 1024, 4096));

TEST_P(RealFFTDftSizes, ForwardMatchesADirectDft) {
    const int n = GetParam();
    RealFFT fft(n);
    const std::vector<float> x = randomSignal(n, 7);
    const Spectrum spectrum = forwardOf(fft, x);
    std::vector<double> cosines(static_cast<std::size_t>(n)), sines(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cosines[i] = std::cos(2 * std::numbers::pi * i / n);
        sines[i] = std::sin(2 * std::numbers::pi * i / n);
    }
    const double tolerance = binTolerance(n, l2Norm(x));
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const auto turn = static_cast<std::size_t>((std::int64_t{k} * i) % n);
            re += x[i] * cosines[turn];
            im -= x[i] * sines[turn];
        }
        ASSERT_NEAR(spectrum.re[k], re, tolerance) << "bin " << k;
        ASSERT_NEAR(spectrum.im[k], im, tolerance) << "bin " << k;
    }
}

TEST_P(RealFFTSizes, ForwardThenInverseMultipliesByN) {
    const int n = GetParam();
    RealFFT fft(n);
    const std::vector<float> x = randomSignal(n, 8);
    const Spectrum spectrum = forwardOf(fft, x);
    std::vector<float> y(static_cast<std::size_t>(n));
    fft.inverse(spectrum.re.data(), spectrum.im.data(), y.data());
    // Two transforms, each within the normwise bound, then divided by N.
    const double tolerance = 2 * binTolerance(n, l2Norm(x)) / std::sqrt(double(n));
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(y[i] / double(n), x[i], tolerance) << "sample " << i;
}

// A single bin through the unnormalised inverse: a bin inside the band stands for itself and its
// mirror image, so it comes back with twice its weight; DC and Nyquist come back once.
TEST_P(RealFFTSizes, InverseOfSingleBins) {
    const int n = GetParam();
    RealFFT fft(n);
    const int b = n / 8 + 3;
    const struct {
        int bin;
        float re, im;
    } cases[] = {{0, 1.0f, 0.0f}, {b, 1.0f, 0.0f}, {b, 0.0f, 1.0f}, {n / 2, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bin " << c.bin << " = " << c.re << " + " << c.im << "i");
        Spectrum spectrum(n);
        spectrum.re[c.bin] = c.re;
        spectrum.im[c.bin] = c.im;
        std::vector<float> y(static_cast<std::size_t>(n));
        fft.inverse(spectrum.re.data(), spectrum.im.data(), y.data());
        const double weight = c.bin == 0 || c.bin == n / 2 ? 1.0 : 2.0;
        // The exact output has the L2 norm weight x sqrt(N) (DC, Nyquist) or sqrt(2N).
        const double tolerance = 5 * floatEpsilon * log2Of(n) * std::sqrt(weight * n);
        for (int i = 0; i < n; ++i) {
            const double phase = 2 * std::numbers::pi * double((std::int64_t{c.bin} * i) % n) / n;
            const double expected = weight * (c.re * std::cos(phase) - c.im * std::sin(phase));
            ASSERT_NEAR(y[i], expected, tolerance) << "sample " << i;
        }
    }
}

// Arrays that do not share the plans' alignment go through the object's own buffers; the result
// is the same to the bit. The engine layout (real parts, then imaginary parts right behind bin
// N / 2 in one buffer of N + 2 floats) is one such case.
TEST(RealFFT, AnyAlignmentGivesTheSameBits) {
    constexpr int n = 256;
    constexpr int bins = n / 2 + 1;
    RealFFT fft(n);
    const std::vector<float> x = randomSignal(n, 9);
    Spectrum reference = forwardOf(fft, x);
    std::vector<float> referenceBack(n);
    fft.inverse(reference.re.data(), reference.im.data(), referenceBack.data());

    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        std::vector<float> input(n + 4, 0.0f);
        std::copy(x.begin(), x.end(), input.begin() + offset);
        // One spectrum buffer laid out as the engine keeps it, plus a guard.
        std::vector<float> spectrum(2 * bins + 4 + 8, sentinel);
        float* re = spectrum.data() + offset;
        float* im = re + bins;
        fft.forward(input.data() + offset, re, im);
        for (int k = 0; k < bins; ++k) {
            ASSERT_EQ(re[k], reference.re[k]) << "bin " << k;
            ASSERT_EQ(im[k], reference.im[k]) << "bin " << k;
        }
        for (std::size_t i = offset + 2 * bins; i < spectrum.size(); ++i)
            ASSERT_EQ(spectrum[i], sentinel) << "written past the spectrum at " << i;
        EXPECT_TRUE(std::equal(x.begin(), x.end(), input.begin() + offset)) << "forward changed its input";

        const std::vector<float> spectrumBefore = spectrum;
        std::vector<float> back(n + 4 + 8, sentinel);
        fft.inverse(re, im, back.data() + offset);
        EXPECT_TRUE(std::equal(referenceBack.begin(), referenceBack.end(), back.begin() + offset));
        for (std::size_t i = offset + n; i < back.size(); ++i)
            ASSERT_EQ(back[i], sentinel) << "written past the output at " << i;
        EXPECT_EQ(spectrum, spectrumBefore) << "inverse changed its input";
    }
}

// Plans are made once per size per process and shared; transforming never plans. Sizes that no
// other test in this file uses, so that the first object of each is the one that plans.
TEST(RealFFT, EachSizeIsPlannedOnceAndTransformsNeverPlan) {
    const int before = RealFFT::getPlannedSizeCount();
    RealFFT first(96);
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), before + 1);
    RealFFT second(96);
    RealFFT third(96);
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), before + 1) << "a second object of a size made new plans";

    // Objects sharing plans give the same bits, and running them plans nothing.
    const std::vector<float> x = randomSignal(96, 10);
    const Spectrum a = forwardOf(first, x);
    const Spectrum b = forwardOf(second, x);
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.im, b.im);
    std::vector<float> y(96);
    third.inverse(a.re.data(), a.im.data(), y.data());
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), before + 1);

    // A destroyed object leaves the plans to the others of its size.
    { RealFFT shortLived(96); }
    const Spectrum c = forwardOf(first, x);
    EXPECT_EQ(c.re, a.re);
    RealFFT other(160);
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), before + 2);
}

// The module's exit ends the process's plans, but a transform still alive then (one a build uses
// while the exit waits for it) holds a share of them and goes on transforming; the first transform
// after the exit plans afresh. Sizes that no other test in this file uses.
TEST(RealFFT, ATransformAliveAtTheModulesExitKeepsItsPlans) {
    const std::vector<float> x = randomSignal(112, 12);
    RealFFT alive(112);
    const Spectrum before = forwardOf(alive, x);
    platform::ModuleResources::endAll();
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), 0);
    const Spectrum after = forwardOf(alive, x);
    EXPECT_EQ(after.re, before.re);
    EXPECT_EQ(after.im, before.im);

    RealFFT fresh(112);
    EXPECT_EQ(RealFFT::getPlannedSizeCount(), 1);
    // Plans measured anew may take another path: the bound of the analytic tests.
    const Spectrum again = forwardOf(fresh, x);
    const double tolerance = binTolerance(112, l2Norm(x));
    for (std::size_t k = 0; k < before.re.size(); ++k) {
        EXPECT_NEAR(again.re[k], before.re[k], tolerance) << "bin " << k;
        EXPECT_NEAR(again.im[k], before.im[k], tolerance) << "bin " << k;
    }
}

TEST(RealFFT, TooSmallSizesAreRefused) {
    for (const int n : {1, 0, -16})
        EXPECT_THROW(RealFFT{n}, std::invalid_argument) << "size " << n;
    RealFFT smallest(2);
    const float x[] = {3.0f, 1.0f};
    float re[2], im[2];
    smallest.forward(x, re, im);
    EXPECT_EQ(re[0], 4.0f);
    EXPECT_EQ(re[1], 2.0f);
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[1], 0.0f);
}

} // namespace

} // namespace realfft_test
