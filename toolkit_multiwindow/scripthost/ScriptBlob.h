#pragma once
// A state text as scripts hold it: a userdata whose bytes are a u32 length word (machine order)
// followed by the text, tagged so that a consumer can tell it from any other userdata. The engine
// counts references to it, so a blob stays readable for as long as any script value holds it, and
// it is freed whole when the last one goes.

#include "script/SquirrelApi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Toolkit {

class ScriptBlob {
  public:
    static constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
    // The largest text a blob takes: the block's size must still fit the engine's 32-bit sizes.
    static constexpr std::uint32_t kMaxBytes = 0x7FFFFFFFu - kLengthBytes;

    // Pushes a new blob holding a copy of `bytes`; false (nothing pushed) when it is too large.
    static bool push(HSQUIRRELVM v, const void* bytes, std::size_t size);

    // The text of the blob at `idx`; empty when the value is no blob or its length word does not
    // fit its block.
    static std::optional<std::span<const std::uint8_t>> read(HSQUIRRELVM v, SQInteger idx) noexcept;

    // The tag every blob carries.
    static SQUserPointer typeTag() noexcept;
};

} // namespace Toolkit
