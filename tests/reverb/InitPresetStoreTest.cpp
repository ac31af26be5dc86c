// Which file the plug-in takes for its "init" preset, and what makes it give up quietly.

#include "PluginTestSupport.h"

#include "reverb/InitPresetStore.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <sys/stat.h>

namespace halvo::test {
namespace init_preset_store_test {
namespace {

namespace fs = std::filesystem;
using tarrow::InitPresetStore;

class InitPresetStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        forgetInitPresetTrees();
        fs::create_directories(folder());
    }
    void TearDown() override { forgetInitPresetTrees(); }

    fs::path folder() const { return presetsFolder(root.root()); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(folder() / name, std::ios::binary) << text;
    }

    FolderRootOverride root;
};

TEST_F(InitPresetStoreTest, TakesTheFirstFileNamedInitInAnyCase) {
    installInitPreset(root.root(), "INIT");
    write("init", "not a preset"); // sorts after "INIT"
    EXPECT_TRUE(InitPresetStore::loadInitPreset().has_value());
    fs::remove(folder() / "INIT");
    EXPECT_FALSE(InitPresetStore::loadInitPreset().has_value());
}

TEST_F(InitPresetStoreTest, AnythingButAReadablePresetGivesNothing) {
    struct Case {
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"not JSON", "{\"data\": {\"custom\": "},
        {"not an object", "[1, 2]"},
        {"no data", "{\"version\":0}"},
        {"no custom", "{\"data\":{}}"},
        {"custom not an object", "{\"data\":{\"custom\":3}}"},
        {"no dataModel", "{\"data\":{\"custom\":{\"positionIndex\":0}}}"},
        {"dataModel not base64", "{\"data\":{\"custom\":{\"dataModel\":\"%%%\"}}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("init", c.text);
        EXPECT_FALSE(InitPresetStore::loadInitPreset().has_value());
    }
}

TEST_F(InitPresetStoreTest, OnlyAPlainFileDirectlyInTheFolderCounts) {
    fs::create_directories(folder() / "init");
    installInitPreset(root.root(), "init/init");
    installInitPreset(root.root(), "init.json");
    EXPECT_FALSE(InitPresetStore::loadInitPreset().has_value());
    fs::remove_all(folder() / "init");
    // A pipe under the name is no preset, and reading it must not wait for a writer.
    ASSERT_EQ(::mkfifo((folder() / "init").c_str(), 0644), 0);
    EXPECT_FALSE(InitPresetStore::loadInitPreset().has_value());
}

// Without a new-handler, as in a host: a read that finds no memory says so (it is not "no preset"),
// is kept for nothing, and its trees go without ending the process. The last allocations of a
// read are its trees' teardown; the others are sampled.
TEST_F(InitPresetStoreTest, AReadOutOfMemorySaysSoAndIsNotKept) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "the failing operator new is not available in this tree";
    installInitPreset(root.root());
    std::size_t total = 0;
    {
        const AllocationCounter counter;
        ASSERT_TRUE(InitPresetStore::loadInitPreset().has_value());
        total = counter.operatorNewAllocations();
    }
    ASSERT_GT(total, 64u);
    // The last allocations are the teardown of the preset's trees.
    const std::size_t points[] = {total / 2, total - 1, total};
    int refused = 0;
    for (const std::size_t n : points) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
        forgetInitPresetTrees();
        AllocationCounter::failOperatorNew(n);
        bool threw = false;
        try {
            EXPECT_TRUE(InitPresetStore::treeForLayoutClass(0).isValid());
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = AllocationCounter::operatorNewFailed();
        AllocationCounter::failOperatorNew(0);
        EXPECT_TRUE(!threw || failed);
        if (threw) {
            ++refused;
            EXPECT_TRUE(InitPresetStore::treeForLayoutClass(0).isValid());
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(InitPresetStoreTest, AMissingFolderGivesNothing) {
    fs::remove_all(folder());
    EXPECT_FALSE(InitPresetStore::loadInitPreset().has_value());
    EXPECT_FALSE(fs::exists(folder())); // reading makes no folders
}

TEST_F(InitPresetStoreTest, EachLayoutClassIsReadOnce) {
    installInitPreset(root.root());
    const ValueTree first = InitPresetStore::treeForLayoutClass(0);
    ASSERT_TRUE(first.isValid());
    fs::remove(folder() / "init");
    EXPECT_EQ(InitPresetStore::treeForLayoutClass(0), first);
    // A class first asked for after the preset went keeps no tree, and is not read again.
    EXPECT_FALSE(InitPresetStore::treeForLayoutClass(1).isValid());
    installInitPreset(root.root());
    EXPECT_FALSE(InitPresetStore::treeForLayoutClass(1).isValid());
    forgetInitPresetTrees();
    EXPECT_TRUE(InitPresetStore::treeForLayoutClass(1).isValid());
}

} // namespace
} // namespace init_preset_store_test
} // namespace halvo::test
