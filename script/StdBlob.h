#pragma once

// The blob: a growable byte buffer with a read/write position, and the blob library that registers the
// class and the byte-order helpers.

#include "script/EngineAllocator.h"
#include "script/StdStream.h"

namespace halvo::script {

class StdBlob : public StdStream {
  public:
    // The bytes live in the engine's memory, within its limit.
    StdBlob(SharedState& shared, SQInteger size);

    SQInteger read(void* buffer, SQInteger size) override;
    SQInteger write(const void* buffer, SQInteger size) override;
    bool seek(SQInteger offset, SQInteger origin) override;
    SQInteger tell() override { return position; }
    SQInteger len() override { return static_cast<SQInteger>(bytes.size()); }
    bool eos() override { return position >= len(); }
    bool flush() override { return true; }
    bool isValid() const override { return true; }

    // Changes the length (new bytes are zero); the position is kept inside the new length.
    void resize(SQInteger size);
    unsigned char* data() { return bytes.data(); }

    static SQUserPointer typeTag();
    static SQRESULT registerLibrary(HSQUIRRELVM v);

  private:
    EngineVector<unsigned char> bytes;
    SQInteger position = 0;
};

} // namespace halvo::script
