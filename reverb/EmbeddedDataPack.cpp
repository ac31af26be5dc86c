#include "reverb/EmbeddedDataPack.h"

// Defined by the data pack library (tools/hallpack/HallPackData.cpp).
extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t halvo_hall_pack_begin[];
__attribute__((visibility("hidden"))) extern const std::uint8_t halvo_hall_pack_end[];
}

namespace halvo::tarrow::data {

std::span<const std::uint8_t> embeddedDataPack() noexcept {
    return {halvo_hall_pack_begin, halvo_hall_pack_end};
}

} // namespace halvo::tarrow::data
