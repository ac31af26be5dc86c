#include "platform/SystemFolders.h"

#include "support/TestFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace system_folders_test {

namespace {

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

TEST(SystemFolders, FollowTheFolderRootOverride) {
    halvo::test::FolderRootOverride root;
    const std::wstring base = wide(root.root());
    EXPECT_EQ(Toolkit::userAppDataFolder(), base + L"/user/Library/Application Support");
    EXPECT_EQ(Toolkit::systemAppDataFolder(), base + L"/local/Library/Application Support");
    EXPECT_EQ(Toolkit::userDocumentsFolder(), base + L"/user/Documents");
    EXPECT_EQ(Toolkit::userPreferencesFolder(), base + L"/user/Library/Preferences");
    EXPECT_EQ(Toolkit::systemPreferencesFolder(), base + L"/local/Library/Preferences");
}

TEST(SystemFolders, FallBackToXdgFoldersWithoutOverride) {
    halvo::test::FolderRootOverride root; // restores the variable afterwards
    unsetenv("HALVO_FOLDER_ROOT");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    if (config == nullptr || data == nullptr)
        GTEST_SKIP() << "the test main sets the XDG folders";
    EXPECT_EQ(Toolkit::userPreferencesFolder(), wide(config) + L"/Preferences");
    EXPECT_EQ(Toolkit::userAppDataFolder(), wide(data));
}

TEST(SystemFolders, CreateDirectoriesMakesParentsAndAcceptsExisting) {
    halvo::test::TestFolder folder;
    const std::wstring nested = wide(folder.path()) + L"/a/\u00e9t\u00e9/c";
    EXPECT_TRUE(Toolkit::createDirectories(nested));
    EXPECT_TRUE(std::filesystem::is_directory(Toolkit::fileSystemPath(nested)));
    EXPECT_TRUE(Toolkit::createDirectories(nested));

    const std::string file = folder.path() + "/plain";
    std::ofstream(file) << "x";
    EXPECT_FALSE(Toolkit::createDirectories(wide(file)));
    EXPECT_FALSE(Toolkit::createDirectories(L""));
}

TEST(SystemFolders, FileSystemPathIsUtf8AndRejectsNonUnicode) {
    EXPECT_EQ(Toolkit::fileSystemPath(L"/tmp/\u00e9"), "/tmp/\xC3\xA9");
    EXPECT_THROW(Toolkit::fileSystemPath(std::wstring(1, static_cast<wchar_t>(0xDC00))), std::range_error);
}

} // namespace

} // namespace system_folders_test
