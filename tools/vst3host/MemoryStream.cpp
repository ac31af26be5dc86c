#include "tools/vst3host/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace halvo::vst3host {

using namespace Steinberg;

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<IBStream>(this, iid, obj);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto count = static_cast<int32>(std::clamp<std::int64_t>(size - position, 0, numBytes));
    if (count > 0)
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(count));
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const auto end = static_cast<std::size_t>(position) + static_cast<std::size_t>(numBytes);
    if (bytes.size() < end)
        bytes.resize(end);
    if (numBytes > 0)
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t target = 0;
    switch (mode) {
    case kIBSeekSet:
        target = pos;
        break;
    case kIBSeekCur:
        target = position + pos;
        break;
    case kIBSeekEnd:
        target = size + pos;
        break;
    default:
        return kInvalidArgument;
    }
    if (target < 0)
        return kInvalidArgument;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

} // namespace halvo::vst3host
