// The pack reader: every failure of the header reader from a crafted pack, the microphone check,
// the entry lookup, and packs cut short or with corrupted fields, which must fail cleanly or
// decode to nothing, never read outside the pack (run under ASan).

#include "reverb/QPackData.h"
#include "TestPacks.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/QPackFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace q_pack_data_test {

namespace {

using halvo::tarrow::data::QPackData;
namespace qpack = halvo::tarrow::data::qpack;
using halvo::test::putU32;
using halvo::test::putU64;

// A pack of `size` bytes with the magic, header size H and entry count written (as far as the
// bytes reach); no entries.
std::vector<std::uint8_t> rawPack(std::size_t size, std::uint32_t headerSize, std::uint32_t count,
                                  const char* magic = "QPAD") {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, qpack::headerOffset + 8), 0);
    std::memcpy(bytes.data(), magic, 4);
    putU32(bytes, qpack::headerSizeOffset, headerSize);
    putU32(bytes, qpack::headerOffset, count);
    bytes.resize(size);
    return bytes;
}

std::string constructionError(const std::vector<std::uint8_t>& bytes) {
    try {
        QPackData pack(bytes.data(), bytes.size());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
};

TEST(QPackDataTest, EveryHeaderCheckFailsWithItsText) {
    const HeaderCase cases[] = {
        {"empty", {}, "Failed to read magic number from memory data"},
        {"three bytes", rawPack(3, 0, 0), "Failed to read magic number from memory data"},
        {"wrong magic", rawPack(600, 4, 0, "QPAX"), "Invalid magic number in memory data"},
        {"magic only", rawPack(4, 0, 0), "Failed to read header size from memory data"},
        {"seven bytes", rawPack(7, 0, 0), "Failed to read header size from memory data"},
        {"no random block", rawPack(519, 4, 0), "Failed to read random block from memory data"},
        {"no header IV", rawPack(535, 4, 0), "Failed to read header IV from memory data"},
        {"header beyond the pack", rawPack(600, 100, 0), "Failed to read encrypted header from memory data"},
        {"header size near 2^32", rawPack(600, 0xffffffffu, 0),
         "Failed to read encrypted header from memory data"},
        {"header size 3", rawPack(600, 3, 0), "Header too short in memory data"},
        {"count 2 in 63 bytes", rawPack(600, 63, 2), "Header data size mismatch in memory data"},
        {"count near 2^32", rawPack(600, 60, 0xffffffffu), "Header data size mismatch in memory data"},
        {"empty index", rawPack(600, 4, 0), "Unexpected Channels!"},
    };
    for (const HeaderCase& c : cases)
        EXPECT_EQ(constructionError(c.bytes), c.error) << c.name;
}

TEST(QPackDataTest, UnexpectedChannelsIsARuntimeError) {
    const auto bytes = rawPack(600, 4, 0);
    EXPECT_THROW(QPackData(bytes.data(), bytes.size()), std::runtime_error);
}

TEST(QPackDataTest, MicrophoneSetMustBeExactlyTheNine) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        bool valid;
    };
    auto nine = halvo::test::microphoneOrder();
    auto withoutMlr = nine;
    withoutMlr.pop_back();
    auto withStranger = nine;
    withStranger.push_back("XY");
    auto withUnterminated = nine;
    withUnterminated.push_back("MLLX"); // four characters: no room for the terminator
    auto withPrefix = nine;
    withPrefix.push_back("M"); // a prefix of two names is still not one of them
    const Case cases[] = {{"complete", nine, true},
                          {"without MLR", withoutMlr, false},
                          {"with an unknown name", withStranger, false},
                          {"with a name lacking its terminator", withUnterminated, false},
                          {"with a prefix name", withPrefix, false}};
    for (const Case& c : cases) {
        halvo::tools::QPackWriter writer;
        for (const std::string& name : c.names)
            writer.add(halvo::test::packEntry(name, 0, 0, {}));
        const auto bytes = writer.write();
        EXPECT_EQ(constructionError(bytes), c.valid ? "" : "Unexpected Channels!") << c.name;
    }
}

TEST(QPackDataTest, ReadsEntriesAndIgnoresTrailingHeaderBytes) {
    auto bytes = halvo::test::completeWriter(2).write();
    // Claim 40 more header bytes than the entries need: they are the stream bytes that follow.
    putU32(bytes, qpack::headerSizeOffset, static_cast<std::uint32_t>(4 + 60 * 18 + 40));
    const halvo::test::LoadedPack loaded(bytes);
    const QPackData& pack = *loaded.pack;
    ASSERT_EQ(pack.getEntries().size(), 18u);
    EXPECT_EQ(QPackData::entryName(pack.getEntries()[7]), "MLL");
    EXPECT_EQ(pack.getEntries()[9].positionIndex, 1);
    EXPECT_FLOAT_EQ(pack.getEntries()[0].gain, 0.5f);
    EXPECT_EQ(pack.getPositionIndices(), (std::set<int>{0, 1}));
    EXPECT_EQ(pack.getAngles(), (std::set<int>{0}));
    EXPECT_EQ(pack.getMicrophoneNames(), halvo::test::microphoneOrder());
    EXPECT_EQ(std::memcmp(pack.getRandomBlock().data(), bytes.data() + qpack::randomBlockOffset, 512), 0);
    EXPECT_TRUE(halvo::tarrow::data::decodeImpulse(pack, pack.getEntries()[17], 0, false).has_value());
}

TEST(QPackDataTest, HeaderSizeExactlyForTwoEntriesIsRead) {
    // 124 bytes hold a count and two entries; the rest of the index fails the microphone check only.
    auto bytes = rawPack(700, 124, 2);
    const std::size_t first = qpack::headerOffset + 4;
    std::memcpy(bytes.data() + first, "L", 2);
    std::memcpy(bytes.data() + first + 60, "C", 2);
    EXPECT_EQ(constructionError(bytes), "Unexpected Channels!");
    putU32(bytes, qpack::headerOffset, 3); // one more does not fit
    EXPECT_EQ(constructionError(bytes), "Header data size mismatch in memory data");
}

TEST(QPackDataTest, AvailabilityFollowsMicrophoneOrderAndSkipsGaps) {
    halvo::tools::QPackWriter writer;
    const auto stream = halvo::test::flacOf(halvo::test::clickSamples(4, 50, 10000));
    // Position 0 complete but written in reverse; position 1 lacks "C"; a kind-2 entry and an
    // entry at angle 30 never count; a second "R" at position 0 is not the first in index order.
    const auto& names = halvo::test::microphoneOrder();
    for (int m = 8; m >= 0; --m)
        writer.add(halvo::test::packEntry(names[m], 0, 0, stream));
    writer.add(halvo::test::packEntry("R", 0, 0, stream, 0.25f));
    for (int m = 0; m < 9; ++m)
        if (names[m] != "C")
            writer.add(halvo::test::packEntry(names[m], 1, 0, stream));
    writer.add(halvo::test::packEntry("C", 1, 0, stream, 1.0f, 2));
    writer.add(halvo::test::packEntry("C", 1, 30, stream));
    const halvo::test::LoadedPack loaded(writer.write());
    const QPackData& pack = *loaded.pack;

    const auto complete = pack.getImpulseAvailability(0, 0);
    ASSERT_EQ(complete.size(), 9u);
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(QPackData::entryName(complete[m].get()), names[m]);
    EXPECT_EQ(&complete[2].get(), &pack.getEntries()[6]); // the first "R", not the later one

    const auto partial = pack.getImpulseAvailability(1, 0);
    ASSERT_EQ(partial.size(), 8u);
    EXPECT_EQ(QPackData::entryName(partial[0].get()), "L");
    EXPECT_EQ(QPackData::entryName(partial[1].get()), "R");
    EXPECT_EQ(pack.getImpulseAvailability(1, 30).size(), 1u);
    EXPECT_TRUE(pack.getImpulseAvailability(5, 0).empty());
    EXPECT_EQ(pack.getAngles(), (std::set<int>{0, 30}));
}

TEST(QPackDataTest, CachedOnsetIsZeroUntilFound) {
    const halvo::test::LoadedPack loaded(halvo::test::completeWriter().write());
    const auto& entry = loaded.pack->getEntries()[4];
    EXPECT_EQ(loaded.pack->getCachedImpulseStart(entry), 0u);
    ASSERT_TRUE(halvo::tarrow::data::decodeImpulse(*loaded.pack, entry, 0, false).has_value());
    EXPECT_EQ(loaded.pack->getCachedImpulseStart(entry), 10u + 3u * 4u);
}

// Decodes every entry; failures must be clean errors.
void decodeAll(const QPackData& pack) {
    for (const auto& entry : pack.getEntries()) {
        try {
            (void)halvo::tarrow::data::decodeImpulse(pack, entry, 0, false);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(QPackDataTest, TruncatedPacksFailOrDecodeWithinTheirBytes) {
    const auto whole = halvo::test::completeWriter().write();
    for (std::size_t size = 0; size <= whole.size(); size += (size < 1200 ? 1 : 37)) {
        // A copy of exactly `size` bytes, so ASan sees any read past the end.
        const std::vector<std::uint8_t> bytes(whole.begin(),
                                              whole.begin() + static_cast<std::ptrdiff_t>(size));
        try {
            const QPackData pack(bytes.data(), bytes.size());
            decodeAll(pack);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(QPackDataTest, StreamAreasOutsideThePackGiveNoImpulse) {
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t size;
    };
    auto bytes = halvo::test::completeWriter().write();
    const std::uint64_t packSize = bytes.size();
    const Case cases[] = {
        {"offset beyond the pack", packSize + 1, 100},
        {"offset at the end", packSize, 100},
        {"offset whose prefix wraps", ~std::uint64_t{0} - 8, 100},
        {"size whose area wraps", 0, ~std::uint64_t{0} - 4},
        {"size as large as the pack", 0, packSize},
        {"area one byte past the end", packSize - 16 - 112 + 1, 100},
    };
    const std::size_t at = halvo::tools::QPackWriter::entryPosition(3);
    for (const Case& c : cases) {
        auto patched = bytes;
        putU64(patched, at + qpack::entryStreamOffsetOffset, c.offset);
        putU64(patched, at + qpack::entryStreamSizeOffset, c.size);
        const halvo::test::LoadedPack loaded(patched);
        EXPECT_FALSE(halvo::tarrow::data::decodeImpulse(*loaded.pack, loaded.pack->getEntries()[3], 0, false))
            << c.name;
    }
}

TEST(QPackDataTest, EntriesWithAnUnusableGainGiveNoImpulse) {
    struct Case {
        const char* name;
        std::uint32_t bits; // the f32 gain as stored
        bool accepted;
    };
    const Case cases[] = {
        {"quiet NaN", 0x7fc00000u, false},
        {"signalling NaN", 0x7f800001u, false},
        {"negative NaN", 0xffc00001u, false},
        {"infinity", 0x7f800000u, false},
        {"minus infinity", 0xff800000u, false},
        {"largest float", 0x7f7fffffu, false},
        {"1000.0001", 0x447a0001u, false},
        {"-2000", 0xc4fa0000u, false},
        {"1000", 0x447a0000u, true},
        {"-0.5 (inverted polarity)", 0xbf000000u, true},
        {"smallest subnormal", 0x00000001u, true},
    };
    const auto bytes = halvo::test::completeWriter().write();
    const std::size_t at = halvo::tools::QPackWriter::entryPosition(3);
    for (const Case& c : cases) {
        auto patched = bytes;
        putU32(patched, at + qpack::entryGainOffset, c.bits);
        // The index itself is read: a bad gain is a bad entry, not a bad pack.
        const halvo::test::LoadedPack loaded(patched);
        const QPackData& pack = *loaded.pack;
        std::uint32_t stored;
        std::memcpy(&stored, &pack.getEntries()[3].gain, sizeof stored);
        EXPECT_EQ(stored, c.bits) << c.name;
        const auto impulse = halvo::tarrow::data::decodeImpulse(pack, pack.getEntries()[3], 0, false);
        ASSERT_EQ(impulse.has_value(), c.accepted) << c.name;
        if (impulse) {
            for (const float sample : *impulse)
                ASSERT_TRUE(std::isfinite(sample)) << c.name;
        }
        // The lookup still names the entry and the other microphones still decode.
        EXPECT_EQ(pack.getImpulseAvailability(0, 0).size(), 9u) << c.name;
        EXPECT_TRUE(halvo::tarrow::data::decodeImpulse(pack, pack.getEntries()[4], 0, false).has_value())
            << c.name;
    }
}

TEST(QPackDataTest, CorruptedFieldsNeverReadOutsideThePack) {
    const auto whole = halvo::test::completeWriter().write();
    std::mt19937 random(11);
    const std::uint64_t extremes[] = {0,
                                      1,
                                      15,
                                      16,
                                      17,
                                      whole.size() - 1,
                                      whole.size(),
                                      whole.size() + 1,
                                      0x7fffffffffffffffull,
                                      0x8000000000000000ull,
                                      ~std::uint64_t{0},
                                      ~std::uint64_t{0} - 15};
    for (int round = 0; round < 200; ++round) {
        auto bytes = whole;
        const std::size_t entry = halvo::tools::QPackWriter::entryPosition(random() % 9);
        switch (round % 4) {
        case 0:
            putU64(bytes, entry + qpack::entryStreamOffsetOffset, extremes[random() % std::size(extremes)]);
            break;
        case 1:
            putU64(bytes, entry + qpack::entryStreamSizeOffset, extremes[random() % std::size(extremes)]);
            break;
        case 2: // flip bytes inside the streams
            for (int i = 0; i < 8; ++i)
                bytes[600 + random() % (bytes.size() - 600)] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        default: // flip bytes anywhere in the header and index
            for (int i = 0; i < 4; ++i)
                bytes[random() % 1100] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        }
        try {
            const QPackData pack(bytes.data(), bytes.size());
            decodeAll(pack);
        } catch (const std::runtime_error&) {
        }
    }
}

} // namespace

} // namespace q_pack_data_test
