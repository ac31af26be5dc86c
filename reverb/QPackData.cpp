#include "reverb/QPackData.h"

#include "common/utils/LittleEndian.h"
#include "reverb/QPackFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace halvo::tarrow::data {

namespace {

using common::utils::LittleEndian;

std::uint32_t readU32(const std::uint8_t* bytes) {
    return LittleEndian::read<std::uint32_t>(bytes);
}

QPackData::IndexEntry readEntry(const std::uint8_t* bytes) {
    QPackData::IndexEntry entry{};
    std::memcpy(entry.name, bytes + qpack::entryNameOffset, qpack::entryNameSize);
    entry.kind = readU32(bytes + qpack::entryKindOffset);
    entry.positionIndex = static_cast<std::int32_t>(readU32(bytes + qpack::entryPositionOffset));
    entry.angle = static_cast<std::int32_t>(readU32(bytes + qpack::entryAngleOffset));
    std::memcpy(entry.reserved0, bytes + 16, sizeof entry.reserved0);
    entry.reserved1 = readU32(bytes + 32);
    entry.reserved2 = readU32(bytes + 36);
    entry.gain = std::bit_cast<float>(readU32(bytes + qpack::entryGainOffset));
    entry.offset = LittleEndian::read<std::uint64_t>(bytes + qpack::entryStreamOffsetOffset);
    entry.size = LittleEndian::read<std::uint64_t>(bytes + qpack::entryStreamSizeOffset);
    return entry;
}

// An entry name matches a microphone when it is a prefix of the microphone's name.
bool nameMatches(const QPackData::IndexEntry& entry, const std::string& microphone) {
    return microphone.rfind(QPackData::entryName(entry), 0) == 0;
}

} // namespace

QPackData::QPackData(const std::uint8_t* packData, std::size_t packSize) : size(packSize), data(packData) {
    if (data == nullptr)
        size = 0;
    readHeader();
    buildTables();
}

std::string QPackData::entryName(const IndexEntry& entry) {
    // Bounded: a name that fills all four bytes has no terminator and is taken as it is.
    const char* end = static_cast<const char*>(std::memchr(entry.name, 0, sizeof entry.name));
    return std::string(entry.name, end != nullptr ? end : entry.name + sizeof entry.name);
}

void QPackData::readHeader() {
    if (size < qpack::headerSizeOffset)
        throw std::runtime_error("Failed to read magic number from memory data");
    if (std::memcmp(data + qpack::magicOffset, qpack::magic, sizeof qpack::magic) != 0)
        throw std::runtime_error("Invalid magic number in memory data");
    if (size < qpack::randomBlockOffset)
        throw std::runtime_error("Failed to read header size from memory data");
    const std::uint64_t headerSize = readU32(data + qpack::headerSizeOffset);
    if (size < qpack::headerIvOffset)
        throw std::runtime_error("Failed to read random block from memory data");
    std::memcpy(randomBlock.data(), data + qpack::randomBlockOffset, qpack::randomBlockSize);
    if (size < qpack::headerOffset)
        throw std::runtime_error("Failed to read header IV from memory data");
    if (headerSize + qpack::headerOffset > size)
        throw std::runtime_error("Failed to read encrypted header from memory data");
    const std::uint8_t* header = data + qpack::headerOffset;
    if (headerSize < qpack::entryCountSize)
        throw std::runtime_error("Header too short in memory data");
    const std::uint64_t count = readU32(header);
    // 64-bit arithmetic: a count near 2^32 cannot wrap the product.
    if (qpack::entryCountSize + qpack::entrySize * count > headerSize)
        throw std::runtime_error("Header data size mismatch in memory data");
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        entries.push_back(readEntry(header + qpack::entryCountSize + qpack::entrySize * i));
}

void QPackData::buildTables() {
    microphoneNames = {"L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR"};
    std::set<std::string> names;
    for (const IndexEntry& entry : entries) {
        positionIndices.insert(entry.positionIndex);
        angles.insert(entry.angle);
        names.insert(entryName(entry));
    }
    const std::set<std::string> expected(microphoneNames.begin(), microphoneNames.end());
    if (names != expected)
        throw std::runtime_error("Unexpected Channels!");
}

std::vector<QPackData::EntryRef> QPackData::getImpulseAvailability(int positionIndex, int angle) const {
    std::vector<EntryRef> found;
    for (const std::string& microphone : microphoneNames) {
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& entry) {
            return entry.kind == qpack::kindImpulseResponse && entry.positionIndex == positionIndex &&
                   entry.angle == angle && nameMatches(entry, microphone);
        });
        if (match != entries.end())
            found.emplace_back(*match);
    }
    return found;
}

std::uint64_t QPackData::getCachedImpulseStart(const IndexEntry& entry) const {
    std::shared_lock lock(onsetMutex);
    const auto cached = onsetCache.find(&entry);
    return cached != onsetCache.end() ? cached->second : 0;
}

} // namespace halvo::tarrow::data
