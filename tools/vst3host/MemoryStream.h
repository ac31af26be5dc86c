#pragma once
// A seekable byte stream in memory for component state, as hosts hand one to getState and
// setState. Reads past the end deliver fewer bytes (and say how many); writes grow the stream.

#include "platform/vst3/FUnknown.h"
#include "tools/vst3host/ReferenceCount.h"

#include <cstdint>
#include <vector>

namespace halvo::vst3host {

class MemoryStream : public Steinberg::IBStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> contents) : bytes(std::move(contents)) {}

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes,
                             Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;

    const std::vector<std::uint8_t>& contents() const { return bytes; }
    void rewind() { position = 0; }
    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }

  private:
    ReferenceCount references;
    std::vector<std::uint8_t> bytes;
    std::int64_t position = 0;
};

} // namespace halvo::vst3host
