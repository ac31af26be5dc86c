#include "common/utils/Settings.h"

#include "common/utils/ReverseDomain.h"
#include "support/TestFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace settings_test {

namespace {

using halvo::common::utils::Settings;
using platform::PropertyList;

constexpr const char* kProduct = "Ostrell Tarrow Reverb Vemo";
constexpr std::int64_t kMs = 1'000'000;

std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

PropertyList parse(const std::string& bytes) {
    return PropertyList::fromBytes(std::span<const char>(bytes.data(), bytes.size()));
}

// Two stores over one file, as the plug-in has them, both on a clock the test moves by hand.
// What `store` reads after `other` changed the file shows whether it went to the file.
class SettingsTest : public testing::Test {
  protected:
    std::unique_ptr<Settings> makeStore(bool system = false) {
        return std::make_unique<Settings>(system, "HALVO", std::string(halvo::common::utils::kMakerDomain),
                                          kProduct, [this] { return nowNs; });
    }

    std::string preferencesFolder(bool system = false) const {
        return root.root() + (system ? "/local" : "/user") + "/Library/Preferences";
    }
    std::string filePath(bool system = false) const {
        return preferencesFolder(system) + "/com.halvo." + kProduct + ".plist";
    }

    std::optional<double> readNumber(const std::string& key) { return store->readValue(key).doubleValue(); }

    halvo::test::FolderRootOverride root;
    std::int64_t nowNs = 0;
    std::unique_ptr<Settings> store = makeStore();
    std::unique_ptr<Settings> other = makeStore();
};

TEST_F(SettingsTest, FirstWriteCreatesPreferencesFolderAndBinaryFile) {
    for (const bool system : {false, true}) {
        SCOPED_TRACE(system ? "system" : "user");
        auto domainStore = makeStore(system);
        EXPECT_FALSE(std::filesystem::exists(preferencesFolder(system))) << "the constructor touched files";

        ASSERT_TRUE(domainStore->writeValue("presetCreation", PropertyList::boolean(true)));

        const auto bytes = readBytes(filePath(system));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->substr(0, 8), "bplist00");
        const auto dictionary = parse(*bytes);
        ASSERT_TRUE(dictionary.isDictionary());
        EXPECT_EQ(dictionary.count(), 1u);
        EXPECT_EQ(dictionary.valueForKey("presetCreation").boolValue(), true);
        EXPECT_EQ(domainStore->readValue("presetCreation").boolValue(), true);
    }
}

TEST_F(SettingsTest, TextThatIsNotUtf8ThrowsConversionFailed) {
    const struct {
        const char* folder;
        const char* domain;
        const char* product;
    } cases[] = {
        {"HALVO", "halvo.com", "bad \xFF product"},
        {"HALVO", "halvo.\xC3", kProduct},
        {"HAL\xFFVO", "halvo.com", kProduct},
    };
    for (const auto& c : cases) {
        try {
            Settings bad(false, c.folder, c.domain, c.product);
            ADD_FAILURE() << "no exception for " << c.folder << " / " << c.domain << " / " << c.product;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Conversion failed");
        }
    }
}

TEST_F(SettingsTest, SlashAndDotNameTheSameSetting) {
    ASSERT_TRUE(store->writeValue("editor/zoom", PropertyList::real(1.5)));
    ASSERT_TRUE(store->writeValue("editor.theme", PropertyList::real(3.0)));

    EXPECT_EQ(readNumber("editor.zoom"), 1.5);
    EXPECT_EQ(readNumber("editor/zoom"), 1.5);
    EXPECT_EQ(readNumber("editor/theme"), 3.0);

    const auto onDisk = parse(*readBytes(filePath()));
    EXPECT_EQ(onDisk.valueForKey("editor.zoom").doubleValue(), 1.5);
    EXPECT_FALSE(onDisk.valueForKey("editor/zoom"));
}

TEST_F(SettingsTest, MissingFileGivesTheFallbackAndIsLookedForAgain) {
    EXPECT_FALSE(store->readValue("presetCreation"));
    EXPECT_EQ(store->readValue("defaultPositionIndex", PropertyList::real(-1.0)).doubleValue(), -1.0);
    EXPECT_FALSE(std::filesystem::exists(filePath())) << "a read created the file";

    // A missing file is not remembered: the next read, however soon, finds the new file.
    ASSERT_TRUE(other->writeValue("presetCreation", PropertyList::boolean(true)));
    EXPECT_EQ(store->readValue("presetCreation").boolValue(), true);
}

TEST_F(SettingsTest, ReadsWithinTheWindowShareOneFileRead) {
    ASSERT_TRUE(other->writeValue("k", PropertyList::real(1.0)));
    EXPECT_EQ(readNumber("k"), 1.0);

    ASSERT_TRUE(other->writeValue("k", PropertyList::real(2.0)));
    nowNs += 50 * kMs;
    EXPECT_EQ(readNumber("k"), 1.0) << "a read 50 ms after the previous one went to the file";
    nowNs += 150 * kMs;
    EXPECT_EQ(readNumber("k"), 2.0) << "a read 150 ms after the previous one used the old dictionary";
}

TEST_F(SettingsTest, WindowEndsJustAfter100Ms) {
    ASSERT_TRUE(other->writeValue("k", PropertyList::real(1.0)));
    EXPECT_EQ(readNumber("k"), 1.0);
    ASSERT_TRUE(other->writeValue("k", PropertyList::real(2.0)));

    nowNs += 100 * kMs;
    EXPECT_EQ(readNumber("k"), 1.0);
    nowNs += 100 * kMs + 1;
    EXPECT_EQ(readNumber("k"), 2.0);
}

TEST_F(SettingsTest, ABurstKeepsTheDictionaryOfItsFirstRead) {
    ASSERT_TRUE(other->writeValue("k", PropertyList::real(0.0)));
    EXPECT_EQ(readNumber("k"), 0.0);

    // Every 50 ms for ten seconds, each read restarting the window, while the file keeps changing.
    for (int step = 1; step <= 200; ++step) {
        ASSERT_TRUE(other->writeValue("k", PropertyList::real(step)));
        nowNs += 50 * kMs;
        ASSERT_EQ(readNumber("k"), 0.0) << "at " << step * 50 << " ms";
    }
    nowNs += 150 * kMs;
    EXPECT_EQ(readNumber("k"), 200.0);
}

TEST_F(SettingsTest, ReadRightAfterWriteSeesTheWrittenValue) {
    ASSERT_TRUE(store->writeValue("k", PropertyList::real(1.0)));
    EXPECT_EQ(readNumber("k"), 1.0);
    ASSERT_TRUE(store->writeValue("k", PropertyList::real(2.0)));
    EXPECT_EQ(readNumber("k"), 2.0);
}

TEST_F(SettingsTest, WriteStartsFromTheFileNotFromTheCache) {
    ASSERT_TRUE(store->writeValue("mine", PropertyList::real(1.0)));
    EXPECT_EQ(readNumber("mine"), 1.0); // store now holds a dictionary without "theirs"

    ASSERT_TRUE(other->writeValue("theirs", PropertyList::real(2.0)));
    ASSERT_TRUE(store->writeValue("mine", PropertyList::real(3.0)));

    const auto onDisk = parse(*readBytes(filePath()));
    EXPECT_EQ(onDisk.valueForKey("mine").doubleValue(), 3.0);
    EXPECT_EQ(onDisk.valueForKey("theirs").doubleValue(), 2.0);
}

TEST_F(SettingsTest, DefaultPositionIndexTruncatesTowardZero) {
    const struct {
        double stored;
        int index;
    } cases[] = {{2.7, 2}, {-0.5, 0}, {-1.0, -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(other->writeValue("defaultPositionIndex", PropertyList::real(c.stored)));
        nowNs += 200 * kMs;
        EXPECT_EQ(store->readValue("defaultPositionIndex").intValue(), c.index) << "stored " << c.stored;
    }
}

TEST_F(SettingsTest, EmptyKeyReadsTheFallbackAndIsNeverWritten) {
    EXPECT_FALSE(store->writeValue("", PropertyList::real(1.0)));
    EXPECT_FALSE(std::filesystem::exists(filePath())) << "an empty key created the file";

    auto withEmptyKey = PropertyList::dictionary();
    withEmptyKey.setValueForKey("", PropertyList::real(5.0));
    const auto bytes = withEmptyKey.binaryData();
    writeBytes(filePath(), std::string(bytes->begin(), bytes->end()));

    EXPECT_EQ(store->readValue("", PropertyList::real(7.0)).doubleValue(), 7.0);
    EXPECT_FALSE(store->readValue(""));
    EXPECT_FALSE(store->writeValue("", PropertyList::real(1.0)));
    EXPECT_EQ(readBytes(filePath()), std::string(bytes->begin(), bytes->end()));
}

TEST_F(SettingsTest, NoValueIsNotWrittenAndLeavesTheFile) {
    ASSERT_TRUE(store->writeValue("k", PropertyList::real(1.0)));
    const auto before = readBytes(filePath());
    EXPECT_FALSE(store->writeValue("k", PropertyList()));
    EXPECT_EQ(readBytes(filePath()), before);
    EXPECT_EQ(readNumber("k"), 1.0);
}

TEST_F(SettingsTest, BlankOrDamagedFileReadsAsEmptyAndTakesWrites) {
    const std::string cases[] = {
        "",
        "\n",
        "not a property list",
        std::string("bplist00\x01\x02\x03", 11),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><real>1</real></array></plist>",
    };
    for (const auto& content : cases) {
        SCOPED_TRACE("content \"" + content + "\"");
        writeBytes(filePath(), content);
        nowNs += 200 * kMs;

        EXPECT_EQ(store->readValue("k", PropertyList::real(-1.0)).doubleValue(), -1.0);
        ASSERT_TRUE(store->writeValue("k", PropertyList::real(4.0)));
        EXPECT_EQ(readNumber("k"), 4.0);

        const auto onDisk = parse(*readBytes(filePath()));
        ASSERT_TRUE(onDisk.isDictionary());
        EXPECT_EQ(onDisk.count(), 1u);
    }
}

TEST_F(SettingsTest, XmlDictionaryIsReadAndItsValuesKept) {
    writeBytes(filePath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>presetCreation</key><true/></dict></plist>\n");
    EXPECT_EQ(store->readValue("presetCreation").boolValue(), true);

    ASSERT_TRUE(store->writeValue("defaultPositionIndex", PropertyList::real(3.0)));
    const auto bytes = *readBytes(filePath());
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    const auto onDisk = parse(bytes);
    EXPECT_EQ(onDisk.valueForKey("presetCreation").boolValue(), true);
    EXPECT_EQ(onDisk.valueForKey("defaultPositionIndex").doubleValue(), 3.0);
}

TEST_F(SettingsTest, EnsureFileCreatesAnEmptyDictionaryAndKeepsAnExistingFile) {
    store->ensureFile();
    const auto created = readBytes(filePath());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->substr(0, 8), "bplist00");
    const auto dictionary = parse(*created);
    EXPECT_TRUE(dictionary.isDictionary());
    EXPECT_EQ(dictionary.count(), 0u);

    writeBytes(filePath(), "kept as it is");
    store->ensureFile();
    EXPECT_EQ(readBytes(filePath()), "kept as it is");
}

TEST_F(SettingsTest, FolderThatCannotBeMadeFailsTheWrite) {
    // A plain file where the user's Library should begin.
    writeBytes(root.root() + "/user", "in the way");
    EXPECT_FALSE(store->writeValue("k", PropertyList::real(1.0)));
    EXPECT_EQ(store->readValue("k", PropertyList::real(-1.0)).doubleValue(), -1.0);
    EXPECT_EQ(readBytes(root.root() + "/user"), "in the way");
}

TEST_F(SettingsTest, FileThatCannotBeReadFailsTheWrite) {
    std::filesystem::create_directories(filePath()); // a folder in place of the file
    EXPECT_FALSE(store->writeValue("k", PropertyList::real(1.0)));
    EXPECT_EQ(store->readValue("k", PropertyList::real(-1.0)).doubleValue(), -1.0);
    EXPECT_TRUE(std::filesystem::is_directory(filePath()));
}

} // namespace

} // namespace settings_test
