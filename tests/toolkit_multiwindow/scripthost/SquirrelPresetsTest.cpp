#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"

#include "support/TestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Toolkit::test {
namespace squirrel_presets_test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kSubfolder[] = "HALVO/Ostrell Tarrow Reverb Vemo/Presets";

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A store over a fresh base folder, its preset folder already made.
class SquirrelPresetsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.init(kSubfolder, base.path(), "json"));
        fs::create_directories(presets());
    }

    fs::path presets() const { return fs::path(base.path()) / kSubfolder; }

    bool save(const std::string& name, const std::string& content) {
        return store.savePreset(name, content.data(), content.size());
    }

    halvo::test::TestFolder base;
    SquirrelPresets store;
};

TEST_F(SquirrelPresetsTest, ListsPresetsByExtensionInAnyCase) {
    writeFile(presets() / "Hall.JSON", "a");
    writeFile(presets() / "notes.txt", "b");
    writeFile(presets() / "Strings/Warm.json", "c");
    writeFile(presets() / ".json", "d"); // no name left once the extension is gone
    struct Case {
        std::optional<std::string> extension;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"json", {"Hall", "Strings/", "Strings/Warm"}},
        {"JSON", {"Hall", "Strings/", "Strings/Warm"}},
        {std::nullopt, {".json", "Hall.JSON", "Strings/", "Strings/Warm.json", "notes.txt"}},
        {"", {".json", "Hall.JSON", "Strings/", "Strings/Warm.json", "notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension.value_or("(none)"));
        ASSERT_TRUE(store.init(kSubfolder, base.path(), c.extension));
        EXPECT_EQ(store.listPresets(true), c.expected);
        EXPECT_EQ(store.listPresets(false), c.expected);
    }
}

TEST_F(SquirrelPresetsTest, SortsByBytes) {
    for (const char* name : {"b.json", "B.json", "a/x.json", "a.json", "\xC3\xA9t\xC3\xA9.json", "Z.json"})
        writeFile(presets() / name, "x");
    EXPECT_THAT(store.listPresets(false), ElementsAre("B", "Z", "a", "a/", "a/x", "b", "\xC3\xA9t\xC3\xA9"));
}

TEST_F(SquirrelPresetsTest, ListsFoldersOneLevelDeeperThanTheirPresets) {
    fs::path folder = presets();
    for (int level = 1; level <= 7; ++level) {
        folder /= "L" + std::to_string(level);
        writeFile(folder / "p.json", "x");
    }
    struct Case {
        int depth;
        int folders;
        int presetLevels;
    };
    const Case cases[] = {{5, 6, 5}, {0, 1, 0}, {7, 7, 7}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        store.setMaxFolderDepth(c.depth);
        std::vector<std::string> expected;
        std::string prefix;
        for (int level = 1; level <= c.folders; ++level) {
            prefix += "L" + std::to_string(level) + "/";
            expected.push_back(prefix);
            if (level <= c.presetLevels)
                expected.push_back(prefix + "p");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(store.listPresets(false), expected);
    }
    EXPECT_EQ(SquirrelPresets().maxFolderDepth(), 5);
}

TEST_F(SquirrelPresetsTest, AFolderReachedAgainThroughALinkIsNotScannedAgain) {
    writeFile(presets() / "Loop/p.json", "x");
    fs::create_directory_symlink("..", presets() / "Loop/again");
    fs::create_directory_symlink(presets() / "Loop", presets() / "Shortcut");
    EXPECT_THAT(store.listPresets(false),
                ElementsAre("Loop/", "Loop/again/", "Loop/p", "Shortcut/", "Shortcut/again/", "Shortcut/p"));
}

TEST_F(SquirrelPresetsTest, AMissingFolderListsNothing) {
    fs::remove_all(presets());
    EXPECT_THAT(store.listPresets(false), IsEmpty());
    EXPECT_THAT(store.listPresets(true), IsEmpty());
    EXPECT_FALSE(fs::exists(presets()));
}

TEST_F(SquirrelPresetsTest, SavesLoadsAndReplaces) {
    ASSERT_TRUE(save("Warm", "first"));
    EXPECT_EQ(readFile(presets() / "Warm.json"), "first");
    ASSERT_TRUE(save("Warm", "second, longer"));
    EXPECT_EQ(text(store.loadPresetFile("Warm", false)), "second, longer");
    EXPECT_EQ(text(store.loadPresetFile("Warm", true)), "second, longer"); // one base for both
    ASSERT_TRUE(save("Empty", ""));
    EXPECT_TRUE(store.loadPresetFile("Empty", false).empty());
    // Nothing but the two presets is left behind.
    EXPECT_THAT(store.listPresets(false), ElementsAre("Empty", "Warm"));
    EXPECT_EQ(fs::status(presets() / "Warm.json").permissions() & fs::perms::owner_read,
              fs::perms::owner_read);
}

TEST_F(SquirrelPresetsTest, SavingMakesThePresetFolderButNotSubfolders) {
    fs::remove_all(fs::path(base.path()) / "HALVO");
    EXPECT_FALSE(save("Strings/Warm", "x"));
    EXPECT_TRUE(fs::is_directory(presets()));
    EXPECT_TRUE(save("Warm", "x"));
    ASSERT_TRUE(store.createPresetFolder("Strings/Soft"));
    EXPECT_TRUE(fs::is_directory(presets() / "Strings/Soft"));
    EXPECT_TRUE(save("Strings/Soft/Warm", "y"));
    EXPECT_THAT(store.listPresets(false),
                ElementsAre("Strings/", "Strings/Soft/", "Strings/Soft/Warm", "Warm"));
}

TEST_F(SquirrelPresetsTest, MissingOrUnreadablePresetsLoadEmpty) {
    writeFile(presets() / "Folder.json/inside.json", "x");
    ASSERT_EQ(::mkfifo((presets() / "Pipe.json").c_str(), 0644), 0);
    writeFile(presets() / "Huge.json", "");
    ASSERT_EQ(::truncate((presets() / "Huge.json").c_str(),
                         static_cast<off_t>(SquirrelPresets::kMaxPresetBytes + 1)),
              0);
    for (const char* name : {"Missing", "Folder", "Pipe", "Huge"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(store.loadPresetFile(name, false).empty());
    }
    // Exactly at the cap still loads.
    ASSERT_EQ(
        ::truncate((presets() / "Huge.json").c_str(), static_cast<off_t>(SquirrelPresets::kMaxPresetBytes)),
        0);
    EXPECT_EQ(store.loadPresetFile("Huge", false).size(), SquirrelPresets::kMaxPresetBytes);
    // A preset above the cap is not written either; the bytes are never read.
    const char byte = 0;
    EXPECT_FALSE(store.savePreset("Big", &byte, SquirrelPresets::kMaxPresetBytes + 1));
    EXPECT_FALSE(fs::exists(presets() / "Big.json"));
}

TEST_F(SquirrelPresetsTest, RenamesAFolderByItsNameElseAPreset) {
    struct Case {
        const char* existing; // what is written below the preset folder
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"Old/in.json", "Old", "New/in.json"},
        {"Old.json", "Old.json", "New.json"},
        {"Old/in.json", "Old", "New/in.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        fs::remove_all(presets());
        writeFile(presets() / c.existing, "x");
        EXPECT_TRUE(store.renamePreset("Old", "New"));
        EXPECT_FALSE(fs::exists(presets() / c.before));
        EXPECT_EQ(readFile(presets() / c.after), "x");
    }
    // The folder wins over a preset of the same name.
    writeFile(presets() / "Old.json", "preset");
    writeFile(presets() / "Old/in.json", "x");
    EXPECT_TRUE(store.renamePreset("Old/", "Other/"));
    EXPECT_TRUE(fs::is_directory(presets() / "Other"));
    EXPECT_EQ(readFile(presets() / "Old.json"), "preset");
    EXPECT_FALSE(store.renamePreset("Missing", "Other"));
    writeFile(presets() / "A.json", "x");
    EXPECT_TRUE(store.renamePreset("A", "New/A"));
    EXPECT_EQ(readFile(presets() / "New/A.json"), "x");
}

TEST_F(SquirrelPresetsTest, DeletesFoldersWithContentAndPresets) {
    writeFile(presets() / "Strings/Soft/Warm.json", "x");
    writeFile(presets() / "Strings/notes.txt", "x");
    writeFile(presets() / "Hall.json", "x");
    EXPECT_TRUE(store.deletePreset("Strings"));
    EXPECT_FALSE(fs::exists(presets() / "Strings"));
    EXPECT_TRUE(store.deletePreset("Hall"));
    EXPECT_FALSE(fs::exists(presets() / "Hall.json"));
    EXPECT_FALSE(store.deletePreset("Hall"));
    writeFile(presets() / "File.json", "x");
    EXPECT_FALSE(store.deletePreset("File.json/")); // a trailing "/" names a folder only
    EXPECT_TRUE(fs::exists(presets() / "File.json"));
    EXPECT_TRUE(fs::is_directory(presets()));
}

TEST_F(SquirrelPresetsTest, HostileNamesReachNoPath) {
    const fs::path outside = fs::path(base.path()) / "outside";
    writeFile(outside / "keep.json", "keep");
    writeFile(presets() / "a/b.json", "inside");
    const std::string names[] = {
        "",
        "/",
        "/abs",
        ".",
        "..",
        "../x",
        "../../../outside",
        "a/../b",
        "a/./b",
        "./a",
        "a//b",
        "a/.",
        "a/..",
        "//",
        std::string("a\0b", 3),
        "a/b//",
        "../",
        "x/../../../outside/keep",
    };
    const std::string content = "evil";
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_FALSE(SquirrelPresets::isAcceptableName(name));
        EXPECT_FALSE(store.savePreset(name, content.data(), content.size()));
        EXPECT_TRUE(store.loadPresetFile(name, false).empty());
        EXPECT_TRUE(store.loadPresetFile(name, true).empty());
        EXPECT_FALSE(store.deletePreset(name));
        EXPECT_FALSE(store.renamePreset(name, "renamed"));
        EXPECT_FALSE(store.renamePreset("a", name));
        EXPECT_FALSE(store.createPresetFolder(name));
        EXPECT_EQ(store.presetFilePath(name, false), "");
    }
    EXPECT_EQ(readFile(outside / "keep.json"), "keep");
    EXPECT_EQ(readFile(presets() / "a/b.json"), "inside");
    EXPECT_FALSE(fs::exists(presets() / "renamed"));
    for (const char* name : {"a", "a/", "a/b", "x y/\xC3\xA9", "...", ".hidden", "a..b"})
        EXPECT_TRUE(SquirrelPresets::isAcceptableName(name)) << name;
}

TEST_F(SquirrelPresetsTest, RefusedConfigurationsFailEveryOperation) {
    const std::string outside = base.path() + "/outside";
    struct Case {
        std::string folder;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {kSubfolder, "x/y"},       {kSubfolder, std::string("js\0on", 5)}, {"HALVO/../..", "json"},
        {"HALVO\\..\\..", "json"}, {std::string("HAL\0VO", 6), "json"},
    };
    writeFile(presets() / "Warm.json", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.folder));
        EXPECT_FALSE(store.init(c.folder, base.path(), c.extension));
        EXPECT_EQ(store.presetFolderPath(true, false), "");
        EXPECT_THAT(store.listPresets(false), IsEmpty());
        EXPECT_FALSE(save("Other", "x"));
        EXPECT_TRUE(store.loadPresetFile("Warm", false).empty());
        EXPECT_FALSE(store.deletePreset("Warm"));
        EXPECT_FALSE(store.createPresetFolder("New"));
    }
    EXPECT_TRUE(fs::exists(presets() / "Warm.json"));
    ASSERT_TRUE(store.init(kSubfolder, base.path(), "json"));
    EXPECT_THAT(store.listPresets(false), ElementsAre("Warm"));
}

TEST_F(SquirrelPresetsTest, FolderPathsUseSlashesOnly) {
    struct Case {
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        {"A/B", base.path() + "/A/B"},
        {"A\\B\\", base.path() + "/A/B/"},
        {"A//B", base.path() + "/A//B"},
        {"", base.path() + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(store.init(c.folder, base.path(), "json"));
        EXPECT_EQ(store.presetFolderPath(false, true), c.expected);
        EXPECT_EQ(store.presetFolderPath(false, false), c.expected);
    }
    ASSERT_TRUE(store.init("A\\B", base.path(), "json"));
    EXPECT_FALSE(fs::exists(fs::path(base.path()) / "A"));
    EXPECT_EQ(store.presetFolderPath(true, false), base.path() + "/A/B");
    EXPECT_TRUE(fs::is_directory(fs::path(base.path()) / "A/B"));
    EXPECT_EQ(store.presetFilePath("x/Warm", true), base.path() + "/A/B/x/Warm.json");
}

TEST_F(SquirrelPresetsTest, CreatingReplacesALinkToNowhere) {
    ASSERT_TRUE(store.init("Links/Presets", base.path(), "json"));
    fs::create_directory_symlink(fs::path(base.path()) / "nowhere", fs::path(base.path()) / "Links");
    EXPECT_TRUE(store.createPresetFolder("Sub"));
    EXPECT_FALSE(fs::is_symlink(fs::path(base.path()) / "Links"));
    EXPECT_TRUE(fs::is_directory(fs::path(base.path()) / "Links/Presets/Sub"));
    EXPECT_FALSE(fs::exists(fs::path(base.path()) / "nowhere"));
}

TEST_F(SquirrelPresetsTest, AFolderThatCannotBeMadeFailsSaving) {
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    writeFile(fs::path(base.path()) / "blocked", "a file where a folder should be");
    ASSERT_TRUE(store.init("blocked/Presets", base.path(), "json"));
    EXPECT_FALSE(save("Warm", "x"));
    EXPECT_FALSE(store.createPresetFolder("Sub"));
    EXPECT_FALSE(store.deletePreset("Warm"));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
}

TEST(SquirrelPresetsFoldersTest, DefaultFoldersLieBelowTheDomainFolders) {
    halvo::test::FolderRootOverride root;
    SquirrelPresets store;
    ASSERT_TRUE(store.init(kSubfolder));
    const std::string system = root.root() + "/local/Library/Application Support/" + kSubfolder;
    const std::string user = root.root() + "/user/Documents/" + kSubfolder;
    EXPECT_EQ(store.presetFolderPath(false, true), system);
    EXPECT_EQ(store.presetFolderPath(false, false), user);
    EXPECT_FALSE(fs::exists(system));
    EXPECT_FALSE(fs::exists(user));
    const std::string content = "state";
    ASSERT_TRUE(store.savePreset("Warm", content.data(), content.size()));
    EXPECT_EQ(readFile(user + "/Warm"), "state");
    EXPECT_FALSE(fs::exists(system));
    EXPECT_THAT(store.listPresets(false), ElementsAre("Warm"));
    EXPECT_THAT(store.listPresets(true), IsEmpty());
    writeFile(system + "/init", "system");
    EXPECT_EQ(text(store.loadPresetFile("init", true)), "system");
    EXPECT_TRUE(store.loadPresetFile("init", false).empty());
}

TEST(SquirrelPresetsFoldersTest, AnUnknownBaseFolderGivesNoPath) {
    halvo::test::FolderRootOverride root;
    // A root that is not UTF-8 leaves the platform without folders.
    setenv("HALVO_FOLDER_ROOT", "/tmp/\xFF", 1);
    SquirrelPresets store;
    ASSERT_TRUE(store.init(kSubfolder));
    EXPECT_EQ(store.presetFolderPath(true, true), "");
    EXPECT_THAT(store.listPresets(true), IsEmpty());
    const std::string content = "x";
    EXPECT_FALSE(store.savePreset("Warm", content.data(), content.size()));
}

// Links inside the preset folder point at folders and files outside; no deletion may reach them.
TEST_F(SquirrelPresetsTest, LinksToOutsideSurviveEveryDeletion) {
    const fs::path outside = fs::path(base.path()) / "outside";
    writeFile(outside / "keep.json", "keep");
    writeFile(outside / "deep/keep.json", "keep");
    const auto populate = [&] {
        fs::remove_all(presets());
        fs::create_directories(presets() / "Mixed/Inner");
        fs::create_directory_symlink(outside, presets() / "Linked");
        fs::create_directory_symlink(outside, presets() / "Mixed/ToFolder");
        fs::create_directory_symlink(outside, presets() / "Mixed/Inner/ToFolder");
        fs::create_symlink(outside / "keep.json", presets() / "Mixed/ToFile.json");
        fs::create_symlink(outside / "keep.json", presets() / "Alias.json");
        fs::create_symlink(outside / "gone", presets() / "Dangling.json");
    };
    struct Case {
        const char* name;
        const char* removed;
    };
    const Case cases[] = {
        {"Linked", "Linked"},    {"Linked/", "Linked"},         {"Mixed", "Mixed"},
        {"Alias", "Alias.json"}, {"Dangling", "Dangling.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        populate();
        EXPECT_TRUE(store.deletePreset(c.name));
        EXPECT_FALSE(fs::exists(fs::symlink_status(presets() / c.removed)));
        EXPECT_EQ(readFile(outside / "keep.json"), "keep");
        EXPECT_EQ(readFile(outside / "deep/keep.json"), "keep");
    }
    populate();
    EXPECT_EQ(SquirrelPresets::removeFolderRecursive((presets() / "Mixed").string()), 0);
    EXPECT_EQ(SquirrelPresets::removeFolderRecursive((presets() / "Linked").string() + "/"), 0);
    EXPECT_EQ(SquirrelPresets::removeFolderRecursive(presets().string()), 0);
    EXPECT_FALSE(fs::exists(presets()));
    EXPECT_EQ(readFile(outside / "keep.json"), "keep");
    EXPECT_EQ(readFile(outside / "deep/keep.json"), "keep");
}

TEST(SquirrelPresetsRemoveTest, RefusesWhatIsNoFolder) {
    halvo::test::TestFolder folder;
    writeFile(fs::path(folder.path()) / "file", "x");
    for (const std::string& path : {folder.path() + "/missing", folder.path() + "/file", std::string("/"),
                                    std::string(), std::string("a\0b", 3)}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SquirrelPresets::removeFolderRecursive(path), -1);
    }
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "file"));
}

TEST(SquirrelPresetsRemoveTest, StopsAtTheFirstEntryItCannotRemove) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    halvo::test::TestFolder folder;
    const fs::path locked = fs::path(folder.path()) / "tree/locked";
    writeFile(locked / "a", "x");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(SquirrelPresets::removeFolderRecursive(folder.path() + "/tree"), -1);
    EXPECT_TRUE(fs::exists(locked / "a"));
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SquirrelPresetsTest, TheLocaleIsNeverTouched) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread sampler([&] {
        while (!stop.load()) {
            // Only queries run meanwhile, and queries do not race each other.
            if (before != std::setlocale(LC_ALL, nullptr))
                changes.fetch_add(1);
        }
    });
    for (int round = 0; round < 50; ++round) {
        const std::string name = "Folder/Warm" + std::to_string(round);
        store.createPresetFolder("Folder");
        save(name, "state");
        store.listPresets(false);
        store.loadPresetFile(name, false);
        store.presetFolderPath(true, true);
        store.renamePreset(name, name + "x");
        store.deletePreset(name + "x");
    }
    stop.store(true);
    sampler.join();
    EXPECT_EQ(changes.load(), 0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// A write that fails half-way (here: the file-size limit, its signal ignored) answers false and
// leaves the old preset whole. The limit is set in a child process so that it cannot leak.
TEST_F(SquirrelPresetsTest, AFailedWriteKeepsTheOldPreset) {
    ASSERT_TRUE(save("Warm", "old state"));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        const std::string large(4096, 'n');
        ::_exit(store.savePreset("Warm", large.data(), large.size()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the failed save answered true; 2: no limit";
    EXPECT_EQ(readFile(presets() / "Warm.json"), "old state");
    EXPECT_THAT(store.listPresets(false), ElementsAre("Warm"));
    ASSERT_TRUE(store.init(kSubfolder, base.path()));
    EXPECT_THAT(store.listPresets(false), ElementsAre("Warm.json")); // no temporary file left
}

TEST_F(SquirrelPresetsTest, HeldResultCarriesItsLength) {
    const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
    const std::uint8_t* held = store.holdPresetResult(bytes);
    std::uint32_t length = 0;
    std::memcpy(&length, held - sizeof length, sizeof length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), length), "abc");
    const std::uint8_t* empty = store.holdPresetResult({});
    std::memcpy(&length, empty - sizeof length, sizeof length);
    EXPECT_EQ(length, 0u);
    store.releasePresetResult();
}

} // namespace
} // namespace squirrel_presets_test
} // namespace Toolkit::test
