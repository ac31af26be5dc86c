// The microphone matrix: effective gains (solo, mute, polarity), delays in samples, the mix
// against a naive double-precision reference over random matrices and impulses (negative delays
// longer than an impulse included, which must not read outside it), and the three failures.

#include "common/dsp/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace matrix_test {

namespace {

using halvo::common::dsp::MicrophoneMatrix;
using halvo::common::dsp::mixMicrophones;
using halvo::dsp::SampleVector;
using Impulses = std::vector<SampleVector>;

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MicrophoneMatrix::Exception& error) {
        return error.what();
    }
    return "";
}

TEST(MatrixTest, EffectiveGainsFollowSoloMuteAndPolarity) {
    MicrophoneMatrix matrix;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 51; ++c)
            matrix.setGain(r, c, 0.5f);
    matrix.setMute(1, 0, true);
    matrix.setPolarity(2, 0, false);
    matrix.updateGains();
    EXPECT_FALSE(matrix.haveGainsChanged());
    EXPECT_EQ(matrix.getEffectiveGain(0, 0), 0.5f);
    EXPECT_EQ(matrix.getEffectiveGain(1, 0), 0.0f);
    EXPECT_EQ(matrix.getEffectiveGain(2, 0), -0.5f);

    matrix.setSolo(0, 0, true);
    matrix.updateGains();
    EXPECT_EQ(matrix.getEffectiveGain(0, 0), 0.5f);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 51; ++c)
            if (r != 0 || c != 0) {
                ASSERT_EQ(matrix.getEffectiveGain(r, c), 0.0f) << r << " " << c;
            }
}

TEST(MatrixTest, OnlyChangedGainsMarkTheMatrix) {
    MicrophoneMatrix matrix;
    matrix.setGain(3, 4, 0.25f);
    matrix.updateGains();
    matrix.setGain(3, 4, 0.25f);
    EXPECT_FALSE(matrix.haveGainsChanged());
    matrix.setGain(3, 4, std::numeric_limits<float>::quiet_NaN());
    matrix.updateGains();
    matrix.setGain(3, 4, std::numeric_limits<float>::quiet_NaN()); // a NaN always differs
    EXPECT_TRUE(matrix.haveGainsChanged());
    EXPECT_THROW(matrix.setGain(9, 0, 1.0f), std::out_of_range);
    EXPECT_THROW(matrix.setDelay(0, 51, 1.0f), std::out_of_range);
}

TEST(MatrixTest, DelaysInWholeSamples) {
    MicrophoneMatrix matrix;
    matrix.setSampleRate(48000);
    matrix.setDelay(0, 0, 0.001f);
    matrix.setDelay(0, 1, -0.0005f);
    matrix.setDelay(0, 2, 0.0000999f);
    matrix.setDelay(0, 3, std::numeric_limits<float>::quiet_NaN());
    matrix.setDelay(0, 4, std::numeric_limits<float>::infinity());
    matrix.setDelay(0, 5, -std::numeric_limits<float>::infinity());
    matrix.updateValues();
    EXPECT_EQ(matrix.getDelaySamples(0, 0), 48);
    EXPECT_EQ(matrix.getDelaySamples(0, 1), -24);
    EXPECT_EQ(matrix.getDelaySamples(0, 2), 4);
    EXPECT_EQ(matrix.getDelaySamples(0, 3), 0);
    EXPECT_EQ(matrix.getDelaySamples(0, 4), std::numeric_limits<int>::max());
    EXPECT_EQ(matrix.getDelaySamples(0, 5), std::numeric_limits<int>::min());
}

TEST(MatrixTest, FailuresCarryTheirTexts) {
    MicrophoneMatrix matrix;
    EXPECT_EQ(errorOf([&] { matrix.setSampleRate(0); }), "Sample rate must be positive");
    EXPECT_EQ(errorOf([&] { matrix.setSampleRate(-44100); }), "Sample rate must be positive");
    EXPECT_EQ(errorOf([&] { matrix.updateValues(); }),
              "Matrix needs a sampleRate to be set before updating values!");
    Impulses out;
    const Impulses nine(9, SampleVector(10, 1.0f));
    EXPECT_EQ(errorOf([&] { mixMicrophones(out, matrix, nine); }),
              "Matrix needs a sampleRate to be set before updating values!");
    matrix.setSampleRate(44100);
    const Impulses eight(8, SampleVector(10, 1.0f));
    EXPECT_EQ(errorOf([&] { mixMicrophones(out, matrix, eight); }),
              "Impulse 1st dimension does not match the number of Microphones");
    EXPECT_THROW(mixMicrophones(out, matrix, eight), std::runtime_error);
}

TEST(MatrixTest, OutputLengthIsTheLongestImpulsePlusTheLargestDelay) {
    MicrophoneMatrix matrix;
    matrix.setSampleRate(1000);
    Impulses mics(9, SampleVector(300, 0.5f));
    mics[4].assign(1200, 0.25f);
    matrix.setGain(0, 0, 1.0f);
    matrix.setGain(4, 2, 2.0f);
    matrix.setGain(1, 5, 5e-7f);    // below the threshold: the column stays silent
    matrix.setDelay(8, 50, 0.010f); // the largest delay counts even where the gain is 0
    matrix.setDelay(2, 7, -0.5f);
    Impulses out;
    mixMicrophones(out, matrix, mics);
    ASSERT_EQ(out.size(), 51u);
    for (const auto& impulse : out)
        ASSERT_EQ(impulse.size(), 1210u);
    EXPECT_EQ(out[0][299], 0.5f);
    EXPECT_EQ(out[0][300], 0.0f);
    EXPECT_EQ(out[2][1199], 0.5f);
    for (const int silent : {1, 5, 50})
        for (const float sample : out[silent])
            ASSERT_EQ(sample, 0.0f) << silent;
}

// out[c][n] = sum over rows of g x mic[r][n - d], in double, over exactly the mic's samples.
Impulses naiveMix(const MicrophoneMatrix& matrix, const Impulses& mics) {
    std::size_t longest = 0;
    int largest = 0;
    for (const auto& mic : mics)
        longest = std::max(longest, mic.size());
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 51; ++c)
            largest = std::max(largest, matrix.getDelaySamples(r, c));
    const std::size_t length = longest + static_cast<std::size_t>(largest);
    std::vector<std::vector<double>> sums(51, std::vector<double>(length, 0.0));
    for (int c = 0; c < 51; ++c)
        for (int r = 0; r < 9; ++r) {
            const double g = matrix.getEffectiveGain(r, c);
            if (std::fabs(g) < 1e-6)
                continue;
            const long d = matrix.getDelaySamples(r, c);
            for (long i = 0; i < static_cast<long>(mics[r].size()); ++i)
                if (i + d >= 0)
                    sums[c][static_cast<std::size_t>(i + d)] += g * mics[r][static_cast<std::size_t>(i)];
        }
    Impulses out(51);
    for (int c = 0; c < 51; ++c)
        out[c].assign(sums[c].begin(), sums[c].end());
    return out;
}

TEST(MatrixTest, MixMatchesTheNaiveReference) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_int_distribution<int> length(0, 700);
    std::uniform_real_distribution<float> delay(-0.02f, 0.02f); // +-960 samples at 48 kHz
    for (int round = 0; round < 20; ++round) {
        MicrophoneMatrix matrix;
        matrix.setSampleRate(48000);
        Impulses mics(9);
        for (auto& mic : mics) {
            mic.resize(static_cast<std::size_t>(length(random)));
            for (float& v : mic)
                v = sample(random);
        }
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 51; ++c) {
                const int pick = static_cast<int>(random() % 4);
                matrix.setGain(r, c, pick == 0 ? 0.0f : pick == 1 ? 1e-7f : sample(random) * 2.0f);
                matrix.setDelay(r, c, delay(random));
                matrix.setPolarity(r, c, random() % 5 != 0);
                matrix.setMute(r, c, random() % 17 == 0);
            }
        Impulses out;
        mixMicrophones(out, matrix, mics);
        const Impulses expected = naiveMix(matrix, mics);
        ASSERT_EQ(out.size(), expected.size());
        for (int c = 0; c < 51; ++c) {
            ASSERT_EQ(out[c].size(), expected[c].size());
            // At most nine float products added: well inside 1e-5 for values up to 18.
            for (std::size_t n = 0; n < out[c].size(); ++n)
                ASSERT_NEAR(out[c][n], expected[c][n], 1e-5f) << "round " << round << ", column " << c;
        }
    }
}

TEST(MatrixTest, NegativeDelayLongerThanTheImpulseAddsNothing) {
    MicrophoneMatrix matrix;
    matrix.setSampleRate(48000);
    Impulses mics(9, SampleVector(24, 1.0f));
    mics[3].assign(10, 1.0f);
    matrix.setGain(3, 0, 1.0f);
    matrix.setDelay(3, 0, -0.0005f); // drops 24 samples of a 10-sample impulse
    matrix.setGain(0, 1, 1.0f);
    matrix.setDelay(0, 1, -0.0005f); // drops all 24 of 24
    matrix.setGain(1, 2, 1.0f);
    matrix.setDelay(1, 2, -0.0004f); // drops 19 of 24
    Impulses out;
    mixMicrophones(out, matrix, mics);
    for (const float v : out[0])
        ASSERT_EQ(v, 0.0f);
    for (const float v : out[1])
        ASSERT_EQ(v, 0.0f);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(out[2][static_cast<std::size_t>(i)], i < 5 ? 1.0f : 0.0f) << i;
}

TEST(MatrixTest, EndlessDelayIsRefusedNotAllocated) {
    MicrophoneMatrix matrix;
    matrix.setSampleRate(48000);
    matrix.setDelay(0, 0, std::numeric_limits<float>::infinity());
    Impulses out;
    EXPECT_THROW(mixMicrophones(out, matrix, Impulses(9, SampleVector(10, 1.0f))), std::length_error);
}

} // namespace

namespace {

// Mixing chosen columns gives those columns of the whole mix, as long as their own delays need.
TEST(MatrixTest, ChosenColumnsMatchTheWholeMix) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    MicrophoneMatrix matrix;
    matrix.setSampleRate(1000);
    Impulses nine(9);
    for (int r = 0; r < 9; ++r) {
        nine[static_cast<std::size_t>(r)].resize(static_cast<std::size_t>(50 + 7 * r));
        for (float& sample : nine[static_cast<std::size_t>(r)])
            sample = value(random);
        for (int c : {0, 1, 7, 30})
            matrix.setGain(r, c, value(random));
        matrix.setDelay(r, 7, 0.003f * static_cast<float>(r));
        matrix.setDelay(r, 30, 0.09f); // the longest delay, in a column that is not chosen
    }
    Impulses whole, chosen;
    mixMicrophones(whole, matrix, nine);
    mixMicrophones(chosen, matrix, nine, {7, 0});
    ASSERT_EQ(chosen.size(), 2u);
    // The longest impulse (106) plus column 7's largest delay (24 samples).
    ASSERT_EQ(chosen[0].size(), 130u);
    for (std::size_t k = 0; k < whole[7].size(); ++k) {
        EXPECT_EQ(k < 130 ? chosen[0][k] : 0.0f, whole[7][k]) << k;
        EXPECT_EQ(k < 130 ? chosen[1][k] : 0.0f, whole[0][k]) << k;
    }
    EXPECT_THROW(mixMicrophones(chosen, matrix, nine, {51}), std::out_of_range);
}

} // namespace

} // namespace matrix_test
