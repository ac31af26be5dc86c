#include "script/StdBlob.h"

#include "script/SizeLimitError.h"
#include "script/SquirrelStdLib.h"
#include "script/StdRegistration.h"
#include "script/Vm.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace halvo::script {

namespace {

constexpr const SQChar* kBlobClassKey = "std_blob";
// Address only: tells blob instances from any other class's instances.
const char kBlobTag = 0;

StdBlob* blobOf(HSQUIRRELVM v, SQInteger idx) {
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_gettypetag(v, idx, &tag)) || tag != StdBlob::typeTag())
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, nullptr)) || p == nullptr)
        return nullptr;
    return static_cast<StdBlob*>(static_cast<StdStream*>(p));
}

// Attaches a new blob of `size` bytes to the instance at `idx`; null, with the reason in `failure`,
// when it cannot be made.
StdBlob* attachBlob(HSQUIRRELVM v, SQInteger idx, SQInteger size, const char*& failure) {
    failure = "cannot create blob";
    if (static_cast<uint64_t>(size) > SizeLimitError::kMaxBlobBytes)
        return nullptr;
    StdBlob* blob = nullptr;
    // A script may ask for any size: running out of memory is its error, not the host's exception.
    try {
        blob = new StdBlob(v->shared(), size);
    } catch (const SizeLimitError& e) {
        failure = e.what();
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    sq_setinstanceup(v, idx, static_cast<StdStream*>(blob));
    sq_setreleasehook(v, idx, StdStream::releaseHook);
    return blob;
}

#define HALVO_BLOB_SELF(v)                                                                                   \
    StdBlob* self = blobOf(v, 1);                                                                            \
    if (self == nullptr)                                                                                     \
        return sq_throwerror(v, "the blob is invalid");

SQInteger blobConstructor(HSQUIRRELVM v) {
    SQInteger size = 0;
    if (sq_gettop(v) > 1)
        sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "cannot create blob with negative size");
    if (static_cast<uint64_t>(size) > SizeLimitError::kMaxBlobBytes)
        return sq_throwerror(v, "blob too big");
    if (blobOf(v, 1) != nullptr)
        return sq_throwerror(v, "the blob is already constructed");
    const char* failure = nullptr;
    if (attachBlob(v, 1, size, failure) == nullptr)
        return sq_throwerror(v, failure);
    return 0;
}

SQInteger blobResize(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "negative size");
    if (static_cast<uint64_t>(size) > SizeLimitError::kMaxBlobBytes)
        return sq_throwerror(v, "blob too big");
    try {
        self->resize(size);
    } catch (const SizeLimitError& e) {
        return sq_throwerror(v, e.what());
    } catch (const std::bad_alloc&) {
        return sq_throwerror(v, "out of memory");
    } catch (const std::length_error&) {
        return sq_throwerror(v, "out of memory");
    }
    return 0;
}

SQInteger blobSwap2(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    unsigned char* d = self->data();
    for (SQInteger i = 0; i + 1 < self->len(); i += 2)
        std::swap(d[i], d[i + 1]);
    return 0;
}

SQInteger blobSwap4(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    unsigned char* d = self->data();
    for (SQInteger i = 0; i + 3 < self->len(); i += 4) {
        std::swap(d[i], d[i + 3]);
        std::swap(d[i + 1], d[i + 2]);
    }
    return 0;
}

SQInteger blobGet(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    if (sq_gettype(v, 2) != OT_INTEGER)
        return sq_throwerror(v, "the index doesn't exist");
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    if (i < 0 || i >= self->len())
        return sq_throwerror(v, "index out of range");
    sq_pushinteger(v, self->data()[i]);
    return 1;
}

SQInteger blobSet(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    if (sq_gettype(v, 2) != OT_INTEGER)
        return sq_throwerror(v, "the index doesn't exist");
    SQInteger i = 0;
    SQInteger value = 0;
    sq_getinteger(v, 2, &i);
    if (SQ_FAILED(sq_getinteger(v, 3, &value)))
        return sq_throwerror(v, "integer expected");
    if (i < 0 || i >= self->len())
        return sq_throwerror(v, "index out of range");
    self->data()[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) & 0xFFu);
    sq_push(v, 3);
    return 1;
}

SQInteger blobTypeOf(HSQUIRRELVM v) {
    sq_pushstring(v, "blob", -1);
    return 1;
}

SQInteger blobNextI(HSQUIRRELVM v) {
    HALVO_BLOB_SELF(v);
    SQInteger next = 0;
    if (sq_gettype(v, 2) != OT_NULL) {
        SQInteger previous = 0;
        if (SQ_FAILED(sq_getinteger(v, 2, &previous)))
            return sq_throwerror(v, "internal error (_nexti) wrong argument type");
        next = previous + 1;
    }
    if (next >= 0 && next < self->len()) {
        sq_pushinteger(v, next);
        return 1;
    }
    sq_pushnull(v);
    return 1;
}

SQInteger blobCloned(HSQUIRRELVM v) {
    StdBlob* original = blobOf(v, 2);
    if (original == nullptr)
        return sq_throwerror(v, "the blob is invalid");
    const char* failure = nullptr;
    StdBlob* copy = attachBlob(v, 1, original->len(), failure);
    if (copy == nullptr)
        return sq_throwerror(v, failure);
    if (original->len() > 0)
        std::memcpy(copy->data(), original->data(), static_cast<size_t>(original->len()));
    return 0;
}

SQInteger castF2I(HSQUIRRELVM v) {
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    SQInteger i = 0;
    std::memcpy(&i, &f, sizeof i);
    sq_pushinteger(v, i);
    return 1;
}

SQInteger castI2F(HSQUIRRELVM v) {
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    SQFloat f = 0;
    std::memcpy(&f, &i, sizeof f);
    sq_pushfloat(v, f);
    return 1;
}

uint32_t swapBytes4(uint32_t x) {
    return ((x & 0xFF000000u) >> 24) | ((x & 0x00FF0000u) >> 8) | ((x & 0x0000FF00u) << 8) |
           ((x & 0x000000FFu) << 24);
}

SQInteger swap2(HSQUIRRELVM v) {
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    const auto x = static_cast<uint16_t>(static_cast<uint32_t>(i));
    sq_pushinteger(v, static_cast<uint16_t>((x >> 8) | (x << 8)));
    return 1;
}

SQInteger swap4(HSQUIRRELVM v) {
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    sq_pushinteger(v, static_cast<SQInteger>(swapBytes4(static_cast<uint32_t>(i))));
    return 1;
}

SQInteger swapFloat(HSQUIRRELVM v) {
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    bits = swapBytes4(bits);
    std::memcpy(&f, &bits, sizeof f);
    sq_pushfloat(v, f);
    return 1;
}

const SQRegFunction kBlobMethods[] = {
    {"constructor", blobConstructor, -1, "xn"},
    {"resize", blobResize, 2, "xn"},
    {"swap2", blobSwap2, 1, "x"},
    {"swap4", blobSwap4, 1, "x"},
    {"_set", blobSet, 3, "xnn"},
    {"_get", blobGet, 2, "x."},
    {"_typeof", blobTypeOf, 1, "x"},
    {"_nexti", blobNextI, 2, "x."},
    {"_cloned", blobCloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kBlobGlobals[] = {
    {"castf2i", castF2I, 2, ".n"}, {"casti2f", castI2F, 2, ".n"},     {"swap2", swap2, 2, ".n"},
    {"swap4", swap4, 2, ".n"},     {"swapfloat", swapFloat, 2, ".n"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

StdBlob::StdBlob(SharedState& shared, SQInteger size)
    : bytes(static_cast<size_t>(size > 0 ? size : 0), 0, shared) {
    bytes.reserve(1); // data() is never null, even for an empty blob
}

SQInteger StdBlob::read(void* buffer, SQInteger size) {
    if (size <= 0)
        return 0;
    const SQInteger n = size < len() - position ? size : len() - position;
    if (n <= 0)
        return 0;
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

SQInteger StdBlob::write(const void* buffer, SQInteger size) {
    if (size <= 0)
        return 0;
    if (size > std::numeric_limits<SQInteger>::max() - position)
        return 0;
    if (position + size > len()) {
        if (static_cast<uint64_t>(position + size) > SizeLimitError::kMaxBlobBytes)
            throw SizeLimitError("blob too big");
        try {
            bytes.resize(static_cast<size_t>(position + size), 0);
        } catch (const SizeLimitError&) {
            throw; // the engine's memory limit is the script's error
        } catch (const std::bad_alloc&) {
            return 0;
        } catch (const std::length_error&) {
            return 0;
        }
    }
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(size));
    position += size;
    return size;
}

bool StdBlob::seek(SQInteger offset, SQInteger origin) {
    int64_t base = 0;
    if (origin == SQ_SEEK_CUR)
        base = position;
    else if (origin == SQ_SEEK_END)
        base = len();
    const int64_t target = base + offset;
    if (target < 0 || target > len())
        return false;
    position = static_cast<SQInteger>(target);
    return true;
}

void StdBlob::resize(SQInteger size) {
    bytes.resize(static_cast<size_t>(size), 0);
    if (position > size)
        position = size;
}

SQUserPointer StdBlob::typeTag() {
    return const_cast<char*>(&kBlobTag);
}

SQRESULT StdBlob::registerLibrary(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "blob", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, typeTag());
    StdStream::addStreamMethods(v, -1);
    StdRegistration::addFunctions(v, -1, kBlobMethods);
    StdRegistration::registerClass(v, kBlobClassKey);
    sq_newslot(v, top, SQFalse);
    StdRegistration::addFunctions(v, top, kBlobGlobals);
    sq_settop(v, top);
    return SQ_OK;
}

} // namespace halvo::script

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size) {
    using namespace halvo::script;
    if (size < 0)
        return nullptr;
    const SQInteger top = sq_gettop(v);
    if (!StdRegistration::pushRegisteredClass(v, kBlobClassKey))
        return nullptr;
    if (SQ_FAILED(sq_createinstance(v, -1))) {
        sq_settop(v, top);
        return nullptr;
    }
    sq_remove(v, -2);
    const char* failure = nullptr;
    StdBlob* blob = attachBlob(v, -1, size, failure);
    if (blob == nullptr) {
        sq_settop(v, top);
        return nullptr;
    }
    return blob->data();
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr) {
    halvo::script::StdBlob* blob = halvo::script::blobOf(v, idx);
    if (blob == nullptr)
        return SQ_ERROR;
    *ptr = blob->data();
    return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx) {
    halvo::script::StdBlob* blob = halvo::script::blobOf(v, idx);
    return blob == nullptr ? -1 : blob->len();
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v) {
    return halvo::script::StdBlob::registerLibrary(v);
}
