#include "toolkit_multiwindow/scripthost/ScriptBlob.h"

#include <cstring>

namespace Toolkit {

namespace {
// Its address is the tag; the value is never read.
constexpr char kScriptBlobTag = 'B';
} // namespace

SQUserPointer ScriptBlob::typeTag() noexcept {
    return const_cast<char*>(&kScriptBlobTag);
}

bool ScriptBlob::push(HSQUIRRELVM v, const void* bytes, std::size_t size) {
    if (size > kMaxBytes)
        return false;
    const auto length = static_cast<std::uint32_t>(size);
    auto* block = static_cast<std::uint8_t*>(sq_newuserdata(v, length + kLengthBytes));
    std::memcpy(block, &length, kLengthBytes);
    if (length > 0)
        std::memcpy(block + kLengthBytes, bytes, length);
    sq_settypetag(v, -1, typeTag());
    return true;
}

std::optional<std::span<const std::uint8_t>> ScriptBlob::read(HSQUIRRELVM v, SQInteger idx) noexcept {
    if (sq_gettype(v, idx) != OT_USERDATA)
        return std::nullopt;
    SQUserPointer data = nullptr;
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_getuserdata(v, idx, &data, &tag)) || tag != typeTag() || data == nullptr)
        return std::nullopt;
    const auto blockSize = static_cast<std::uint64_t>(sq_getsize(v, idx));
    if (blockSize < kLengthBytes)
        return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, data, kLengthBytes);
    if (static_cast<std::uint64_t>(length) + kLengthBytes > blockSize)
        return std::nullopt;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data) + kLengthBytes, length);
}

} // namespace Toolkit
