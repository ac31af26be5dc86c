#include "platform/SystemFolders.h"

#include "platform/Utf.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace Toolkit {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string firstListEntry(const std::string& list) {
    return list.substr(0, list.find(':'));
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeRelative(const char* variable, const char* belowHome) {
    std::string value = environment(variable);
    if (!value.empty())
        return value;
    const std::string home = environment("HOME");
    return home.empty() ? std::string() : home + belowHome;
}

std::string rootFolder(std::string_view below) {
    const std::string root = environment("HALVO_FOLDER_ROOT");
    return root.empty() ? std::string() : withoutTrailingSlash(root) + std::string(below);
}

// Folder names come from the environment; bytes that are not UTF-8 give no folder.
std::wstring folder(const std::string& path) {
    if (path.empty())
        return {};
    auto wide = platform::utf8ToWide(withoutTrailingSlash(path));
    return wide ? *wide : std::wstring();
}

std::wstring userLibraryFolder() {
    if (!environment("HALVO_FOLDER_ROOT").empty())
        return folder(rootFolder("/user/Library"));
    return folder(homeRelative("XDG_CONFIG_HOME", "/.config"));
}

std::wstring systemLibraryFolder() {
    if (!environment("HALVO_FOLDER_ROOT").empty())
        return folder(rootFolder("/local/Library"));
    const std::string dirs = firstListEntry(environment("XDG_CONFIG_DIRS"));
    return folder(dirs.empty() ? std::string("/etc/xdg") : dirs);
}

} // namespace

std::wstring systemAppDataFolder() {
    if (!environment("HALVO_FOLDER_ROOT").empty())
        return folder(rootFolder("/local/Library/Application Support"));
    const std::string dirs = firstListEntry(environment("XDG_DATA_DIRS"));
    return folder(dirs.empty() ? std::string("/usr/local/share") : dirs);
}

std::wstring userAppDataFolder() {
    if (!environment("HALVO_FOLDER_ROOT").empty())
        return folder(rootFolder("/user/Library/Application Support"));
    return folder(homeRelative("XDG_DATA_HOME", "/.local/share"));
}

std::wstring userDocumentsFolder() {
    if (!environment("HALVO_FOLDER_ROOT").empty())
        return folder(rootFolder("/user/Documents"));
    return folder(homeRelative("XDG_DOCUMENTS_DIR", "/Documents"));
}

std::wstring systemPreferencesFolder() {
    return systemLibraryFolder() + L"/Preferences";
}

std::wstring userPreferencesFolder() {
    return userLibraryFolder() + L"/Preferences";
}

bool createDirectories(const std::wstring& path) {
    if (path.empty())
        return false;
    std::error_code error;
    const std::filesystem::path target(fileSystemPath(path));
    std::filesystem::create_directories(target, error);
    return !error && std::filesystem::is_directory(target, error);
}

std::string fileSystemPath(const std::wstring& path) {
    auto narrow = platform::wideToUtf8(path);
    if (!narrow)
        throw std::range_error("Path is not valid Unicode");
    return *narrow;
}

void normalizePathSeparators(std::wstring&) {}

} // namespace Toolkit
