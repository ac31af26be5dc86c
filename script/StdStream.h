#pragma once

// What the blob and the file share: a byte stream with a read/write position, and the script methods
// the manual gives both (readblob, readn, writen, writeblob, seek, tell, len, eos, flush). Every size,
// offset and type letter a script passes is checked here, so a stream never reads or seeks outside
// itself.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdStream {
  public:
    virtual ~StdStream() = default;

    // Each returns the byte count moved; fewer than asked means the end (or a failure) was reached.
    virtual SQInteger read(void* buffer, SQInteger size) = 0;
    virtual SQInteger write(const void* buffer, SQInteger size) = 0;
    // Position in [0, len()]; false (and no move) for anything else.
    virtual bool seek(SQInteger offset, SQInteger origin) = 0;
    virtual SQInteger tell() = 0;
    virtual SQInteger len() = 0;
    virtual bool eos() = 0;
    virtual bool flush() = 0;
    virtual bool isValid() const = 0;

    // The stream behind a blob or file instance at `idx`; null for anything else.
    static StdStream* fromInstance(HSQUIRRELVM v, SQInteger idx);
    // The release hook of every stream instance.
    static SQInteger releaseHook(SQUserPointer p, SQInteger size);
    // Adds the shared stream methods to the class at `idx`.
    static void addStreamMethods(HSQUIRRELVM v, SQInteger idx);
    // The stream on `this`, or a script error already raised (the result is then negative).
    static SQInteger self(HSQUIRRELVM v, StdStream*& stream);
};

} // namespace halvo::script
