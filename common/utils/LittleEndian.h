#pragma once
// Integers stored little-endian in byte buffers (data packs, tree archives, engine messages),
// independent of the host's own byte order. The caller checks the bounds; these only move bytes.

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace halvo::common::utils {

class LittleEndian {
  public:
    template <std::unsigned_integral U> static constexpr U read(const std::uint8_t* bytes) noexcept {
        U value = 0;
        for (std::size_t i = sizeof(U); i-- > 0;)
            value = static_cast<U>(value << 8) | static_cast<U>(bytes[i]);
        return value;
    }

    template <std::unsigned_integral U> static constexpr void write(std::uint8_t* bytes, U value) noexcept {
        for (std::size_t i = 0; i < sizeof(U); ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

} // namespace halvo::common::utils
