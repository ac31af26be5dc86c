#include "script/StdStream.h"

#include "script/SquirrelStdLib.h"
#include "script/StdBlob.h"
#include "script/StdFile.h"
#include "script/StdRegistration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace halvo::script {

// Named after the file: the library is compiled several sources to a translation unit.
namespace std_stream {
namespace {

// A false length asked of a file must not become one huge allocation: read in pieces.
constexpr SQInteger kReadChunk = 64 * 1024;

// Every method works on the stream behind `this`; a body runs only when there is a valid one.
template <SQInteger (*Body)(HSQUIRRELVM, StdStream*)> SQInteger streamMethod(HSQUIRRELVM v) {
    StdStream* s = nullptr;
    if (StdStream::self(v, s) < 0)
        return SQ_ERROR;
    return Body(v, s);
}

// Calls `f` with a value of the type a readn/writen format letter names.
template <typename F> SQInteger byFormat(HSQUIRRELVM v, SQInteger letter, F&& f) {
    switch (letter) {
    case 'l':
    case 'i':
        return f(int32_t{});
    case 's':
        return f(int16_t{});
    case 'w':
        return f(uint16_t{});
    case 'c':
        return f(int8_t{});
    case 'b':
        return f(uint8_t{});
    case 'f':
        return f(float{});
    case 'd':
        return f(double{});
    default:
        return sq_throwerror(v, "invalid format");
    }
}

SQInteger readBlob(HSQUIRRELVM v, StdStream* s) {
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "negative size");
    std::vector<unsigned char> bytes;
    while (static_cast<SQInteger>(bytes.size()) < size) {
        const SQInteger want = std::min(size - static_cast<SQInteger>(bytes.size()), kReadChunk);
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(want));
        if (s->read(bytes.data() + at, want) != want)
            return sq_throwerror(v, "io error, read past the end of the stream");
    }
    void* out = sqstd_createblob(v, size);
    if (out == nullptr)
        return sq_throwerror(v, "cannot create blob");
    if (size > 0)
        std::memcpy(out, bytes.data(), bytes.size());
    return 1;
}

// Reads one value of the width the format letter names and pushes it as a script integer or float.
SQInteger readN(HSQUIRRELVM v, StdStream* s) {
    SQInteger format = 0;
    sq_getinteger(v, 2, &format);
    return byFormat(v, format, [v, s](auto zero) -> SQInteger {
        using T = decltype(zero);
        T x = zero;
        if (s->read(&x, static_cast<SQInteger>(sizeof(T))) != static_cast<SQInteger>(sizeof(T)))
            return sq_throwerror(v, "io error, read past the end of the stream");
        if constexpr (std::is_floating_point_v<T>)
            sq_pushfloat(v, static_cast<SQFloat>(x));
        else
            sq_pushinteger(v, x);
        return 1;
    });
}

SQInteger writeN(HSQUIRRELVM v, StdStream* s) {
    SQInteger format = 0;
    sq_getinteger(v, 3, &format);
    SQInteger i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    return byFormat(v, format, [v, s, i, f](auto zero) -> SQInteger {
        using T = decltype(zero);
        T x = zero;
        if constexpr (std::is_floating_point_v<T>)
            x = static_cast<T>(f);
        else // narrowing wraps to the width the letter names, as a C cast does
            x = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint32_t>(i)));
        if (s->write(&x, static_cast<SQInteger>(sizeof(T))) != static_cast<SQInteger>(sizeof(T)))
            return sq_throwerror(v, "io error");
        return 0;
    });
}

SQInteger writeBlob(HSQUIRRELVM v, StdStream* s) {
    SQUserPointer data = nullptr;
    if (SQ_FAILED(sqstd_getblob(v, 2, &data)))
        return sq_throwerror(v, "invalid parameter");
    const SQInteger size = sqstd_getblobsize(v, 2);
    if (size > 0 && s->write(data, size) != size)
        return sq_throwerror(v, "io error");
    return 0;
}

SQInteger seek(HSQUIRRELVM v, StdStream* s) {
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

SQInteger tell(HSQUIRRELVM v, StdStream* s) {
    sq_pushinteger(v, s->tell());
    return 1;
}

SQInteger len(HSQUIRRELVM v, StdStream* s) {
    sq_pushinteger(v, s->len());
    return 1;
}

SQInteger eos(HSQUIRRELVM v, StdStream* s) {
    sq_pushbool(v, s->eos() ? SQTrue : SQFalse);
    return 1;
}

SQInteger flush(HSQUIRRELVM v, StdStream* s) {
    // Documented: a non-null value on success, null on failure.
    if (s->flush())
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

const SQRegFunction kStreamMethods[] = {
    {"readblob", streamMethod<readBlob>, 2, "xn"},
    {"readn", streamMethod<readN>, 2, "xn"},
    {"writen", streamMethod<writeN>, 3, "xnn"},
    {"writeblob", streamMethod<writeBlob>, 2, "xx"},
    {"seek", streamMethod<seek>, -2, "xnn"},
    {"tell", streamMethod<tell>, 1, "x"},
    {"len", streamMethod<len>, 1, "x"},
    {"eos", streamMethod<eos>, 1, "x"},
    {"flush", streamMethod<flush>, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace
} // namespace std_stream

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
    StdRegistration::addFunctions(v, idx, std_stream::kStreamMethods);
}

SQInteger StdStream::self(HSQUIRRELVM v, StdStream*& stream) {
    stream = fromInstance(v, 1);
    if (stream == nullptr || !stream->isValid())
        return sq_throwerror(v, "the stream is invalid");
    return 0;
}

} // namespace halvo::script
