// Decoding impulses: FLAC streams written by the pack writer must decode bit-exactly to the
// samples written (sample / 2^(bits - 1), channels averaged); decodeImpulse trims at the onset,
// fades in over 0.2 ms with the entry's gain applied once, and handles overrides and broken
// streams without reading outside what it was given.

#include "reverb/ImpulseDecoder.h"
#include "TestPacks.h"
#include "reverb/FlacDecoder.h"
#include "reverb/QPackFormat.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

namespace impulse_decoder_test {

namespace {

using halvo::tarrow::data::decodeFlacStream;
using halvo::tarrow::data::decodeImpulse;
using halvo::tarrow::data::FlacDecoderContext;
using halvo::tarrow::data::QPackData;
using halvo::tarrow::data::readFlacMetadata;
namespace qpack = halvo::tarrow::data::qpack;

// Every expected decoded impulse sample below is multiplied by this factor on top of the entry's
// gain and the fade.
constexpr float storedLevel = 31.622776f;

std::vector<std::int32_t> randomSamples(std::size_t count, int bits, unsigned seed) {
    std::mt19937 random(seed);
    // For 16 bits top is 32767 and the distribution spans -32768..32767; for 24 bits it spans
    // -8388608..8388607.
    const std::int32_t top = (1 << (bits - 1)) - 1;
    std::uniform_int_distribution<std::int32_t> distribution(-top - 1, top);
    std::vector<std::int32_t> samples(count);
    for (auto& sample : samples)
        sample = distribution(random);
    // Pinning the first and last samples to the extremes makes every case exercise full-scale
    // values whatever the seed draws.
    samples.front() = -top - 1; // both ends of the range
    samples.back() = top;
    return samples;
}

std::vector<float> decodeStream(const std::vector<std::uint8_t>& stream, FlacDecoderContext& context) {
    // Metadata is read into the context before the frames are decoded; the tests then inspect the
    // STREAMINFO fields the context was left holding.
    readFlacMetadata(context, stream);
    halvo::dsp::SampleVector samples;
    decodeFlacStream(samples, context);
    return {samples.begin(), samples.end()};
}

// Where the frames start: after "fLaC" and the metadata blocks.
std::size_t framesStart(const std::vector<std::uint8_t>& stream) {
    // Skip the 4-byte marker; each metadata block then has a 1-byte header whose top bit flags the
    // last block, followed by a 24-bit big-endian length.
    std::size_t at = 4;
    for (;;) {
        const bool last = (stream[at] & 0x80) != 0;
        // A block's total size is its 4 header bytes plus its length, so a 34-byte STREAMINFO
        // ending the metadata gives 4 + 4 + 34 = 42 as the first frame byte.
        at += 4 + (static_cast<std::size_t>(stream[at + 1]) << 16 |
                   static_cast<std::size_t>(stream[at + 2]) << 8 | stream[at + 3]);
        if (last)
            return at;
    }
}

// The metadata of one stream followed by the frames of another.
std::vector<std::uint8_t> splice(const std::vector<std::uint8_t>& metadataOf,
                                 const std::vector<std::uint8_t>& framesOf) {
    // Copying the first stream up to its first frame keeps its STREAMINFO, and the second stream's
    // frames are appended after it, so the two can disagree on channels or bit depth.
    std::vector<std::uint8_t> stream(
        metadataOf.begin(), metadataOf.begin() + static_cast<std::ptrdiff_t>(framesStart(metadataOf)));
    stream.insert(stream.end(), framesOf.begin() + static_cast<std::ptrdiff_t>(framesStart(framesOf)),
                  framesOf.end());
    return stream;
}

// STREAMINFO's 36-bit total sample count, starting in the low nibble of its 14th byte.
void setTotalSamples(std::vector<std::uint8_t>& stream, std::uint64_t total) {
    // The 4 marker bytes plus the 4-byte block header put STREAMINFO's body at 8; its byte 13
    // holds the count's top 4 bits.
    const std::size_t at = 8 + 13;
    // The high nibble belongs to the preceding field and is kept; only bits 35..32 of the total go
    // in the low nibble.
    stream[at] = static_cast<std::uint8_t>((stream[at] & 0xf0) | ((total >> 32) & 0x0f));
    // The next four bytes take bits 31..0, most significant first (shifts of 24, 16, 8 and 0).
    for (int i = 0; i < 4; ++i)
        stream[at + 1 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
}

TEST(FlacDecoderTest, RoundTripIsBitExact) {
    struct Case {
        int bits;
        std::size_t count;
    };
    // Beside the long cases, a single sample and a count just past 4096 are tried, both at the
    // depths the decoder reports in bitsPerSample.
    for (const Case c : {Case{16, 10000}, Case{24, 10000}, Case{16, 1}, Case{24, 4097}}) {
        const auto written = randomSamples(c.count, c.bits, 3);
        const auto stream = halvo::test::flacOf(written, static_cast<unsigned>(c.bits));
        FlacDecoderContext context;
        const auto decoded = decodeStream(stream, context);
        EXPECT_EQ(context.sampleRate, 44100u);
        EXPECT_EQ(context.channels, 1u);
        EXPECT_EQ(context.bitsPerSample, static_cast<std::uint32_t>(c.bits));
        EXPECT_EQ(context.totalSamples, c.count);
        EXPECT_FALSE(context.vendor.empty());
        ASSERT_EQ(decoded.size(), c.count) << c.bits;
        // ldexp gives 2^(bits - 1), e.g. 32768 for 16 bits; dividing an integer of at most 24 bits
        // by a power of two is exact in float, so equality is required.
        const float fullScale = std::ldexp(1.0f, c.bits - 1);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(decoded[i], static_cast<float>(written[i]) / fullScale)
                << c.bits << " bits, sample " << i;
    }
}

// Each allocation of a decode fails in turn, those inside libFLAC's callbacks too: the failure comes
// back as std::bad_alloc once the decoder has stopped, never through libFLAC's own frames (which
// left its memory behind), and a decode that runs through is whole.
TEST(FlacDecoderTest, AFailedAllocationStopsTheDecoderAndComesBack) {
    using halvo::test::AllocationCounter;
    // Without counting, allocations cannot be made to fail, so the test has nothing to exercise.
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "this tree keeps its own allocator";
    const auto written = randomSamples(3000, 16, 6);
    const auto stream = halvo::test::flacOf(written, 16);
    bool completed = false;
    // Round n fails the n-th allocation; rounds continue until a decode runs with no allocation
    // failing. If 99 rounds are not enough, completed stays false and the final check fails.
    for (std::size_t n = 1; n < 100 && !completed; ++n) {
        FlacDecoderContext context;
        AllocationCounter::failOperatorNew(n);
        try {
            const auto decoded = decodeStream(stream, context);
            // A decode that returns while an allocation failed would have swallowed the failure,
            // so only a run without any failure counts as completed.
            completed = !AllocationCounter::operatorNewFailed();
            EXPECT_EQ(decoded.size(), written.size()) << n;
        } catch (const std::bad_alloc&) {
            EXPECT_TRUE(AllocationCounter::operatorNewFailed()) << n;
        }
        // Failure injection is switched off before the next round and before the test ends, so
        // later allocations are unaffected.
        AllocationCounter::failOperatorNew(0);
    }
    EXPECT_TRUE(completed);
}

TEST(FlacDecoderTest, ChannelsAreAveraged) {
    const auto left = randomSamples(3000, 16, 4), right = randomSamples(3000, 16, 5);
    const auto stream = halvo::tools::encodeFlacStream({left, right}, {44100, 16, 5});
    FlacDecoderContext context;
    const auto decoded = decodeStream(stream, context);
    ASSERT_EQ(decoded.size(), left.size());
    // The expectation uses the same float steps (each channel scaled, then summed and halved) and
    // compares exactly.
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(decoded[i],
                  (static_cast<float>(left[i]) / 32768.0f + static_cast<float>(right[i]) / 32768.0f) / 2.0f);
}

TEST(FlacDecoderTest, StreamsWithoutStreamInfoFail) {
    const auto good = halvo::test::flacOf(randomSamples(500, 16, 6));
    // An empty stream, bytes that are not a FLAC stream at all, and 20 bytes that stop 12 bytes
    // into the 34-byte STREAMINFO body.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        std::vector<std::uint8_t>(200, 0x55),
        std::vector<std::uint8_t>(good.begin(), good.begin() + 20), // cut inside STREAMINFO
    };
    for (const auto& stream : bad) {
        FlacDecoderContext context;
        try {
            readFlacMetadata(context, stream);
            // Reached only if no exception was thrown, meaning the bad stream was accepted.
            ADD_FAILURE() << "accepted a stream of " << stream.size() << " bytes";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to read FLAC metadata");
        }
    }
}

TEST(FlacDecoderTest, TruncatedStreamKeepsWhatWasDecoded) {
    const auto written = randomSamples(20000, 16, 7);
    const auto whole = halvo::test::flacOf(written);
    // Cutting at half the bytes ends the stream partway through its frames.
    const std::vector<std::uint8_t> cut(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    FlacDecoderContext context;
    const auto decoded = decodeStream(cut, context);
    // Some samples must survive the cut, fewer than were written, and each one kept must equal the
    // written sample at that index.
    EXPECT_GT(decoded.size(), 0u);
    EXPECT_LT(decoded.size(), written.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        ASSERT_EQ(decoded[i], static_cast<float>(written[i]) / 32768.0f);
}

TEST(FlacDecoderTest, FramesThatDisagreeWithStreamInfoAreNotRead) {
    const auto mono = randomSamples(6000, 16, 8);
    const auto mono16 = halvo::test::flacOf(mono, 16);
    const auto mono24 = halvo::test::flacOf(randomSamples(6000, 24, 9), 24);
    const auto stereo16 = halvo::tools::encodeFlacStream({mono, mono}, {44100, 16, 5});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
    };
    // Each splice pairs one stream's STREAMINFO with another's frames; the decode must yield no
    // samples instead of reading frames shaped differently.
    const Case cases[] = {{"stereo frames behind mono STREAMINFO", splice(mono16, stereo16)},
                          {"mono frames behind stereo STREAMINFO", splice(stereo16, mono16)},
                          {"24-bit frames behind 16-bit STREAMINFO", splice(mono16, mono24)}};
    for (const Case& c : cases) {
        FlacDecoderContext context;
        EXPECT_TRUE(decodeStream(c.stream, context).empty()) << c.name;
    }
}

TEST(FlacDecoderTest, DecodingStopsAtStreamInfoTotal) {
    const auto written = randomSamples(10000, 16, 10);
    auto stream = halvo::test::flacOf(written);
    // The frames still hold 10000 samples; STREAMINFO now claims 5000, and decoding must stop
    // exactly there, the last kept sample being index 4999.
    setTotalSamples(stream, 5000);
    FlacDecoderContext context;
    const auto decoded = decodeStream(stream, context);
    EXPECT_EQ(context.totalSamples, 5000u);
    ASSERT_EQ(decoded.size(), 5000u);
    EXPECT_EQ(decoded[4999], static_cast<float>(written[4999]) / 32768.0f);
}

// ---------------------------------------------------------------------------------------------

class DecodeImpulseTest : public testing::Test {
  protected:
    // Entry 0 ("L") holds `samples`; the other eight are short clicks.
    void load(const std::vector<std::int32_t>& samples, float gain, unsigned bits = 16) {
        halvo::tools::QPackWriter writer;
        // Each call builds a fresh pack and replaces the previous one, so a test can call load
        // repeatedly (as the gain test does) and every cached onset starts again from the new
        // pack's state.
        writer.add(halvo::test::packEntry("L", 0, 0, halvo::test::flacOf(samples, bits), gain));
        for (int m = 1; m < 9; ++m)
            writer.add(halvo::test::packEntry(halvo::test::microphoneOrder()[m], 0, 0,
                                              halvo::test::flacOf(halvo::test::clickSamples(5, 20, 9000))));
        loaded = std::make_unique<halvo::test::LoadedPack>(writer.write());
    }
    const QPackData& pack() const { return *loaded->pack; }
    // The first entry is the one built from the test's own samples.
    const QPackData::IndexEntry& entry() const { return pack().getEntries()[0]; }

    std::unique_ptr<halvo::test::LoadedPack> loaded;
};

TEST_F(DecodeImpulseTest, TrimsFadesAndScalesWithTheGainOnce) {
    const auto written = halvo::test::clickSamples(100, 300, 20000);
    const float gain = 0.5f;
    load(written, gain);
    const auto impulse = decodeImpulse(pack(), entry(), 0, false);
    ASSERT_TRUE(impulse.has_value());
    // The impulse starts at the onset, index 100 of the written click, so it holds everything from
    // there to the end.
    ASSERT_EQ(impulse->size(), written.size() - 100);
    EXPECT_EQ(pack().getCachedImpulseStart(entry()), 100u);
    // 8 samples of fade at 44,100 Hz; sample 0 is silent.
    for (std::size_t k = 0; k < impulse->size(); ++k) {
        // 0.2 ms at 44100 Hz is 8.82 samples, so the fade spans 8 samples: k = 4 gets 0.5 and k =
        // 8 onward gets 1.
        const float fade = k < 8 ? static_cast<float>(k) / 8.0f : 1.0f;
        const float expected = static_cast<float>(written[100 + k]) / 32768.0f * fade * gain * storedLevel;
        // Tolerance is relative, so it scales with each expected sample.
        ASSERT_NEAR((*impulse)[k], expected, 1e-6f * std::fabs(expected)) << k;
    }
    EXPECT_EQ((*impulse)[0], 0.0f);
}

TEST_F(DecodeImpulseTest, OnsetIsTheFirstSampleStrictlyAboveOnePercent) {
    // 83886 / 2^23 is just below 0.01, 83887 / 2^23 just above; the sign does not matter.
    std::vector<std::int32_t> samples(400, 0);
    // At 24 bits full scale is 8388608 and 1% of it is 83886.08, so samples 50 and 60 fall short
    // in magnitude and 70 is the first above it, ahead of the large sample at 80.
    samples[50] = 83886;
    samples[60] = -83886;
    samples[70] = -83887;
    samples[80] = 4000000;
    load(samples, 1.0f, 24);
    ASSERT_TRUE(decodeImpulse(pack(), entry(), 0, false).has_value());
    EXPECT_EQ(pack().getCachedImpulseStart(entry()), 70u);
}

TEST_F(DecodeImpulseTest, QuietImpulseStartsAtZero) {
    const std::vector<std::int32_t> samples(300, 300); // 300 / 32768 < 0.01
    load(samples, 1.0f);
    const auto impulse = decodeImpulse(pack(), entry(), 0, false);
    ASSERT_TRUE(impulse.has_value());
    // No sample exceeds 1%, so nothing is trimmed and all 300 samples remain.
    EXPECT_EQ(impulse->size(), 300u);
    EXPECT_EQ(pack().getCachedImpulseStart(entry()), 0u);
    // Index 8 is the first sample past the fade, so it carries only the scale and storedLevel.
    EXPECT_NEAR((*impulse)[8], 300.0f / 32768.0f * storedLevel, 1e-6f);
}

TEST_F(DecodeImpulseTest, SecondFetchTakesTheOnsetFromTheCache) {
    load(halvo::test::clickSamples(40, 100, 20000), 1.0f);
    ASSERT_TRUE(decodeImpulse(pack(), entry(), 0, false).has_value());
    // Other samples with another onset: the entry's cached onset wins.
    std::vector<float> other(500, 0.0f);
    other[300] = 1.0f;
    // A peak at 300 would give another onset, but the onset cached by the first decode, 40, is
    // returned.
    EXPECT_EQ(halvo::tarrow::data::findImpulseStart(pack(), entry(), other), 40u);
    const auto again = decodeImpulse(pack(), entry(), 0, false);
    ASSERT_TRUE(again.has_value());
    // The written click holds 140 samples, so the impulse from onset 40 is 100 long.
    EXPECT_EQ(again->size(), 100u);
}

TEST_F(DecodeImpulseTest, OverrideStartsThereAndIsNotCached) {
    const auto written = halvo::test::clickSamples(40, 100, 20000);
    load(written, 1.0f);
    const auto impulse = decodeImpulse(pack(), entry(), 25, true);
    ASSERT_TRUE(impulse.has_value());
    ASSERT_EQ(impulse->size(), written.size() - 25);
    // Index 14 is written sample 39, one before the click at 40.
    EXPECT_EQ((*impulse)[14], 0.0f); // still before the click
    // Index 20 is written sample 45, past the 8-sample fade, so no fade factor applies.
    EXPECT_NEAR((*impulse)[20], written[45] / 32768.0f * storedLevel, 1e-5f);
    // A cached onset of 0 shows the override did not replace or fill the cache.
    EXPECT_EQ(pack().getCachedImpulseStart(entry()), 0u);
}

TEST_F(DecodeImpulseTest, OverrideAtOrBeyondTheEndIsSilence) {
    const auto written = halvo::test::clickSamples(40, 100, 20000);
    load(written, 1.0f);
    // 140 is exactly the written length; the larger values include the largest 64-bit start.
    for (const std::uint64_t start : {std::uint64_t{140}, std::uint64_t{141}, std::uint64_t{1} << 40,
                                      std::numeric_limits<std::uint64_t>::max()}) {
        const auto impulse = decodeImpulse(pack(), entry(), start, true);
        ASSERT_TRUE(impulse.has_value());
        // An override at or past the end yields silence of the full written length, not an empty
        // impulse.
        EXPECT_EQ(impulse->size(), written.size()) << start;
        for (const float sample : *impulse)
            ASSERT_EQ(sample, 0.0f);
    }
}

TEST(StartOverrideTest, NegativeAndHugeOverridesAreClamped) {
    struct Case {
        double samples;
        std::uint64_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // Negative, NaN and -inf give 0; fractions are truncated (12.7 gives 12); values beyond the
    // 64-bit range, and +inf, give its maximum.
    const Case cases[] = {{-5.0, 0},
                          {-inf, 0},
                          {nan, 0},
                          {0.0, 0},
                          {12.7, 12},
                          {44100.0, 44100},
                          {1e30, std::numeric_limits<std::uint64_t>::max()},
                          {inf, std::numeric_limits<std::uint64_t>::max()}};
    for (const Case& c : cases)
        EXPECT_EQ(halvo::tarrow::data::startOverrideToSamples(c.samples), c.expected) << c.samples;
}

TEST_F(DecodeImpulseTest, EntryGainMustBeFiniteAndAtMostAThousand) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float gain;
        bool accepted;
    };
    // Negative gains invert the polarity; zero silences the microphone.
    const Case cases[] = {{0.5f, true},      {-0.5f, true},    {0.0f, true},
                          {1000.0f, true},   {-1000.0f, true}, {std::nextafter(1000.0f, inf), false},
                          {-1001.0f, false}, {1e30f, false},   {std::numeric_limits<float>::max(), false},
                          {inf, false},      {-inf, false},    {nan, false},
                          {-nan, false}};
    const auto written = halvo::test::clickSamples(30, 200, 20000);
    for (const Case& c : cases) {
        load(written, c.gain);
        const auto impulse = decodeImpulse(pack(), entry(), 0, false);
        ASSERT_EQ(impulse.has_value(), c.accepted) << c.gain;
        if (!c.accepted) {
            // Refused before decoding: no onset was searched for it.
            EXPECT_EQ(pack().getCachedImpulseStart(entry()), 0u) << c.gain;
            // An explicit start is refused too, so the refusal holds on both the cached and the
            // override path.
            EXPECT_FALSE(decodeImpulse(pack(), entry(), 5, true).has_value()) << c.gain;
            continue;
        }
        ASSERT_EQ(impulse->size(), written.size() - 30) << c.gain;
        for (std::size_t k = 0; k < impulse->size(); ++k) {
            const float fade = k < 8 ? static_cast<float>(k) / 8.0f : 1.0f;
            const float expected =
                static_cast<float>(written[30 + k]) / 32768.0f * fade * c.gain * storedLevel;
            // Even at a gain of 1000 every sample must stay finite.
            ASSERT_TRUE(std::isfinite((*impulse)[k])) << c.gain << ", sample " << k;
            ASSERT_NEAR((*impulse)[k], expected, 1e-6f * std::fabs(expected)) << c.gain << ", sample " << k;
        }
    }
}

TEST_F(DecodeImpulseTest, StreamWithoutSamplesGivesNoImpulse) {
    load({}, 1.0f);
    // A stream with no samples gives no impulse at all.
    EXPECT_FALSE(decodeImpulse(pack(), entry(), 0, false).has_value());
}

TEST_F(DecodeImpulseTest, GarbageStreamFailsWithTheMetadataError) {
    load(halvo::test::clickSamples(10, 50, 20000), 1.0f);
    auto bytes = loaded->bytes();
    const auto& e = entry();
    // Every byte of the entry's FLAC stream, which follows its streamPrefixSize-byte prefix in the
    // pack, is overwritten while the pack's framing around it stays intact.
    for (std::uint64_t i = 0; i < e.size; ++i)
        bytes[e.offset + qpack::streamPrefixSize + i] = 0x5a;
    // The pack is rebuilt from the altered copy; the original stays as it was.
    const halvo::test::LoadedPack broken(bytes);
    try {
        (void)decodeImpulse(*broken.pack, broken.pack->getEntries()[0], 0, false);
        ADD_FAILURE() << "garbage decoded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to read FLAC metadata");
    }
}

TEST(QPackFormatTest, StreamAreasAndKeyWindows) {
    struct Case {
        std::uint64_t size;
        std::uint64_t area;
    };
    // The cases fit an area of 16 * (size / 16 + 1): the next multiple of 16 strictly above the
    // size, so 96 gives 112 and 0 gives 16.
    for (const Case c :
         {Case{100, 112}, Case{96, 112}, Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}})
        EXPECT_EQ(qpack::streamAreaSize(c.size), c.area) << c.size;
    // Every stream's key window lies inside the random block, wherever its block starts.
    for (std::uint64_t offset = 0; offset < 5000; ++offset)
        ASSERT_LE(qpack::keyWindowStart(offset) + qpack::keyWindowSize, qpack::randomBlockSize);
    // The largest 64-bit offset is checked as well, where arithmetic on the offset could wrap.
    EXPECT_LE(qpack::keyWindowStart(~std::uint64_t{0}) + qpack::keyWindowSize, qpack::randomBlockSize);
}

} // namespace

} // namespace impulse_decoder_test
