#include "support/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace halvo::test {

namespace {

std::filesystem::path baseFolder() {
    // The test main points HALVO_FOLDER_ROOT into the build tree.
    if (const char* home = std::getenv("HALVO_FOLDER_ROOT"); home != nullptr && *home != 0)
        return std::filesystem::path(home).parent_path() / "scratch";
    return std::filesystem::temp_directory_path() / "halvo-tests";
}

} // namespace

TestFolder::TestFolder() {
    const auto base = baseFolder();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "t-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a test folder below " + base.string());
    folder = pattern;
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

FolderRootOverride::FolderRootOverride() {
    if (const char* value = std::getenv("HALVO_FOLDER_ROOT"); value != nullptr) {
        previous = value;
        hadPrevious = true;
    }
    setenv("HALVO_FOLDER_ROOT", folder.path().c_str(), 1);
}

FolderRootOverride::~FolderRootOverride() {
    if (hadPrevious)
        setenv("HALVO_FOLDER_ROOT", previous.c_str(), 1);
    else
        unsetenv("HALVO_FOLDER_ROOT");
}

} // namespace halvo::test
