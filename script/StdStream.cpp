#include "script/StdStream.h"

#include "script/SquirrelStdLib.h"
#include "script/StdBlob.h"
#include "script/StdFile.h"
#include "script/StdRegistration.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace halvo::script {

namespace {

// A false length asked of a file must not become one huge allocation: read in pieces.
constexpr SQInteger kReadChunk = 64 * 1024;

template <typename T> SQInteger readValue(HSQUIRRELVM v, StdStream* s, T& out) {
    if (s->read(&out, static_cast<SQInteger>(sizeof(T))) != static_cast<SQInteger>(sizeof(T)))
        return sq_throwerror(v, "io error, read past the end of the stream");
    return 0;
}

// Reads one value of the width the format letter names and pushes it as a script integer or float.
template <typename T> SQInteger pushRead(HSQUIRRELVM v, StdStream* s) {
    T x = 0;
    if (readValue(v, s, x) < 0)
        return SQ_ERROR;
    if constexpr (std::is_floating_point_v<T>)
        sq_pushfloat(v, static_cast<SQFloat>(x));
    else
        sq_pushinteger(v, x);
    return 1;
}

template <typename T> SQInteger writeValue(HSQUIRRELVM v, StdStream* s, T value) {
    if (s->write(&value, static_cast<SQInteger>(sizeof(T))) != static_cast<SQInteger>(sizeof(T)))
        return sq_throwerror(v, "io error");
    return 0;
}

SQInteger streamReadBlob(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "negative size");
    std::vector<unsigned char> bytes;
    while (static_cast<SQInteger>(bytes.size()) < size) {
        const SQInteger want = size - static_cast<SQInteger>(bytes.size()) < kReadChunk
                                   ? size - static_cast<SQInteger>(bytes.size())
                                   : kReadChunk;
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(want));
        const SQInteger got = s->read(bytes.data() + at, want);
        if (got != want)
            return sq_throwerror(v, "io error, read past the end of the stream");
    }
    void* out = sqstd_createblob(v, size);
    if (out == nullptr)
        return sq_throwerror(v, "cannot create blob");
    if (size > 0)
        std::memcpy(out, bytes.data(), bytes.size());
    return 1;
}

SQInteger streamReadN(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    SQInteger format = 0;
    sq_getinteger(v, 2, &format);
    switch (format) {
    case 'l':
    case 'i':
        return pushRead<int32_t>(v, s);
    case 's':
        return pushRead<int16_t>(v, s);
    case 'w':
        return pushRead<uint16_t>(v, s);
    case 'c':
        return pushRead<int8_t>(v, s);
    case 'b':
        return pushRead<uint8_t>(v, s);
    case 'f':
        return pushRead<float>(v, s);
    case 'd':
        return pushRead<double>(v, s);
    default:
        return sq_throwerror(v, "invalid format");
    }
}

SQInteger streamWriteN(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    SQInteger format = 0;
    sq_getinteger(v, 3, &format);
    SQInteger i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    // Narrowing wraps to the width the letter names, as a C cast does.
    const uint32_t bits = static_cast<uint32_t>(i);
    SQInteger r = 0;
    switch (format) {
    case 'l':
    case 'i':
        r = writeValue(v, s, i);
        break;
    case 's':
        r = writeValue(v, s, static_cast<int16_t>(static_cast<uint16_t>(bits)));
        break;
    case 'w':
        r = writeValue(v, s, static_cast<uint16_t>(bits));
        break;
    case 'c':
        r = writeValue(v, s, static_cast<int8_t>(static_cast<uint8_t>(bits)));
        break;
    case 'b':
        r = writeValue(v, s, static_cast<uint8_t>(bits));
        break;
    case 'f':
        r = writeValue(v, s, f);
        break;
    case 'd':
        r = writeValue(v, s, static_cast<double>(f));
        break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    return r < 0 ? SQ_ERROR : 0;
}

SQInteger streamWriteBlob(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    SQUserPointer data = nullptr;
    if (SQ_FAILED(sqstd_getblob(v, 2, &data)))
        return sq_throwerror(v, "invalid parameter");
    const SQInteger size = sqstd_getblobsize(v, 2);
    if (size > 0 && s->write(data, size) != size)
        return sq_throwerror(v, "io error");
    return 0;
}

SQInteger streamSeek(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    SQInteger offset = 0;
    sq_getinteger(v, 2, &offset);
    SQInteger origin = SQ_SEEK_SET;
    if (sq_gettop(v) > 2) {
        SQInteger letter = 0;
        sq_getinteger(v, 3, &letter);
        switch (letter) {
        case 'b':
            origin = SQ_SEEK_SET;
            break;
        case 'c':
            origin = SQ_SEEK_CUR;
            break;
        case 'e':
            origin = SQ_SEEK_END;
            break;
        default:
            return sq_throwerror(v, "invalid origin");
        }
    }
    if (!s->seek(offset, origin))
        return sq_throwerror(v, "seek outside the stream");
    return 0;
}

SQInteger streamTell(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    sq_pushinteger(v, s->tell());
    return 1;
}

SQInteger streamLen(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    sq_pushinteger(v, s->len());
    return 1;
}

SQInteger streamEos(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    sq_pushbool(v, s->eos() ? SQTrue : SQFalse);
    return 1;
}

SQInteger streamFlush(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    // Documented: a non-null value on success, null on failure.
    if (s->flush())
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

const SQRegFunction kStreamMethods[] = {
    {"readblob", streamReadBlob, 2, "xn"},
    {"readn", streamReadN, 2, "xn"},
    {"writen", streamWriteN, 3, "xnn"},
    {"writeblob", streamWriteBlob, 2, "xx"},
    {"seek", streamSeek, -2, "xnn"},
    {"tell", streamTell, 1, "x"},
    {"len", streamLen, 1, "x"},
    {"eos", streamEos, 1, "x"},
    {"flush", streamFlush, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

StdStream* StdStream::fromInstance(HSQUIRRELVM v, SQInteger idx) {
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_gettypetag(v, idx, &tag)) || (tag != StdBlob::typeTag() && tag != StdFile::typeTag()))
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, nullptr)))
        return nullptr;
    return static_cast<StdStream*>(p);
}

SQInteger StdStream::releaseHook(SQUserPointer p, SQInteger) {
    delete static_cast<StdStream*>(p);
    return 1;
}

void StdStream::addStreamMethods(HSQUIRRELVM v, SQInteger idx) {
    StdRegistration::addFunctions(v, idx, kStreamMethods);
}

SQInteger StdStream::self(HSQUIRRELVM v, StdStream*& stream) {
    stream = fromInstance(v, 1);
    if (stream == nullptr || !stream->isValid())
        return sq_throwerror(v, "the stream is invalid");
    return 0;
}

} // namespace halvo::script
