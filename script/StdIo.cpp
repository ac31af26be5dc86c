#include "script/StdIo.h"

#include "script/SquirrelStdLib.h"
#include "script/StdFile.h"
#include "script/StdRegistration.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace halvo::script {

namespace {

constexpr const SQChar* kFileClassKey = "std_file";
constexpr unsigned char kStreamTagByte = 0xFA;

StdFile* fileOf(HSQUIRRELVM v, SQInteger idx) {
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_gettypetag(v, idx, &tag)) || tag != StdFile::typeTag())
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, nullptr)) || p == nullptr)
        return nullptr;
    return static_cast<StdFile*>(static_cast<StdStream*>(p));
}

bool attachFile(HSQUIRRELVM v, SQInteger idx, std::FILE* file, bool owns) {
    auto* stream = new (std::nothrow) StdFile(file, owns);
    if (stream == nullptr)
        return false;
    sq_setinstanceup(v, idx, static_cast<StdStream*>(stream));
    sq_setreleasehook(v, idx, StdStream::releaseHook);
    return true;
}

// fopen's own answer to a malformed mode differs between C libraries; only the documented modes pass.
bool validMode(const char* mode) {
    if (mode == nullptr || mode[0] == '\0' || std::strchr("rwa", mode[0]) == nullptr)
        return false;
    for (const char* m = mode + 1; *m != '\0'; ++m)
        if (*m != '+' && *m != 'b')
            return false;
    return std::strlen(mode) <= 3;
}

SQInteger fileConstructor(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    const SQChar* mode = nullptr;
    sq_getstring(v, 2, &path);
    sq_getstring(v, 3, &mode);
    if (fileOf(v, 1) != nullptr)
        return sq_throwerror(v, "the file is already open");
    if (!validMode(mode))
        return sq_throwerror(v, "invalid file mode");
    std::FILE* f = std::fopen(path, mode);
    if (f == nullptr)
        return sq_throwerror(v, "cannot open file");
    if (!attachFile(v, 1, f, true)) {
        std::fclose(f);
        return sq_throwerror(v, "cannot open file");
    }
    return 0;
}

SQInteger fileClose(HSQUIRRELVM v) {
    StdFile* self = fileOf(v, 1);
    if (self == nullptr)
        return sq_throwerror(v, "the stream is invalid");
    self->close();
    return 0;
}

SQInteger ioLoadFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    SQBool raise = SQFalse;
    if (sq_gettop(v) > 2)
        sq_getbool(v, 3, &raise);
    if (SQ_FAILED(sqstd_loadfile(v, path, raise)))
        return SQ_ERROR;
    return 1;
}

SQInteger ioDoFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    SQBool raise = SQFalse;
    if (sq_gettop(v) > 2)
        sq_getbool(v, 3, &raise);
    sq_push(v, 1);
    if (SQ_FAILED(sqstd_dofile(v, path, SQTrue, raise)))
        return SQ_ERROR;
    return 1;
}

SQInteger ioWriteClosureToFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    sq_push(v, 3);
    const SQRESULT r = sqstd_writeclosuretofile(v, path);
    sq_pop(v, 1);
    return SQ_FAILED(r) ? SQ_ERROR : 0;
}

SQInteger fileReader(SQUserPointer file, SQUserPointer buffer, SQInteger size) {
    if (size <= 0)
        return 0;
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(file));
    return n == 0 ? -1 : static_cast<SQInteger>(n);
}

SQInteger fileWriter(SQUserPointer file, SQUserPointer buffer, SQInteger size) {
    if (size <= 0)
        return 0;
    return static_cast<SQInteger>(
        std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(file)));
}

SQInteger lexFeed(SQUserPointer file) {
    const int c = std::fgetc(static_cast<std::FILE*>(file));
    return c == EOF ? 0 : static_cast<SQInteger>(c);
}

void pushStdStream(HSQUIRRELVM v, SQInteger table, const SQChar* name, std::FILE* f) {
    sq_pushstring(v, name, -1);
    if (SQ_SUCCEEDED(sqstd_createfile(v, f, SQFalse)))
        sq_newslot(v, table, SQFalse);
    else
        sq_pop(v, 1);
}

const SQRegFunction kFileMethods[] = {
    {"constructor", fileConstructor, 3, "xss"},
    {"close", fileClose, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kIoGlobals[] = {
    {"loadfile", ioLoadFile, -2, ".sb"},
    {"dofile", ioDoFile, -2, ".sb"},
    {"writeclosuretofile", ioWriteClosureToFile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT StdIo::registerLibrary(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "file", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, StdFile::typeTag());
    StdStream::addStreamMethods(v, -1);
    StdRegistration::addFunctions(v, -1, kFileMethods);
    StdRegistration::registerClass(v, kFileClassKey);
    sq_newslot(v, top, SQFalse);
    StdRegistration::addFunctions(v, top, kIoGlobals);
    pushStdStream(v, top, "stdout", stdout);
    pushStdStream(v, top, "stdin", stdin);
    pushStdStream(v, top, "stderr", stderr);
    sq_settop(v, top);
    return SQ_OK;
}

} // namespace halvo::script

using halvo::script::StdFile;

SQFILE sqstd_fopen(const SQChar* filename, const SQChar* mode) {
    return std::fopen(filename, mode);
}

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file) {
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<SQInteger>(std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count),
                                             static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file) {
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<SQInteger>(std::fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count),
                                              static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin) {
    int whence = SEEK_SET;
    switch (origin) {
    case SQ_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case SQ_SEEK_END:
        whence = SEEK_END;
        break;
    case SQ_SEEK_SET:
        whence = SEEK_SET;
        break;
    default:
        return -1;
    }
    return std::fseek(static_cast<std::FILE*>(file), offset, whence);
}

SQInteger sqstd_ftell(SQFILE file) {
    return static_cast<SQInteger>(std::ftell(static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fflush(SQFILE file) {
    return std::fflush(static_cast<std::FILE*>(file));
}

SQInteger sqstd_fclose(SQFILE file) {
    return std::fclose(static_cast<std::FILE*>(file));
}

SQInteger sqstd_feof(SQFILE file) {
    return std::feof(static_cast<std::FILE*>(file));
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own) {
    const SQInteger top = sq_gettop(v);
    if (!halvo::script::StdRegistration::pushRegisteredClass(v, halvo::script::kFileClassKey))
        return sq_throwerror(v, "the io library is not registered");
    if (SQ_FAILED(sq_createinstance(v, -1))) {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_remove(v, -2);
    if (!halvo::script::attachFile(v, -1, static_cast<std::FILE*>(file), own != SQFalse)) {
        sq_settop(v, top);
        return sq_throwerror(v, "cannot create file");
    }
    return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file) {
    StdFile* f = halvo::script::fileOf(v, idx);
    if (f == nullptr || !f->isValid())
        return sq_throwerror(v, "not a file");
    *file = f->handle();
    return SQ_OK;
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror) {
    std::FILE* f = std::fopen(filename, "rb");
    if (f == nullptr)
        return sq_throwerror(v, "cannot open the file");
    unsigned char head[3] = {0, 0, 0};
    const size_t got = std::fread(head, 1, 3, f);
    SQRESULT r = SQ_ERROR;
    if (got >= 2 && head[0] == halvo::script::kStreamTagByte && head[1] == halvo::script::kStreamTagByte) {
        // The reader checks the tag itself, so it starts at the first byte.
        std::rewind(f);
        r = sq_readclosure(v, halvo::script::fileReader, f);
    } else {
        // A UTF-8 byte-order mark is skipped; anything else is script text from the first byte.
        if (!(got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF))
            std::rewind(f);
        r = sq_compile(v, halvo::script::lexFeed, f, filename, printerror);
    }
    std::fclose(f);
    return r;
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror) {
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
        return SQ_ERROR;
    sq_push(v, -2);
    if (SQ_FAILED(sq_call(v, 1, retval, SQTrue))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    sq_remove(v, retval ? -2 : -1);
    return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename) {
    std::FILE* f = std::fopen(filename, "wb");
    if (f == nullptr)
        return sq_throwerror(v, "cannot open the file");
    const SQRESULT r = sq_writeclosure(v, halvo::script::fileWriter, f);
    std::fclose(f);
    return r;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v) {
    return halvo::script::StdIo::registerLibrary(v);
}
