#pragma once
// The root of every interface: identity query and reference counting. Interfaces declare no
// destructor of their own (a virtual one would shift every slot); objects end through release.

#include "platform/vst3/InterfaceIds.h"
#include "platform/vst3/Vst3Types.h"

namespace Steinberg {

class FUnknown {
  public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr const Uid& iid = InterfaceIds::kFUnknown;

  protected:
    ~FUnknown() = default;
};

// The host's byte stream for component state.
class IBStream : public FUnknown {
  public:
    enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIBStream;

  protected:
    ~IBStream() = default;
};

// Asks obj for interface I; the answer holds one reference (or is null).
template <typename I> I* queryInterfaceOf(FUnknown* obj) {
    void* result = nullptr;
    if (!obj || obj->queryInterface(I::iid.data(), &result) != kResultOk)
        return nullptr;
    return static_cast<I*>(result);
}

} // namespace Steinberg
