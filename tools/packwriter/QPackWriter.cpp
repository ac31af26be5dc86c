#include "tools/packwriter/QPackWriter.h"

#include "common/utils/LittleEndian.h"
#include "reverb/QPackFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <stdexcept>

namespace halvo::tools {

namespace qpack = halvo::tarrow::data::qpack;

namespace {

using common::utils::LittleEndian;

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    LittleEndian::write(bytes.data() + at, value);
}

void putU64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    LittleEndian::write(bytes.data() + at, value);
}

// Raw engine output only, so the bytes do not depend on the standard library's distributions.
void fillRandom(std::mt19937_64& random, std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t b = 0; b < 8 && i + b < count; ++b)
            bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

std::size_t roundUp16(std::size_t value) {
    return (value + 15) & ~std::size_t{15};
}

} // namespace

std::size_t QPackWriter::entryPosition(std::size_t index) {
    return qpack::headerOffset + qpack::entryCountSize + qpack::entrySize * index;
}

std::vector<std::uint8_t> QPackWriter::write() const {
    const std::size_t headerSize = qpack::entryCountSize + qpack::entrySize * entries.size();
    if (headerSize > 0xffffffffu)
        throw std::runtime_error("Too many entries for one pack");
    std::size_t offset = roundUp16(qpack::headerOffset + headerSize);
    std::vector<std::size_t> offsets;
    for (const Entry& entry : entries) {
        offsets.push_back(offset);
        offset += qpack::streamPrefixSize + qpack::streamAreaSize(entry.stream.size());
    }

    std::vector<std::uint8_t> pack(offset, 0);
    std::mt19937_64 random(seed);
    std::memcpy(pack.data() + qpack::magicOffset, qpack::magic, sizeof qpack::magic);
    putU32(pack, qpack::headerSizeOffset, static_cast<std::uint32_t>(headerSize));
    fillRandom(random, pack.data() + qpack::randomBlockOffset, qpack::randomBlockSize);
    fillRandom(random, pack.data() + qpack::headerIvOffset, qpack::headerIvSize);
    putU32(pack, qpack::headerOffset, static_cast<std::uint32_t>(entries.size()));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const std::size_t at = entryPosition(i);
        std::memcpy(pack.data() + at + qpack::entryNameOffset, entry.name.data(),
                    std::min(entry.name.size(), qpack::entryNameSize));
        putU32(pack, at + qpack::entryKindOffset, entry.kind);
        putU32(pack, at + qpack::entryPositionOffset, static_cast<std::uint32_t>(entry.positionIndex));
        putU32(pack, at + qpack::entryAngleOffset, static_cast<std::uint32_t>(entry.angle));
        putU32(pack, at + qpack::entryGainOffset, std::bit_cast<std::uint32_t>(entry.gain));
        putU64(pack, at + qpack::entryStreamOffsetOffset, offsets[i]);
        putU64(pack, at + qpack::entryStreamSizeOffset, entry.stream.size());

        fillRandom(random, pack.data() + offsets[i], qpack::streamPrefixSize);
        std::copy(entry.stream.begin(), entry.stream.end(),
                  pack.begin() + static_cast<std::ptrdiff_t>(offsets[i] + qpack::streamPrefixSize));
    }
    return pack;
}

} // namespace halvo::tools
