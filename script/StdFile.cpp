#include "script/StdFile.h"

#include "script/SquirrelStdLib.h"

namespace halvo::script {

namespace {
const char kFileTag = 0;
} // namespace

StdFile::StdFile(std::FILE* f, bool own) : file(f), owns(own) {}

StdFile::~StdFile() {
    close();
}

SQInteger StdFile::read(void* buffer, SQInteger size) {
    if (file == nullptr || size <= 0)
        return 0;
    return static_cast<SQInteger>(std::fread(buffer, 1, static_cast<size_t>(size), file));
}

SQInteger StdFile::write(const void* buffer, SQInteger size) {
    if (file == nullptr || size <= 0)
        return 0;
    return static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), file));
}

bool StdFile::seek(SQInteger offset, SQInteger origin) {
    if (file == nullptr)
        return false;
    int64_t base = 0;
    if (origin == SQ_SEEK_CUR)
        base = tell();
    else if (origin == SQ_SEEK_END)
        base = len();
    const int64_t target = base + offset;
    if (target < 0 || target > len())
        return false;
    return std::fseek(file, static_cast<long>(target), SEEK_SET) == 0;
}

SQInteger StdFile::tell() {
    return file == nullptr ? -1 : static_cast<SQInteger>(std::ftell(file));
}

SQInteger StdFile::len() {
    if (file == nullptr)
        return -1;
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return static_cast<SQInteger>(end);
}

bool StdFile::eos() {
    return file == nullptr || std::feof(file) != 0;
}

bool StdFile::flush() {
    return file != nullptr && std::fflush(file) == 0;
}

void StdFile::close() {
    if (file != nullptr && owns)
        std::fclose(file);
    file = nullptr;
}

SQUserPointer StdFile::typeTag() {
    return const_cast<char*>(&kFileTag);
}

} // namespace halvo::script
