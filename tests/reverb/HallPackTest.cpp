// The data pack the build generates and the plug-in carries: complete (positions 0 to 36 at angle
// 0, nine microphones each), holding exactly the hall model's responses, silent until the direct
// sound at distance / 343 m/s, and sounding like a hall: a decay of 1.8 s in the middle band that
// darkens as it goes.

#include "common/dsp/Biquad.h"
#include "reverb/EmbeddedDataPack.h"
#include "reverb/FlacDecoder.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/QPackData.h"
#include "reverb/QPackFormat.h"
#include "tools/hallpack/HallModel.h"
#include "tools/hallpack/HallResponseSynthesiser.h"
#include "tools/packwriter/FlacStreamEncoder.h"

#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace hall_pack_test {

namespace {

using halvo::tarrow::data::QPackData;
using halvo::tools::HallModel;
namespace qpack = halvo::tarrow::data::qpack;

constexpr std::uint64_t generatorSeed = 0x4841'4c56'4f51'5041ull; // as tools/hallpack/MakeHallPack

class HallPackTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto bytes = halvo::tarrow::data::embeddedDataPack();
        pack = std::make_shared<const QPackData>(bytes.data(), bytes.size());
    }
    static void TearDownTestSuite() { pack.reset(); }

    static std::vector<std::uint8_t> storedStream(const QPackData::IndexEntry& entry) {
        const std::uint8_t* start = pack->getData() + entry.offset + qpack::streamPrefixSize;
        return {start, start + entry.size};
    }

    static std::vector<float> storedSamples(int position, int microphone) {
        const auto stream = storedStream(pack->getImpulseAvailability(position, 0)[microphone].get());
        halvo::tarrow::data::FlacDecoderContext context;
        halvo::tarrow::data::readFlacMetadata(context, stream);
        halvo::dsp::SampleVector samples;
        halvo::tarrow::data::decodeFlacStream(samples, context);
        return {samples.begin(), samples.end()};
    }

    static std::shared_ptr<const QPackData> pack;
    const halvo::tools::HallResponseSynthesiser synthesiser{generatorSeed};
};

std::shared_ptr<const QPackData> HallPackTest::pack;

TEST_F(HallPackTest, EveryPositionHasNineMicrophones) {
    const auto bytes = halvo::tarrow::data::embeddedDataPack();
    ASSERT_GT(bytes.size(), qpack::headerOffset);
    EXPECT_EQ(std::memcmp(bytes.data(), "QPAD", 4), 0);
    std::set<int> positions;
    for (int p = 0; p < 37; ++p)
        positions.insert(p);
    EXPECT_EQ(pack->getPositionIndices(), positions);
    EXPECT_EQ(pack->getAngles(), (std::set<int>{0}));
    EXPECT_EQ(pack->getEntries().size(), 37u * 9u);
    for (int p = 0; p < 37; ++p) {
        const auto entries = pack->getImpulseAvailability(p, 0);
        ASSERT_EQ(entries.size(), 9u) << p;
        for (int m = 0; m < 9; ++m) {
            const QPackData::IndexEntry& entry = entries[m].get();
            EXPECT_EQ(QPackData::entryName(entry), HallModel::microphoneNames()[m]);
            EXPECT_EQ(entry.offset % 16, 0u);
            EXPECT_LE(entry.offset + qpack::streamPrefixSize + qpack::streamAreaSize(entry.size),
                      bytes.size());
        }
    }
}

TEST_F(HallPackTest, StreamsAreTheHallModelsResponses) {
    for (const int p : {0, 36})
        for (const int m : {0, 8}) {
            const auto samples =
                halvo::tools::HallResponseSynthesiser::quantise(synthesiser.synthesise(p, 0, m), 24);
            EXPECT_EQ(storedStream(pack->getImpulseAvailability(p, 0)[m].get()),
                      halvo::tools::encodeFlacStream({samples}, {44100, 24, 5}))
                << p << " " << m;
        }
}

TEST_F(HallPackTest, SilentUntilTheDirectSound) {
    for (const int p : {0, 18, 36})
        for (int m = 0; m < 9; ++m) {
            const auto samples = storedSamples(p, m);
            ASSERT_EQ(samples.size(), 110250u);
            const int direct = synthesiser.directSample(p, 0, m);
            EXPECT_NEAR(direct, HallModel::directDistance(p, 0, m) / 343.0 * 44100.0, 0.5);
            for (int i = 0; i < direct; ++i)
                ASSERT_EQ(samples[static_cast<std::size_t>(i)], 0.0f) << p << " " << m;
            EXPECT_GT(std::fabs(samples[static_cast<std::size_t>(direct)]), 0.03f) << p << " " << m;

            const auto& entry = pack->getImpulseAvailability(p, 0)[m].get();
            const auto impulse = halvo::tarrow::data::decodeImpulse(*pack, entry, 0, false);
            ASSERT_TRUE(impulse.has_value());
            EXPECT_EQ(pack->getCachedImpulseStart(entry), static_cast<std::uint64_t>(direct));
        }
}

// Microphone recordings are AC-coupled: no response carries DC, neither as stored nor as the
// reader hands it to the chains (trimmed at its onset and faded in), so the engine's level
// measurement with noise of mean 0.5 sees the hall's AC gain only.
double dcShare(std::span<const float> samples) {
    double sum = 0.0;
    double squares = 0.0;
    for (const float sample : samples) {
        sum += sample;
        squares += static_cast<double>(sample) * sample;
    }
    return std::fabs(sum) / std::sqrt(squares);
}

TEST_F(HallPackTest, ResponsesCarryNoDc) {
    constexpr double kLargestDcShare = 0.05; // |sum| / L2
    // Every stored response; as read, every fourth position (near and far from the stage).
    constexpr int kReadEvery = 4;
    for (int p = 0; p < HallModel::positionCount; ++p)
        for (int m = 0; m < HallModel::microphoneCount; ++m) {
            EXPECT_LT(dcShare(storedSamples(p, m)), kLargestDcShare) << p << " " << m;
            if (p % kReadEvery != 0)
                continue;
            const auto impulse = halvo::tarrow::data::decodeImpulse(
                *pack, pack->getImpulseAvailability(p, 0)[m].get(), 0, false);
            ASSERT_TRUE(impulse.has_value());
            EXPECT_LT(dcShare(*impulse), kLargestDcShare) << p << " " << m;
        }
}

// Microphones are AC-coupled (a second-order high-pass at 10 Hz, which takes 12 dB and more below
// 5 Hz): below 5 Hz every response holds at least 45 dB less power than from 20 to 40 Hz, where
// the hall's lows begin. Without the coupling the worst response comes to -36 dB; with it, -51.
TEST_F(HallPackTest, ResponsesAreCoupledBelowTenHertz) {
    constexpr double kLargestShareDb = -45.0;
    constexpr int kPoints = 10;
    constexpr int kEvery = 4; // positions: near and far from the stage
    std::vector<double> frequencies;
    for (int i = 0; i < kPoints; ++i)
        frequencies.push_back(5.0 * (i + 0.5) / kPoints);
    for (int i = 0; i < kPoints; ++i)
        frequencies.push_back(20.0 + 20.0 * (i + 0.5) / kPoints);
    for (int p = 0; p < HallModel::positionCount; p += kEvery)
        for (int m = 0; m < HallModel::microphoneCount; ++m) {
            const std::vector<double> power = halvo::test::powerAt(storedSamples(p, m), 44100.0, frequencies);
            double below = 0.0;
            double above = 0.0;
            for (int i = 0; i < kPoints; ++i) {
                below += power[static_cast<std::size_t>(i)];
                above += power[static_cast<std::size_t>(kPoints + i)];
            }
            EXPECT_LT(10.0 * std::log10(below / above), kLargestShareDb) << p << " " << m;
        }
}

// Reverb time from the backward-integrated energy: three times the time from -5 to -25 dB.
double reverbTime(const std::vector<float>& samples, std::size_t from) {
    std::vector<double> energy(samples.size() - from + 1, 0.0);
    for (std::size_t i = samples.size(); i-- > from;)
        energy[i - from] = energy[i - from + 1] + static_cast<double>(samples[i]) * samples[i];
    const double total = energy[0];
    double t5 = -1, t25 = -1;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / total);
        if (t5 < 0 && db <= -5.0)
            t5 = static_cast<double>(i) / 44100.0;
        if (t25 < 0 && db <= -25.0)
            t25 = static_cast<double>(i) / 44100.0;
    }
    return 3.0 * (t25 - t5);
}

std::vector<float> filtered(std::vector<float> samples,
                            std::initializer_list<std::pair<int, double>> filters) {
    for (const auto& [type, frequency] : filters) {
        halvo::common::dsp::Biquad biquad;
        biquad.setup(type, true, 1, 1.0, frequency, 44100.0, 0.7071);
        biquad.processFloatInPlace(samples.data(), static_cast<int>(samples.size()));
    }
    return samples;
}

double energy(const std::vector<float>& samples, double from, double to) {
    double sum = 0.0;
    for (auto i = static_cast<std::size_t>(from * 44100.0); i < static_cast<std::size_t>(to * 44100.0); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

TEST_F(HallPackTest, DecaysLikeTheHallAndDarkens) {
    for (const int p : {3, 30}) {
        const auto samples = storedSamples(p, 1);
        const auto direct = static_cast<std::size_t>(synthesiser.directSample(p, 0, 1));
        // The middle band (600 Hz to 2 kHz) decays in 1.8 s, broadband about the same.
        const double middle =
            reverbTime(filtered(samples, {{5, 600.0}, {5, 600.0}, {4, 2000.0}, {4, 2000.0}}), direct);
        EXPECT_NEAR(middle, 1.8, 0.1) << p;
        EXPECT_NEAR(reverbTime(samples, direct), 1.8, 0.15) << p;
        // The share of energy above 4 kHz falls as the tail goes on.
        const auto highs = filtered(samples, {{5, 4000.0}, {5, 4000.0}});
        const double start = static_cast<double>(direct) / 44100.0;
        const double early =
            energy(highs, start + 0.05, start + 0.25) / energy(samples, start + 0.05, start + 0.25);
        const double late =
            energy(highs, start + 1.0, start + 1.2) / energy(samples, start + 1.0, start + 1.2);
        EXPECT_LT(late, 0.5 * early) << p;
    }
}

} // namespace

} // namespace hall_pack_test
