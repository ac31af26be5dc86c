/*
 * Reads whole files and writes files atomically, taking paths as wide strings that are turned into
 * UTF-8; an empty path fails at once. A read collects the file in chunks of 8192 bytes until end
 * of file. A write puts the bytes into a new temporary file beside the target, flushes it to disk
 * and renames it over the target.
 */
#include "platform/FileData.h"

#include "platform/Utf.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::string> narrowPath(const std::wstring& path) {
    if (path.empty())
        return std::nullopt;
    return wideToUtf8(path);
}

// Loops because write may take only part of the bytes; an interrupted call is retried, and any
// other error gives false.
bool writeAll(int fd, std::span<const char> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<std::vector<char>> readFileData(const std::wstring& path) {
    const auto name = narrowPath(path);
    if (!name)
        return std::nullopt;
    const int fd = ::open(name->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<char> bytes;
    char buffer[8192];
    for (;;) {
        // An interrupted read is retried; any other error drops what was read so far.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

bool writeFileDataAtomically(const std::wstring& path, std::span<const char> bytes) {
    const auto name = narrowPath(path);
    if (!name)
        return false;
    // mkstemp replaces the six X characters in place, so temporary holds the real name after the
    // call.
    std::string temporary = *name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    // close is checked before the rename, so a failed close still counts as a failure; any failure
    // removes the temporary file and leaves the target untouched.
    if (::close(fd) != 0 || !ok || std::rename(temporary.c_str(), name->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
