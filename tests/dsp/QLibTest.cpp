// Every vector operation against a plain reference loop computed in wider precision (double for
// the float forms, long double for the double forms). Inputs lie in [-1, 1] and gains in [-2, 2],
// so no intermediate exceeds 16 in magnitude and no operation rounds more than eight times: an
// absolute tolerance of 64 x epsilon of the form's type bounds every correct result. Selections
// (max, min, clip), conversions and the interleaving moves are exact and compared exactly.
// Each call writes into arrays with a guard zone behind the n samples, which must stay untouched.

#include "dsp/QLib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace q_lib_test {

namespace {

template <typename T> struct WiderOf;
template <> struct WiderOf<float> { using type = double; };
template <> struct WiderOf<double> { using type = long double; };
template <typename T> using Wide = typename WiderOf<T>::type;

template <typename T> constexpr T tolerance = 64 * std::numeric_limits<T>::epsilon();

constexpr int guard = 9;
constexpr int counts[] = {1, 2, 3, 7, 8, 9, 16, 31, 33, 64, 1000, 1027};
constexpr int nothingCounts[] = {0, -1, -1000};
constexpr float sentinel = 99.0f;

template <typename T> std::vector<T> randomSamples(std::mt19937& random, int count) {
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    std::vector<T> samples(static_cast<std::size_t>(count));
    for (T& sample : samples)
        sample = static_cast<T>(distribution(random));
    return samples;
}

class QLibFixture {
  protected:
    std::shared_ptr<QLib> lib = QLib::create();
};

// ---------------------------------------------------------------------------------------------
// Elementwise arithmetic: one table of operations, each run on fresh operands.

template <typename T> struct Operands {
    std::vector<T> dst, a, b, c, d;
    T g0 = 0, g1 = 0, g2 = 0, g3 = 0;

    Operands(std::mt19937& random, int n, bool nonNegative) {
        const int size = (n > 0 ? n : 0) + guard;
        for (std::vector<T>* array : {&dst, &a, &b, &c, &d}) {
            *array = randomSamples<T>(random, size);
            if (nonNegative)
                for (T& value : *array)
                    value = std::fabs(value);
        }
        std::uniform_real_distribution<double> gains(-2.0, 2.0);
        g0 = static_cast<T>(gains(random));
        g1 = static_cast<T>(gains(random));
        g2 = static_cast<T>(gains(random));
        g3 = static_cast<T>(gains(random));
    }
};

template <typename T> struct ElementwiseCase {
    const char* name;
    bool nonNegative; // the operation needs inputs of 0 or more
    void (*run)(const QLib& lib, Operands<T>& o, int n);
    Wide<T> (*reference)(const Operands<T>& before, int i);
};

template <typename T> std::vector<ElementwiseCase<T>> elementwiseCases() {
    using W = Wide<T>;
    return {
        {"square", false, [](const QLib& q, Operands<T>& o, int n) { q.square(o.dst.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) * W(o.dst[i]); }},
        {"squareRoot", true, [](const QLib& q, Operands<T>& o, int n) { q.squareRoot(o.dst.data(), n); },
         [](const Operands<T>& o, int i) { return std::sqrt(W(o.dst[i])); }},
        {"multiplyInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.multiplyInPlace(o.dst.data(), o.a.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) * W(o.a[i]); }},
        {"multiply", false,
         [](const QLib& q, Operands<T>& o, int n) { q.multiply(o.dst.data(), o.a.data(), o.b.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.a[i]) * W(o.b[i]); }},
        {"scaleInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.scaleInPlace(o.dst.data(), n, o.g0); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) * W(o.g0); }},
        {"scale", false,
         [](const QLib& q, Operands<T>& o, int n) { q.scale(o.dst.data(), o.a.data(), n, o.g0); },
         [](const Operands<T>& o, int i) { return W(o.a[i]) * W(o.g0); }},
        {"addInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.addInPlace(o.dst.data(), o.a.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) + W(o.a[i]); }},
        {"addScalarInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.addScalarInPlace(o.dst.data(), n, o.g0); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) + W(o.g0); }},
        {"multiplyAdd", false,
         [](const QLib& q, Operands<T>& o, int n) {
             q.multiplyAdd(o.dst.data(), o.a.data(), o.b.data(), o.c.data(), n);
         },
         [](const Operands<T>& o, int i) { return W(o.a[i]) * W(o.b[i]) + W(o.c[i]); }},
        {"addScaledInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.addScaledInPlace(o.dst.data(), o.a.data(), n, o.g0); },
         [](const Operands<T>& o, int i) { return W(o.dst[i]) + W(o.a[i]) * W(o.g0); }},
        {"addScaled4InPlace", false,
         [](const QLib& q, Operands<T>& o, int n) {
             q.addScaled4InPlace(o.dst.data(), o.a.data(), o.b.data(), o.c.data(), o.d.data(), n, o.g0, o.g1,
                                 o.g2, o.g3);
         },
         [](const Operands<T>& o, int i) {
             return W(o.dst[i]) + W(o.a[i]) * W(o.g0) + W(o.b[i]) * W(o.g1) + W(o.c[i]) * W(o.g2) +
                    W(o.d[i]) * W(o.g3);
         }},
        {"multiplySubtract", false,
         [](const QLib& q, Operands<T>& o, int n) {
             q.multiplySubtract(o.dst.data(), o.a.data(), o.b.data(), o.c.data(), n);
         },
         [](const Operands<T>& o, int i) { return W(o.a[i]) * W(o.b[i]) - W(o.c[i]); }},
        {"maxInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.maxInPlace(o.dst.data(), o.a.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.dst[i] > o.a[i] ? o.dst[i] : o.a[i]); }},
        {"minInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.minInPlace(o.dst.data(), o.a.data(), n); },
         [](const Operands<T>& o, int i) { return W(o.dst[i] < o.a[i] ? o.dst[i] : o.a[i]); }},
        {"clipInPlace", false,
         [](const QLib& q, Operands<T>& o, int n) { q.clipInPlace(o.dst.data(), n, T(-0.5), T(0.25)); },
         [](const Operands<T>& o, int i) {
             return o.dst[i] < T(-0.5) ? W(-0.5) : (o.dst[i] > T(0.25) ? W(0.25) : W(o.dst[i]));
         }},
    };
}

template <typename T> class QLibTyped : public QLibFixture, public testing::Test {};
using SampleTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(QLibTyped, SampleTypes);

TYPED_TEST(QLibTyped, ElementwiseOperationsMatchTheReference) {
    using T = TypeParam;
    std::mt19937 random(11);
    for (const ElementwiseCase<T>& testCase : elementwiseCases<T>()) {
        for (const int n : counts) {
            SCOPED_TRACE(testing::Message() << testCase.name << ", n " << n);
            Operands<T> operands(random, n, testCase.nonNegative);
            const Operands<T> before = operands;
            testCase.run(*this->lib, operands, n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(static_cast<double>(operands.dst[i]),
                            static_cast<double>(testCase.reference(before, i)), tolerance<T>)
                    << "at " << i;
            for (int i = n; i < n + guard; ++i)
                ASSERT_EQ(operands.dst[i], before.dst[i]) << "guard written at " << i;
            EXPECT_EQ(operands.a, before.a);
            EXPECT_EQ(operands.b, before.b);
        }
    }
}

TYPED_TEST(QLibTyped, ElementwiseOperationsDoNothingForNoSamples) {
    using T = TypeParam;
    std::mt19937 random(12);
    for (const ElementwiseCase<T>& testCase : elementwiseCases<T>())
        for (const int n : nothingCounts) {
            SCOPED_TRACE(testing::Message() << testCase.name << ", n " << n);
            Operands<T> operands(random, n, testCase.nonNegative);
            const std::vector<T> before = operands.dst;
            testCase.run(*this->lib, operands, n);
            EXPECT_EQ(operands.dst, before);
        }
}

// ---------------------------------------------------------------------------------------------
// Reductions.

template <typename T> struct ReductionCase {
    const char* name;
    T (*run)(const QLib& lib, const T* x, int n);
    Wide<T> (*reference)(const std::vector<T>& x, int n);
    T empty; // the answer for no elements
};

template <typename T> std::vector<ReductionCase<T>> reductionCases() {
    using W = Wide<T>;
    constexpr T infinity = std::numeric_limits<T>::infinity();
    return {
        {"maxValue", [](const QLib& q, const T* x, int n) { return q.maxValue(x, n); },
         [](const std::vector<T>& x, int n) {
             W result = x[0];
             for (int i = 1; i < n; ++i)
                 result = std::max(result, W(x[i]));
             return result;
         },
         -infinity},
        {"maxMagnitude", [](const QLib& q, const T* x, int n) { return q.maxMagnitude(x, n); },
         [](const std::vector<T>& x, int n) {
             W result = 0;
             for (int i = 0; i < n; ++i)
                 result = std::max(result, std::fabs(W(x[i])));
             return result;
         },
         T(0)},
        {"minValue", [](const QLib& q, const T* x, int n) { return q.minValue(x, n); },
         [](const std::vector<T>& x, int n) {
             W result = x[0];
             for (int i = 1; i < n; ++i)
                 result = std::min(result, W(x[i]));
             return result;
         },
         infinity},
        {"minMagnitude", [](const QLib& q, const T* x, int n) { return q.minMagnitude(x, n); },
         [](const std::vector<T>& x, int n) {
             W result = std::fabs(W(x[0]));
             for (int i = 1; i < n; ++i)
                 result = std::min(result, std::fabs(W(x[i])));
             return result;
         },
         infinity},
    };
}

TYPED_TEST(QLibTyped, SelectingReductionsFindTheExactElement) {
    using T = TypeParam;
    std::mt19937 random(21);
    for (const ReductionCase<T>& testCase : reductionCases<T>()) {
        for (const int n : counts) {
            SCOPED_TRACE(testing::Message() << testCase.name << ", n " << n);
            const std::vector<T> x = randomSamples<T>(random, n);
            EXPECT_EQ(static_cast<Wide<T>>(testCase.run(*this->lib, x.data(), n)), testCase.reference(x, n));
        }
        for (const int n : nothingCounts)
            EXPECT_EQ(testCase.run(*this->lib, nullptr, n), testCase.empty) << testCase.name << ", n " << n;
    }
}

// The extreme element at every position, so that no lane or tail is skipped.
TYPED_TEST(QLibTyped, SelectingReductionsSeeEveryPosition) {
    using T = TypeParam;
    constexpr int n = 45;
    std::mt19937 random(22);
    const std::vector<T> base = randomSamples<T>(random, n);
    for (int p = 0; p < n; ++p) {
        SCOPED_TRACE(testing::Message() << "position " << p);
        std::vector<T> x = base;
        x[p] = T(-7);
        EXPECT_EQ(this->lib->minValue(x.data(), n), T(-7));
        EXPECT_EQ(this->lib->maxMagnitude(x.data(), n), T(7));
        x[p] = T(5);
        EXPECT_EQ(this->lib->maxValue(x.data(), n), T(5));
        x[p] = T(0);
        EXPECT_EQ(this->lib->minMagnitude(x.data(), n), T(0));
    }
}

TYPED_TEST(QLibTyped, SumMatchesTheReference) {
    using T = TypeParam;
    std::mt19937 random(23);
    for (const int n : counts) {
        const std::vector<T> x = randomSamples<T>(random, n);
        Wide<T> exact = 0;
        Wide<T> magnitudes = 0;
        for (const T value : x) {
            exact += value;
            magnitudes += std::fabs(Wide<T>(value));
        }
        // Any order of n - 1 additions stays within (n - 1) x epsilon x the sum of magnitudes.
        const double bound = n * std::numeric_limits<T>::epsilon() * static_cast<double>(magnitudes);
        EXPECT_NEAR(static_cast<double>(this->lib->sum(x.data(), n)), static_cast<double>(exact), bound)
            << "n " << n;
    }
    for (const int n : nothingCounts)
        EXPECT_EQ(this->lib->sum(static_cast<const T*>(nullptr), n), T(0)) << "n " << n;
    const T ones[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(this->lib->sum(ones, 11), T(11));
}

// ---------------------------------------------------------------------------------------------
// Silence tests.

// The largest sample whose square, in T, does not exceed the threshold in T.
template <typename T> T loudestSilentSample() {
    const T threshold = static_cast<T>(QLib::silenceThreshold);
    T sample = std::sqrt(threshold);
    while (sample * sample > threshold)
        sample = std::nextafter(sample, T(0));
    while (std::nextafter(sample, T(1)) * std::nextafter(sample, T(1)) <= threshold)
        sample = std::nextafter(sample, T(1));
    return sample;
}

TYPED_TEST(QLibTyped, SilenceThresholdIsStrictOnTheSquare) {
    using T = TypeParam;
    const T silent = loudestSilentSample<T>();
    const T loud = std::nextafter(silent, T(1));
    EXPECT_NEAR(static_cast<double>(silent), 1.6e-5, 1e-9);
    const struct {
        T sample;
        bool silent;
    } cases[] = {{silent, true}, {-silent, true}, {loud, false}, {-loud, false}};
    for (const auto& c : cases)
        for (const int n : {1, 5, 32, 33, 64, 70}) // inside a block and in the tail
            for (const int at : {0, n / 2, n - 1}) {
                std::vector<T> x(static_cast<std::size_t>(n), T(0));
                x[static_cast<std::size_t>(at)] = c.sample;
                EXPECT_EQ(this->lib->isSilent(x.data(), n), c.silent)
                    << "sample " << c.sample << ", n " << n << ", at " << at;
            }
}

TYPED_TEST(QLibTyped, SilenceSeesALoudSampleAnywhere) {
    using T = TypeParam;
    constexpr int n = 100;
    for (int p = 0; p < n; ++p) {
        std::vector<T> x(n, T(1e-6));
        x[p] = T(0.5);
        EXPECT_FALSE(this->lib->isSilent(x.data(), n)) << "loud at " << p;
        EXPECT_TRUE(this->lib->isSilent(x.data(), p)) << "loud sample just past n " << p;
    }
}

TYPED_TEST(QLibTyped, SilenceEdgeCases) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T infinity = std::numeric_limits<T>::infinity();
    const T withNan[] = {0, nan, T(1e-6)};
    EXPECT_TRUE(this->lib->isSilent(withNan, 3));
    const T withInfinity[] = {0, -infinity};
    EXPECT_FALSE(this->lib->isSilent(withInfinity, 2));
    EXPECT_TRUE(this->lib->isSilent(static_cast<const T*>(nullptr), 0));
    EXPECT_TRUE(this->lib->isSilent(withInfinity, -1));

    std::vector<T> quiet(50, T(1e-5));
    std::vector<T> last(50, T(0));
    const T* channels[] = {quiet.data(), quiet.data(), last.data()};
    EXPECT_TRUE(this->lib->isSilent(channels, 3, 50));
    last[49] = T(0.5);
    EXPECT_FALSE(this->lib->isSilent(channels, 3, 50));
    EXPECT_TRUE(this->lib->isSilent(channels, 2, 50));
    EXPECT_TRUE(this->lib->isSilent(channels, 3, 49));
    EXPECT_TRUE(this->lib->isSilent(channels, 0, 50));
    EXPECT_TRUE(this->lib->isSilent(static_cast<const T* const*>(nullptr), 0, 50));
    EXPECT_TRUE(this->lib->isSilent(channels, 3, 0));
    quiet[20] = T(-0.01);
    EXPECT_FALSE(this->lib->isSilent(channels, 1, 50));
}

class QLibTest : public QLibFixture, public testing::Test {};

TEST_F(QLibTest, SilenceExamples) {
    const float quiet[] = {0.0f, 1e-5f, -1.5e-5f};
    EXPECT_TRUE(lib->isSilent(quiet, 3));
    const float loud[] = {0.0f, 2e-5f};
    EXPECT_FALSE(lib->isSilent(loud, 2));
}

// ---------------------------------------------------------------------------------------------
// The split-complex multiply-add of the convolution engine.

TEST_F(QLibTest, ComplexMultiplyAddMatchesTheReference) {
    std::mt19937 random(31);
    // Inputs and accumulators in [-1, 1]: each result has three terms of at most 1 and three
    // roundings, so 16 x float epsilon is a safe bound.
    constexpr double bound = 16 * std::numeric_limits<float>::epsilon();
    for (const int n : counts) {
        const int size = n + guard;
        std::vector<float> re = randomSamples<float>(random, size), im = randomSamples<float>(random, size);
        const std::vector<float> aRe = randomSamples<float>(random, size),
                                 aIm = randomSamples<float>(random, size);
        const std::vector<float> bRe = randomSamples<float>(random, size),
                                 bIm = randomSamples<float>(random, size);
        const std::vector<float> re0 = re, im0 = im;
        lib->complexMultiplyAdd(re.data(), im.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data(), n);
        for (int i = 0; i < n; ++i) {
            const double expectedRe = double(re0[i]) + double(aRe[i]) * bRe[i] - double(aIm[i]) * bIm[i];
            const double expectedIm = double(im0[i]) + double(aIm[i]) * bRe[i] + double(aRe[i]) * bIm[i];
            ASSERT_NEAR(re[i], expectedRe, bound) << "n " << n << ", bin " << i;
            ASSERT_NEAR(im[i], expectedIm, bound) << "n " << n << ", bin " << i;
        }
        for (int i = n; i < size; ++i) {
            ASSERT_EQ(re[i], re0[i]);
            ASSERT_EQ(im[i], im0[i]);
        }
    }
}

TEST_F(QLibTest, ComplexMultiplyAddKnownProductAndNoSamples) {
    // (1 + 2i)(3 + 4i) = -5 + 10i, added to 1 + 1i.
    float re[] = {1.0f}, im[] = {1.0f};
    const float aRe[] = {1.0f}, aIm[] = {2.0f}, bRe[] = {3.0f}, bIm[] = {4.0f};
    lib->complexMultiplyAdd(re, im, aRe, aIm, bRe, bIm, 1);
    EXPECT_EQ(re[0], -4.0f);
    EXPECT_EQ(im[0], 11.0f);
    for (const int n : nothingCounts) {
        lib->complexMultiplyAdd(re, im, aRe, aIm, bRe, bIm, n);
        EXPECT_EQ(re[0], -4.0f);
        EXPECT_EQ(im[0], 11.0f);
    }
}

// The engine's hot loops run these two over spectra whose imaginary parts start right behind an odd
// number of real parts, so every array may start anywhere. Each array sits at its own offset (in
// floats) inside a buffer with guard zones on both sides; the lengths cover the vector widths and
// their tails and the engine's bin counts (P + 1). Reference in double; tolerances as above: 16 x
// float epsilon for the multiply-add (three terms of at most 1, three roundings), 4 x float
// epsilon for the add (one rounding of a sum of at most 2).
TEST_F(QLibTest, HotLoopsMatchTheReferenceAtAnyAlignment) {
    struct Offsets {
        int re, im, aRe, aIm, bRe, bIm;
    };
    const Offsets offsetCases[] = {
        {0, 0, 0, 0, 0, 0}, {1, 2, 3, 5, 6, 7}, {7, 5, 3, 1, 0, 2}, {4, 4, 4, 4, 4, 4}, {3, 0, 1, 6, 2, 5}};
    const int lengths[] = {1, 5, 7, 8, 9, 15, 16, 17, 31, 33, 65, 129, 1025, 8193};
    constexpr double multiplyAddBound = 16 * std::numeric_limits<float>::epsilon();
    constexpr double addBound = 4 * std::numeric_limits<float>::epsilon();
    constexpr int lead = 8;
    std::mt19937 random(41);
    for (const Offsets& offsets : offsetCases) {
        for (const int n : lengths) {
            SCOPED_TRACE(testing::Message()
                         << "n " << n << ", offsets " << offsets.re << " " << offsets.im << " " << offsets.aRe
                         << " " << offsets.aIm << " " << offsets.bRe << " " << offsets.bIm);
            const int size = lead + n + guard;
            std::vector<float> re = randomSamples<float>(random, size),
                               im = randomSamples<float>(random, size);
            const std::vector<float> aRe = randomSamples<float>(random, size);
            const std::vector<float> aIm = randomSamples<float>(random, size);
            const std::vector<float> bRe = randomSamples<float>(random, size);
            const std::vector<float> bIm = randomSamples<float>(random, size);
            const std::vector<float> re0 = re, im0 = im;
            lib->complexMultiplyAdd(re.data() + offsets.re, im.data() + offsets.im, aRe.data() + offsets.aRe,
                                    aIm.data() + offsets.aIm, bRe.data() + offsets.bRe,
                                    bIm.data() + offsets.bIm, n);
            for (int i = 0; i < size; ++i) {
                const int r = i - offsets.re, m = i - offsets.im;
                if (r >= 0 && r < n) {
                    const double xr = aRe[offsets.aRe + r], xi = aIm[offsets.aIm + r];
                    const double hr = bRe[offsets.bRe + r], hi = bIm[offsets.bIm + r];
                    ASSERT_NEAR(re[i], double(re0[i]) + xr * hr - xi * hi, multiplyAddBound)
                        << "real, bin " << r;
                } else {
                    ASSERT_EQ(re[i], re0[i]) << "real written outside the bins at " << i;
                }
                if (m >= 0 && m < n) {
                    const double xr = aRe[offsets.aRe + m], xi = aIm[offsets.aIm + m];
                    const double hr = bRe[offsets.bRe + m], hi = bIm[offsets.bIm + m];
                    ASSERT_NEAR(im[i], double(im0[i]) + xi * hr + xr * hi, multiplyAddBound)
                        << "imag, bin " << m;
                } else {
                    ASSERT_EQ(im[i], im0[i]) << "imag written outside the bins at " << i;
                }
            }

            std::vector<float> sum = re0;
            lib->addInPlace(sum.data() + offsets.re, aRe.data() + offsets.aRe, n);
            for (int i = 0; i < size; ++i) {
                const int k = i - offsets.re;
                if (k >= 0 && k < n)
                    ASSERT_NEAR(sum[i], double(re0[i]) + aRe[offsets.aRe + k], addBound) << "sample " << k;
                else
                    ASSERT_EQ(sum[i], re0[i]) << "added outside the samples at " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sample conversions.

TEST_F(QLibTest, Int16ToDoubleIsExactForEveryCode) {
    std::vector<std::int16_t> codes;
    for (int code = -32768; code <= 32767; ++code)
        codes.push_back(static_cast<std::int16_t>(code));
    std::vector<double> values(codes.size() + guard, sentinel);
    lib->int16ToDouble(values.data(), codes.data(), static_cast<int>(codes.size()));
    for (std::size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(values[i], std::ldexp(double(codes[i]), -15)) << "code " << codes[i];
    EXPECT_EQ(values.front(), -1.0);
    EXPECT_EQ(values[codes.size()], sentinel);
}

TEST_F(QLibTest, Int24ToDoubleReadsPackedLittleEndianSamples) {
    const struct {
        std::uint8_t bytes[3];
        std::int32_t code;
    } cases[] = {
        {{0x00, 0x00, 0x00}, 0},     {{0xFF, 0xFF, 0x7F}, 8388607},  {{0x00, 0x00, 0x80}, -8388608},
        {{0xFF, 0xFF, 0xFF}, -1},    {{0x01, 0x00, 0x00}, 1},        {{0x00, 0x01, 0x00}, 256},
        {{0x00, 0x00, 0x01}, 65536}, {{0x34, 0x12, 0xF0}, -1043916}, {{0xFF, 0x00, 0x80}, -8388353},
    };
    std::vector<std::uint8_t> packed;
    for (const auto& c : cases)
        packed.insert(packed.end(), c.bytes, c.bytes + 3);
    std::vector<double> values(std::size(cases) + guard, sentinel);
    lib->int24ToDouble(values.data(), packed.data(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values[i], std::ldexp(double(cases[i].code), -23)) << "case " << i;
    EXPECT_NEAR(values[1], 0.99999988, 1e-8);
    EXPECT_EQ(values[2], -1.0);
    EXPECT_EQ(values[std::size(cases)], sentinel);

    // Random codes, with the reference built the other way round: bytes into the top of a word,
    // then an arithmetic shift down.
    std::mt19937 random(41);
    std::vector<std::uint8_t> bytes(3 * 1000);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    std::vector<double> converted(1000);
    lib->int24ToDouble(converted.data(), bytes.data(), 1000);
    for (int i = 0; i < 1000; ++i) {
        const auto word = static_cast<std::uint32_t>(bytes[3 * i] << 8 | bytes[3 * i + 1] << 16) |
                          static_cast<std::uint32_t>(bytes[3 * i + 2]) << 24;
        const std::int32_t code = static_cast<std::int32_t>(word) >> 8;
        ASSERT_EQ(converted[i], std::ldexp(double(code), -23)) << "sample " << i;
    }
}

TEST_F(QLibTest, FloatAndDoubleConversions) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> distribution(-4.0, 4.0);
    constexpr int n = 1027;
    std::vector<double> wide(n);
    for (double& value : wide)
        value = distribution(random);
    wide[0] = 1.0 + std::ldexp(1.0, -30); // rounds down to 1
    wide[1] = 1e300;                      // beyond float: infinity
    std::vector<float> narrow(n + guard, sentinel);
    lib->doubleToFloat(narrow.data(), wide.data(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(narrow[i], static_cast<float>(wide[i])) << "at " << i;
        if (std::isfinite(narrow[i])) {
            const double error = std::fabs(double(narrow[i]) - wide[i]);
            ASSERT_LE(error, std::fabs(double(std::nextafter(narrow[i], 10.0f)) - wide[i]));
            ASSERT_LE(error, std::fabs(double(std::nextafter(narrow[i], -10.0f)) - wide[i]));
        }
    }
    EXPECT_EQ(narrow[0], 1.0f);
    EXPECT_TRUE(std::isinf(narrow[1]));
    EXPECT_EQ(narrow[n], sentinel);

    std::vector<double> back(n + guard, sentinel);
    lib->floatToDouble(back.data(), narrow.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(back[i], double(narrow[i]));
    EXPECT_EQ(back[n], sentinel);
}

TEST_F(QLibTest, Int32ToInt16KeepsTheLowBits) {
    const struct {
        std::int32_t in;
        std::int16_t out;
    } cases[] = {
        {0, 0},          {1, 1},         {-1, -1},         {32767, 32767},   {32768, -32768},
        {65535, -1},     {65536, 0},     {-32769, 32767},  {-65536, 0},      {0x12345678, 0x5678},
        {INT32_MAX, -1}, {INT32_MIN, 0}, {-32768, -32768}, {100000, -31072},
    };
    std::vector<std::int32_t> in;
    for (const auto& c : cases)
        in.push_back(c.in);
    std::vector<std::int16_t> out(in.size() + guard, 77);
    lib->int32ToInt16(out.data(), in.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], cases[i].out) << "from " << cases[i].in;
    EXPECT_EQ(out[in.size()], 77);
}

TEST_F(QLibTest, ConversionsDoNothingForNoSamples) {
    const std::int16_t int16[] = {5};
    const std::uint8_t int24[] = {1, 2, 3};
    const float floats[] = {5.0f};
    const double doubles[] = {5.0};
    const std::int32_t int32[] = {5};
    for (const int n : nothingCounts) {
        double wide[] = {sentinel};
        float narrow[] = {sentinel};
        std::int16_t shorts[] = {77};
        lib->int16ToDouble(wide, int16, n);
        lib->int24ToDouble(wide, int24, n);
        lib->floatToDouble(wide, floats, n);
        lib->doubleToFloat(narrow, doubles, n);
        lib->int32ToInt16(shorts, int32, n);
        EXPECT_EQ(wide[0], sentinel);
        EXPECT_EQ(narrow[0], sentinel);
        EXPECT_EQ(shorts[0], 77);
    }
}

// ---------------------------------------------------------------------------------------------
// Channel interleaving, for the four type pairs (destination, source).

template <typename D, typename S> struct TypePair {
    using Dst = D;
    using Src = S;
};

template <typename Pair> class QLibInterleave : public QLibFixture, public testing::Test {
  protected:
    using Dst = typename Pair::Dst;
    using Src = typename Pair::Src;
    // The same-type plain forms are the stereo split-complex moves.
    static constexpr bool stereoOnly = std::is_same_v<Dst, Src>;
    static int moved(int numChannels) { return stereoOnly ? std::min(numChannels, 2) : numChannels; }

    struct Shape {
        int channels;
        int frames;
    };
    static constexpr Shape shapes[] = {{1, 1}, {1, 33}, {2, 1}, {2, 7}, {2, 33}, {3, 7}, {3, 33}, {5, 17}};
    // Whole-frame guard behind every array.
    static constexpr int guardFrames = 2;

    std::mt19937 random{51};

    std::vector<std::vector<Dst>> makeChannels(const Shape& s, bool randomContent) {
        std::vector<std::vector<Dst>> channels;
        for (int c = 0; c < s.channels; ++c)
            channels.push_back(randomContent ? randomSamples<Dst>(random, s.frames + guardFrames)
                                             : std::vector<Dst>(s.frames + guardFrames, Dst(sentinel)));
        return channels;
    }

    template <typename T> static std::vector<T*> pointers(std::vector<std::vector<T>>& channels) {
        std::vector<T*> result;
        for (auto& channel : channels)
            result.push_back(channel.data());
        return result;
    }

    template <typename T> static std::vector<const T*> constPointers(std::vector<std::vector<T>>& channels) {
        std::vector<const T*> result;
        for (auto& channel : channels)
            result.push_back(channel.data());
        return result;
    }
};

using TypePairs = testing::Types<TypePair<double, double>, TypePair<float, double>, TypePair<double, float>,
                                 TypePair<float, float>>;
TYPED_TEST_SUITE(QLibInterleave, TypePairs);

TYPED_TEST(QLibInterleave, DeinterleaveForms) {
    using Dst = typename TestFixture::Dst;
    const Dst gain = Dst(0.1); // inexact, so that converting first and computing in Dst shows
    for (const auto& s : TestFixture::shapes) {
        SCOPED_TRACE(testing::Message() << s.channels << " channels, " << s.frames << " frames");
        const std::vector<typename TestFixture::Src> interleaved = randomSamples<typename TestFixture::Src>(
            this->random, (s.frames + TestFixture::guardFrames) * s.channels);
        const auto sample = [&](int c, int f) { return static_cast<Dst>(interleaved[f * s.channels + c]); };

        auto plain = this->makeChannels(s, false);
        this->lib->deinterleave(this->pointers(plain).data(), interleaved.data(), s.channels, s.frames);
        auto added = this->makeChannels(s, true);
        const auto addedBefore = added;
        this->lib->deinterleaveAdd(this->pointers(added).data(), interleaved.data(), s.channels, s.frames);
        auto scaled = this->makeChannels(s, false);
        this->lib->deinterleaveScaled(this->pointers(scaled).data(), interleaved.data(), s.channels, s.frames,
                                      gain);

        for (int c = 0; c < s.channels; ++c) {
            const bool isMoved = c < TestFixture::moved(s.channels);
            for (int f = 0; f < s.frames; ++f) {
                ASSERT_EQ(plain[c][f], isMoved ? sample(c, f) : Dst(sentinel))
                    << "channel " << c << ", frame " << f;
                ASSERT_EQ(added[c][f], Dst(addedBefore[c][f] + sample(c, f)))
                    << "channel " << c << ", frame " << f;
                ASSERT_EQ(scaled[c][f], Dst(sample(c, f) * gain)) << "channel " << c << ", frame " << f;
            }
            for (int f = s.frames; f < s.frames + TestFixture::guardFrames; ++f) {
                ASSERT_EQ(plain[c][f], Dst(sentinel));
                ASSERT_EQ(added[c][f], addedBefore[c][f]);
                ASSERT_EQ(scaled[c][f], Dst(sentinel));
            }
        }
    }
}

TYPED_TEST(QLibInterleave, InterleaveForms) {
    using Dst = typename TestFixture::Dst;
    using Src = typename TestFixture::Src;
    for (const auto& s : TestFixture::shapes) {
        SCOPED_TRACE(testing::Message() << s.channels << " channels, " << s.frames << " frames");
        std::vector<std::vector<Src>> channels;
        for (int c = 0; c < s.channels; ++c)
            channels.push_back(randomSamples<Src>(this->random, s.frames));
        const auto sources = this->constPointers(channels);
        const int total = (s.frames + TestFixture::guardFrames) * s.channels;

        std::vector<Dst> plain(static_cast<std::size_t>(total), Dst(sentinel));
        this->lib->interleave(plain.data(), sources.data(), s.channels, s.frames);
        std::vector<Dst> added = randomSamples<Dst>(this->random, total);
        const std::vector<Dst> addedBefore = added;
        this->lib->interleaveAdd(added.data(), sources.data(), s.channels, s.frames);

        for (int f = 0; f < s.frames + TestFixture::guardFrames; ++f)
            for (int c = 0; c < s.channels; ++c) {
                const int at = f * s.channels + c;
                const bool inside = f < s.frames;
                const bool isMoved = inside && c < TestFixture::moved(s.channels);
                const Dst value = inside ? static_cast<Dst>(channels[c][f]) : Dst(0);
                ASSERT_EQ(plain[at], isMoved ? value : Dst(sentinel)) << "channel " << c << ", frame " << f;
                ASSERT_EQ(added[at], inside ? Dst(addedBefore[at] + value) : addedBefore[at])
                    << "channel " << c << ", frame " << f;
            }
    }
}

TYPED_TEST(QLibInterleave, NothingMovesForNoFramesOrChannels) {
    using Dst = typename TestFixture::Dst;
    using Src = typename TestFixture::Src;
    const Src source[] = {1, 2, 3, 4};
    const Src* sourceChannels[] = {source, source + 2};
    for (const auto& [channels, frames] :
         {std::pair{2, 0}, std::pair{2, -3}, std::pair{0, 2}, std::pair{-1, 2}}) {
        std::vector<std::vector<Dst>> out(2, std::vector<Dst>(4, Dst(sentinel)));
        auto outPointers = this->pointers(out);
        this->lib->deinterleave(outPointers.data(), source, channels, frames);
        this->lib->deinterleaveAdd(outPointers.data(), source, channels, frames);
        this->lib->deinterleaveScaled(outPointers.data(), source, channels, frames, Dst(2));
        this->lib->interleave(out[0].data(), sourceChannels, channels, frames);
        this->lib->interleaveAdd(out[1].data(), sourceChannels, channels, frames);
        for (const auto& channel : out)
            EXPECT_EQ(channel, std::vector<Dst>(4, Dst(sentinel)))
                << channels << " channels, " << frames << " frames";
    }
}

TEST_F(QLibTest, DeinterleaveExamples) {
    const float stereo[] = {1, 2, 3, 4};
    float left[2] = {}, right[2] = {};
    float* channels[] = {left, right};
    lib->deinterleave(channels, stereo, 2, 2);
    EXPECT_EQ(std::vector<float>(left, left + 2), (std::vector<float>{1, 3}));
    EXPECT_EQ(std::vector<float>(right, right + 2), (std::vector<float>{2, 4}));

    const float three[] = {1, 2, 3, 4, 5, 6};
    double a[2] = {}, b[2] = {}, c[2] = {};
    double* wide[] = {a, b, c};
    lib->deinterleave(wide, three, 3, 2);
    EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{3, 6}));

    // The stereo move picks the first pair out of a wider stream and needs only two channel arrays.
    float front[2] = {}, second[2] = {};
    float* pair[] = {front, second};
    lib->deinterleave(pair, three, 3, 2);
    EXPECT_EQ(std::vector<float>(front, front + 2), (std::vector<float>{1, 4}));
    EXPECT_EQ(std::vector<float>(second, second + 2), (std::vector<float>{2, 5}));
}

// ---------------------------------------------------------------------------------------------
// Instances.

TEST(QLibInstance, NameIs386) {
    EXPECT_STREQ(QLib::create()->getName(), "386");
    EXPECT_STREQ(QLib::getInstance()->getName(), "386");
}

TEST(QLibInstance, InstancesAreAlignedTo32Bytes) {
    std::vector<std::shared_ptr<QLib>> instances;
    for (int i = 0; i < 16; ++i)
        instances.push_back(QLib::create());
    instances.push_back(QLib::getInstance());
    for (const auto& instance : instances)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(instance.get()) % 32, 0u);
}

TEST(QLibInstance, ProcessInstanceIsSharedWhileHeldAndRemadeAfterwards) {
    std::shared_ptr<QLib> first = QLib::getInstance();
    ASSERT_TRUE(first);
    EXPECT_EQ(QLib::getInstance().get(), first.get());
    const std::shared_ptr<QLib> privateOne = QLib::create();
    EXPECT_NE(privateOne.get(), first.get());

    // Only a weak reference is kept: the last holder ends the instance.
    const std::weak_ptr<QLib> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired());
    const std::shared_ptr<QLib> second = QLib::getInstance();
    ASSERT_TRUE(second);
    EXPECT_EQ(QLib::getInstance().get(), second.get());
}

} // namespace

} // namespace q_lib_test
