#include "toolkit_multiwindow/wrappers/vst3/Vst3StateCarrier.h"

#include "common/utils/LittleEndian.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <cstring>
#include <limits>
#include <vector>

namespace halvo::vst3 {

using namespace Steinberg;
using halvo::common::utils::LittleEndian;

namespace {

constexpr int64 kMaxRead = std::numeric_limits<int32>::max();

bool readExact(IBStream& stream, void* buffer, int64 count) {
    if (count < 0 || count > kMaxRead)
        return false;
    int32 got = 0;
    return stream.read(buffer, static_cast<int32>(count), &got) == kResultOk && got == count;
}

bool writeExact(IBStream& stream, const void* bytes, int32 count) {
    if (count == 0)
        return true;
    int32 written = 0;
    return stream.write(const_cast<void*>(bytes), count, &written) == kResultOk && written == count;
}

uint32 bigEndian(const unsigned char* bytes) {
    return uint32(bytes[0]) << 24 | uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | uint32(bytes[3]);
}

bool readTag(IBStream& stream, uint32& tag) {
    unsigned char bytes[4];
    if (!readExact(stream, bytes, 4))
        return false;
    tag = LittleEndian::read<uint32>(bytes);
    return true;
}

// The whole stream from start, handed over as a text.
tresult readBare(IBStream& stream, AudioPluginBase& plugin, int64 start, int64 length) {
    if (length > kMaxRead || stream.seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    std::vector<char> text(static_cast<std::size_t>(length));
    if (!readExact(stream, text.data(), length))
        return kResultFalse;
    return plugin.setState(text.data(), static_cast<int>(length)) ? kResultOk : kResultFalse;
}

// After the tag: a signed length and that many bytes, never more than remain.
tresult readSizeForm(IBStream& stream, AudioPluginBase& plugin, int64 left) {
    unsigned char bytes[4];
    if (left < 4 || !readExact(stream, bytes, 4))
        return kResultFalse;
    const auto size = static_cast<int32>(LittleEndian::read<uint32>(bytes));
    if (size == 0)
        return kResultOk;
    if (size < 0 || size > left - 4)
        return kResultFalse;
    std::vector<char> text(static_cast<std::size_t>(size), '\0');
    if (!readExact(stream, text.data(), size))
        return kResultFalse;
    return plugin.setState(text.data(), size) ? kResultOk : kResultFalse;
}

tresult readWrapperBank(IBStream& stream, AudioPluginBase& plugin, int64 start, int64 length) {
    unsigned char header[8];
    if (!readExact(stream, header, 8)) // header length and version follow the tag
        return kResultFalse;
    const int64 headerLength = bigEndian(header);
    if (bigEndian(header + 4) != 1)
        return kResultFalse;
    const int64 bankStart = 8 + headerLength;
    const int64 bankLength = length - bankStart;
    if (bankLength < Vst3StateCarrier::kBankChunkOffset || bankLength > kMaxRead)
        return kResultFalse;
    if (stream.seek(start + bankStart, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    std::vector<unsigned char> bank(static_cast<std::size_t>(bankLength));
    if (!readExact(stream, bank.data(), bankLength))
        return kResultFalse;
    if (std::memcmp(bank.data(), "CcnK", 4) != 0 || std::memcmp(bank.data() + 8, "FBCh", 4) != 0)
        return kResultFalse;
    const uint32 version = bigEndian(bank.data() + 12);
    if (version != 1 && version != 2)
        return kResultFalse;
    const int64 chunkLength = bigEndian(bank.data() + Vst3StateCarrier::kBankChunkLengthOffset);
    if (chunkLength > bankLength - Vst3StateCarrier::kBankChunkOffset)
        return kResultFalse;
    const auto* chunk = reinterpret_cast<const char*>(bank.data() + Vst3StateCarrier::kBankChunkOffset);
    return plugin.setState(chunk, static_cast<int>(chunkLength)) ? kResultOk : kResultFalse;
}

} // namespace

tresult Vst3StateCarrier::write(IBStream* stream, AudioPluginBase& plugin) {
    if (stream == nullptr)
        return kResultFalse;
    char* text = nullptr;
    const int length = plugin.getState(&text);
    const auto size = static_cast<uint32>(length > 0 ? length : 0);
    unsigned char head[8] = {'S', 'i', 'z', 'e'};
    LittleEndian::write(head + 4, size);
    const bool written =
        writeExact(*stream, head, 8) && (size == 0 || writeExact(*stream, text, int32(size)));
    if (text != nullptr)
        plugin.freeState(text);
    return written ? kResultOk : kResultFalse;
}

tresult Vst3StateCarrier::read(IBStream* stream, AudioPluginBase& plugin) {
    if (stream == nullptr)
        return kResultFalse;
    int64 start = 0;
    int64 end = 0;
    if (stream->tell(&start) != kResultOk || stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk ||
        stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    const int64 length = end - start;
    if (length == 0)
        return kResultOk;
    if (length < 8)
        return kResultFalse;

    uint32 tag = 0;
    if (!readTag(*stream, tag))
        return kResultFalse;
    int64 consumed = 4;
    if (tag == kPrefixTag) {
        unsigned char ignored = 0;
        if (!readExact(*stream, &ignored, 1) || !readTag(*stream, tag))
            return kResultFalse;
        consumed += 5;
        return tag == kSizeTag ? readSizeForm(*stream, plugin, length - consumed)
                               : readBare(*stream, plugin, start, length);
    }
    if (tag == kSizeTag)
        return readSizeForm(*stream, plugin, length - consumed);
    if (tag == kWrapperTag)
        return readWrapperBank(*stream, plugin, start, length);
    return readBare(*stream, plugin, start, length);
}

} // namespace halvo::vst3
