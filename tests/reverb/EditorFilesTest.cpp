// The editor's JSON files: where they lie, their exact text, and saves that fail (text that is not
// UTF-8, a folder that cannot be made or written, a write cut short) reporting false with the old
// file left whole.

#include "reverb/EditorFiles.h"

#include "support/TestFolder.h"
#include "tests/script/ScriptHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace halvo::test {
namespace editor_files_test {
namespace {

using tarrow::EditorFiles;

// folder() is where the editor's files are expected under the root that FolderRootOverride sets
// for the test.
class EditorFilesTest : public testing::Test {
  protected:
    std::filesystem::path folder() const {
        return std::filesystem::path(folders.root()) /
               "user/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo";
    }
    // Raw bytes of a file in that folder, for comparing exact text.
    std::string bytes(const char* name) const { return script::test::readFile(folder() / name); }

    FolderRootOverride folders;
};

TEST_F(EditorFilesTest, FolderLiesInTheUsersApplicationSupport) {
    EXPECT_EQ(std::filesystem::path(EditorFiles::folder()), folder());
    EXPECT_STREQ(EditorFiles::kPreferencesFile, "Preferences.json");
    EXPECT_STREQ(EditorFiles::kClipboardFile, "Clipboard.json");
}

TEST_F(EditorFilesTest, TextIsIndentedSortedUnescapedWithoutATrailingNewline) {
    // Keys out of order, one string of two-byte UTF-8 characters, a nested null.
    const nlohmann::json value = {{"z", {1, 2}}, {"a", "\xC3\xA9t\xC3\xA9"}, {"m", {{"k", nullptr}}}};
    // Four-space indent, keys sorted, the UTF-8 kept as raw bytes rather than escaped, and no
    // newline after the closing brace.
    EXPECT_EQ(
        EditorFiles::serialise(value),
        "{\n    \"a\": \"\xC3\xA9t\xC3\xA9\",\n    \"m\": {\n        \"k\": null\n    },\n    \"z\": [\n"
        "        1,\n        2\n    ]\n}");
    // A lone 0xFF byte is not UTF-8: serialise throws instead of writing it.
    EXPECT_THROW(EditorFiles::serialise(nlohmann::json("\xFF")), nlohmann::json::type_error);
    ASSERT_TRUE(EditorFiles::save(EditorFiles::kPreferencesFile, value));
    EXPECT_EQ(bytes(EditorFiles::kPreferencesFile), EditorFiles::serialise(value));
    EXPECT_EQ(EditorFiles::load(EditorFiles::kPreferencesFile), value);
    // No temporary file stays behind.
    int entries = 0;
    // The folder must hold only the saved file after a save.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(EditorFilesTest, MissingOrOversizedFilesReadAsNull) {
    EXPECT_TRUE(EditorFiles::load(EditorFiles::kClipboardFile).is_null());
    std::filesystem::create_directories(folder());
    {
        std::ofstream out(folder() / EditorFiles::kClipboardFile, std::ios::binary);
        out << "[";
        // 17u << 20 is 17 MiB of spaces: valid JSON text, but load still answers null, so a file
        // that large is not read.
        out << std::string(17u << 20, ' ');
        out << "]";
    }
    EXPECT_TRUE(EditorFiles::load(EditorFiles::kClipboardFile).is_null());
}

TEST_F(EditorFilesTest, FailedSavesKeepTheOldFile) {
    ASSERT_TRUE(EditorFiles::save(EditorFiles::kPreferencesFile, {{"old", true}}));
    const std::string old = bytes(EditorFiles::kPreferencesFile);

    // "\xC3" is a lead byte with no continuation, not UTF-8, so save reports false and the file
    // keeps its old bytes.
    EXPECT_FALSE(EditorFiles::save(EditorFiles::kPreferencesFile, {{"bad", "\xC3"}}));
    EXPECT_EQ(bytes(EditorFiles::kPreferencesFile), old);

    // A write cut short by the file size limit (as a full disk would).
    {
        struct rlimit previous {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        // Eight bytes, fewer than the new text needs, so the write stops partway.
        small.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved =
            EditorFiles::save(EditorFiles::kPreferencesFile, {{"long enough to pass 8 bytes", 1}});
        // Limit and handler are put back before the check, so that a failure does not leave them
        // in force for the rest of the run.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
        EXPECT_FALSE(saved);
    }
    EXPECT_EQ(bytes(EditorFiles::kPreferencesFile), old);

    // A folder the process may not write to (the permission does not hold for root).
    if (geteuid() != 0) {
        // Read and search only: the folder can be listed and its file read, but no file can be
        // made or replaced in it.
        std::filesystem::permissions(folder(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(EditorFiles::save(EditorFiles::kPreferencesFile, {{"new", 1}}));
        // Full owner rights again, so that the file can be read and the folder removed afterwards.
        std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
        EXPECT_EQ(bytes(EditorFiles::kPreferencesFile), old);
    }
    EXPECT_EQ(EditorFiles::load(EditorFiles::kPreferencesFile), nlohmann::json({{"old", true}}));
}

TEST_F(EditorFilesTest, AFolderThatCannotBeMadeFailsTheSave) {
    const std::filesystem::path halvo = folder().parent_path();
    std::filesystem::create_directories(halvo.parent_path());
    // A regular file where the HALVO folder belongs makes the folder impossible to create.
    std::ofstream(halvo) << "a file where the maker's folder belongs";
    EXPECT_FALSE(EditorFiles::save(EditorFiles::kClipboardFile, 1));
    EXPECT_TRUE(EditorFiles::load(EditorFiles::kClipboardFile).is_null());
    // The failed save leaves that file in place rather than replacing it.
    EXPECT_TRUE(std::filesystem::is_regular_file(halvo));
}

} // namespace
} // namespace editor_files_test
} // namespace halvo::test
