#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"

#include "platform/SystemFolders.h"
#include "platform/Utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Toolkit {

namespace squirrel_presets {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0666;
constexpr int kTemporaryNameAttempts = 100;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [&lower](char a, char b) { return lower(a) == lower(b); });
}

// A subfolder may double its separators, but it must not climb out of its base folder.
bool isAcceptableSubfolder(std::string_view folder) {
    if (folder.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = start;
        while (end < folder.size() && !isSeparator(folder[end]))
            ++end;
        if (folder.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string defaultBaseFolder(bool system) {
    const std::wstring wide = system ? systemAppDataFolder() : userDocumentsFolder();
    auto narrow = platform::wideToUtf8(wide);
    if (!narrow)
        throw std::runtime_error("Conversion failed");
    return std::move(*narrow);
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Created exclusively beside the target, hidden and without the preset extension, so that neither
// a listing nor a second save can take it for a preset.
int createTemporaryFile(const std::string& target, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    const std::string name = target.substr(slash + 1);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporaryPath = folder + "." + name + ".saving-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Removes everything inside the folder open at fd (which it takes over) without following links.
// Entries removed while the folder is read may or may not show up again, so it reads until a pass
// finds nothing left.
int removeFolderContents(int fd) {
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return -1;
    }
    const int folderFd = ::dirfd(folder);
    for (bool removedAny = true; removedAny;) {
        removedAny = false;
        ::rewinddir(folder);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (entry == nullptr) {
                if (errno != 0) {
                    const int error = errno;
                    ::closedir(folder);
                    errno = error;
                    return -1;
                }
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat status {};
            int result = ::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW);
            if (result == 0 && S_ISDIR(status.st_mode)) {
                const int child = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                result = child < 0 ? -1 : removeFolderContents(child);
                if (result == 0)
                    result = ::unlinkat(folderFd, name, AT_REMOVEDIR);
            } else if (result == 0) {
                result = ::unlinkat(folderFd, name, 0);
            }
            if (result != 0) {
                const int error = errno;
                ::closedir(folder);
                errno = error;
                return -1;
            }
            removedAny = true;
        }
    }
    ::closedir(folder);
    return 0;
}

} // namespace
} // namespace squirrel_presets

bool SquirrelPresets::init(const std::string& folder, const std::optional<std::string>& base,
                           const std::optional<std::string>& extension) {
    presetSubfolder = folder;
    baseFolder = base.value_or(std::string());
    // An empty extension means none, as an absent one does: "x." is nobody's preset name.
    presetExtension = extension && !extension->empty() ? "." + *extension : std::string();
    configurationRefused = !squirrel_presets::isAcceptableSubfolder(presetSubfolder) ||
                           baseFolder.find('\0') != std::string::npos ||
                           presetExtension.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
    return !configurationRefused;
}

bool SquirrelPresets::isAcceptableName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    if (name.back() == '/')
        name.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == name.size())
            return true;
        start = end + 1;
    }
}

std::string SquirrelPresets::folderPath(const std::string& subfolder, bool create, bool system) const {
    if (configurationRefused)
        return {};
    const std::string base = baseFolder.empty() ? squirrel_presets::defaultBaseFolder(system) : baseFolder;
    // No base folder known: a path from the file system's root would be nobody's preset folder.
    if (base.empty())
        return {};
    const std::string text = base + "/" + subfolder + "/";
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!squirrel_presets::isSeparator(text[i])) {
            result += text[i];
            continue;
        }
        if (create && result.size() >= 3 && !squirrel_presets::exists(result)) {
            // Nothing there but perhaps a link that points nowhere: make way for the folder.
            if (squirrel_presets::entryExists(result))
                ::unlink(result.c_str());
            ::mkdir(result.c_str(), squirrel_presets::kFolderMode);
        }
        if (i + 1 < text.size())
            result += '/';
    }
    return result;
}

std::string SquirrelPresets::presetFolderPath(bool create, bool system) const {
    return folderPath(presetSubfolder, create, system);
}

void SquirrelPresets::scanPresetFolder(int folderFd, const std::string& prefix, int depth,
                                       std::vector<std::string>& list,
                                       std::vector<std::pair<std::uint64_t, std::uint64_t>>& descent) const {
    struct stat self {};
    DIR* folder = ::fstat(folderFd, &self) == 0 ? ::fdopendir(folderFd) : nullptr;
    if (folder == nullptr) {
        ::close(folderFd);
        return;
    }
    descent.emplace_back(self.st_dev, self.st_ino);
    const int fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name == "." || name == "..")
            continue;
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, 0) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            std::string folderName = prefix;
            folderName.append(name).append("/");
            list.push_back(folderName);
            const std::pair<std::uint64_t, std::uint64_t> id(status.st_dev, status.st_ino);
            if (depth + 1 > folderDepth || std::find(descent.begin(), descent.end(), id) != descent.end())
                continue;
            const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0)
                scanPresetFolder(child, folderName, depth + 1, list, descent);
        } else if (presetExtension.empty()) {
            list.push_back(prefix + std::string(name));
        } else if (name.size() > presetExtension.size() &&
                   squirrel_presets::endsWithIgnoringAsciiCase(name, presetExtension)) {
            list.push_back(prefix + std::string(name.substr(0, name.size() - presetExtension.size())));
        }
    }
    descent.pop_back();
    ::closedir(folder);
}

std::vector<std::string> SquirrelPresets::listPresets(bool system) const {
    std::vector<std::string> list;
    const std::string folder = presetFolderPath(false, system);
    if (folder.empty() || folderDepth < 0)
        return list;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return list;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> descent;
    scanPresetFolder(fd, "", 0, list, descent);
    std::sort(list.begin(), list.end());
    return list;
}

bool SquirrelPresets::createPresetFolder(const std::string& name) {
    if (!isAcceptableName(name))
        return false;
    const std::string folder = folderPath(presetSubfolder + "/" + name, true, false);
    return !folder.empty() && squirrel_presets::isFolder(folder);
}

bool SquirrelPresets::savePreset(const std::string& name, const void* bytes, std::size_t size) {
    if (!isAcceptableName(name) || name.back() == '/' || size > kMaxPresetBytes ||
        (bytes == nullptr && size > 0))
        return false;
    const std::string folder = presetFolderPath(true, false);
    if (folder.empty() || !squirrel_presets::isFolder(folder))
        return false;
    const std::string target = folder + "/" + name + presetExtension;
    std::string temporary;
    const int fd = squirrel_presets::createTemporaryFile(target, temporary);
    if (fd < 0)
        return false;
    const bool written = squirrel_presets::writeAll(fd, static_cast<const std::uint8_t*>(bytes), size);
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

std::vector<std::uint8_t> SquirrelPresets::loadPresetFile(const std::string& name, bool system) const {
    std::vector<std::uint8_t> bytes;
    if (!isAcceptableName(name) || name.back() == '/')
        return bytes;
    const std::string folder = presetFolderPath(false, system);
    if (folder.empty() || !squirrel_presets::isFolder(folder))
        return bytes;
    const std::string path = folder + "/" + name + presetExtension;
    // Non-blocking, so that a pipe under a preset's name cannot hold the GUI thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<std::uint64_t>(status.st_size) <= kMaxPresetBytes) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                filled = 0;
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
    }
    ::close(fd);
    return bytes;
}

std::string SquirrelPresets::existingEntryPath(const std::string& folder, const std::string& name) const {
    if (!isAcceptableName(name))
        return {};
    const bool folderOnly = name.back() == '/';
    std::string path = squirrel_presets::withoutTrailingSlash(folder + "/" + name);
    if (!folderOnly && !presetExtension.empty() && !squirrel_presets::entryExists(path))
        path += presetExtension;
    return path;
}

bool SquirrelPresets::renamePreset(const std::string& oldName, const std::string& newName) {
    if (!isAcceptableName(oldName) || !isAcceptableName(newName))
        return false;
    const std::string folder = presetFolderPath(false, false);
    if (folder.empty() || !squirrel_presets::isFolder(folder))
        return false;
    std::string from = squirrel_presets::withoutTrailingSlash(folder + "/" + oldName);
    std::string to = squirrel_presets::withoutTrailingSlash(folder + "/" + newName);
    if (oldName.back() != '/' && newName.back() != '/' && !presetExtension.empty() &&
        !squirrel_presets::entryExists(from)) {
        from += presetExtension;
        to += presetExtension;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SquirrelPresets::deletePreset(const std::string& name) {
    if (!isAcceptableName(name))
        return false;
    const std::string folder = presetFolderPath(true, false);
    if (folder.empty() || !squirrel_presets::isFolder(folder))
        return false;
    const std::string path = existingEntryPath(folder, name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
        return removeFolderRecursive(path) == 0;
    // "Name/" addresses a folder; a link may stand for one and goes itself, a file does not.
    if (name.back() == '/' && !S_ISLNK(status.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

std::string SquirrelPresets::presetFilePath(const std::string& name, bool system) const {
    if (!isAcceptableName(name))
        return {};
    const std::string folder = presetFolderPath(false, system);
    if (folder.empty())
        return {};
    return folder + "/" + name + presetExtension;
}

int SquirrelPresets::removeFolderRecursive(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const std::string folder = squirrel_presets::withoutTrailingSlash(path);
    if (folder == "/") {
        errno = EINVAL;
        return -1;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return -1;
    if (S_ISLNK(status.st_mode))
        return ::unlink(folder.c_str());
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || squirrel_presets::removeFolderContents(fd) != 0)
        return -1;
    return ::rmdir(folder.c_str());
}

const std::uint8_t* SquirrelPresets::holdPresetResult(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t length =
        bytes.size() <= kMaxPresetBytes ? static_cast<std::uint32_t>(bytes.size()) : std::uint32_t{0};
    auto block = std::make_unique<std::uint8_t[]>(sizeof length + length);
    std::memcpy(block.get(), &length, sizeof length);
    if (length > 0)
        std::memcpy(block.get() + sizeof length, bytes.data(), length);
    presetResultBuffer = std::move(block);
    return presetResultBuffer.get() + sizeof length;
}

} // namespace Toolkit
