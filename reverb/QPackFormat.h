#pragma once
// The fixed layout of a QPack data pack ("QPAD"), shared by the reader and the tools that write
// packs. All integers are little-endian; offsets count from the first byte of the pack.

#include <cstddef>
#include <cstdint>

namespace halvo::tarrow::data::qpack {

inline constexpr char magic[4] = {'Q', 'P', 'A', 'D'};
inline constexpr std::size_t magicOffset = 0;
inline constexpr std::size_t headerSizeOffset = 4;
inline constexpr std::size_t randomBlockOffset = 8;
inline constexpr std::size_t randomBlockSize = 512;
inline constexpr std::size_t headerIvOffset = randomBlockOffset + randomBlockSize; // 520
inline constexpr std::size_t headerIvSize = 16;
inline constexpr std::size_t headerOffset = headerIvOffset + headerIvSize; // 536

// The header: u32 entry count, then the entries back to back.
inline constexpr std::size_t entryCountSize = 4;
inline constexpr std::size_t entrySize = 60;

// Field offsets inside one index entry.
inline constexpr std::size_t entryNameOffset = 0;
inline constexpr std::size_t entryNameSize = 4;
inline constexpr std::size_t entryKindOffset = 4;
inline constexpr std::size_t entryPositionOffset = 8;
inline constexpr std::size_t entryAngleOffset = 12;
inline constexpr std::size_t entryGainOffset = 40;
inline constexpr std::size_t entryStreamOffsetOffset = 44;
inline constexpr std::size_t entryStreamSizeOffset = 52;

inline constexpr std::uint32_t kindImpulseResponse = 1;

// A stream block: a prefix the reader skips, then the stream area.
inline constexpr std::size_t streamPrefixSize = 16;

// The stream area: the stream rounded up to a multiple of 16, always at least one byte longer.
// Callers keep size well below the top of the range (the reader checks it against the pack).
constexpr std::uint64_t streamAreaSize(std::uint64_t streamSize) {
    return (streamSize + 16) & ~std::uint64_t{15};
}

// Each stream's 32-byte key window in the random block starts at its block offset reduced by
// this modulus, so every window lies inside the block.
inline constexpr std::size_t keyWindowSize = 32;
inline constexpr std::uint64_t keyWindowModulus = 480;
static_assert(keyWindowModulus - 1 + keyWindowSize <= randomBlockSize);

constexpr std::uint64_t keyWindowStart(std::uint64_t streamOffset) {
    return streamOffset % keyWindowModulus;
}

} // namespace halvo::tarrow::data::qpack
