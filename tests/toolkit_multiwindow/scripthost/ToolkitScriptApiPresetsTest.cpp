#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include "support/TestFolder.h"
#include "tests/script/sqrat/SqratHarness.h"
#include "toolkit_multiwindow/scripthost/ScriptBlob.h"
#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Toolkit::test {
namespace toolkit_script_api_presets_test {
namespace {

namespace fs = std::filesystem;

constexpr char kSubfolder[] = "HALVO/Presets";

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// blobText(b): the text of a blob, or null for anything else.
SQInteger blobText(HSQUIRRELVM v) {
    const auto blob = ScriptBlob::read(v, 2);
    if (!blob)
        sq_pushnull(v);
    else
        sq_pushstring(v, reinterpret_cast<const SQChar*>(blob->data()), static_cast<SQInteger>(blob->size()));
    return 1;
}

// A "Presets" instance ::p over a fresh base folder, its extension "json".
class ToolkitScriptApiPresetsTest : public testing::Test {
  protected:
    void SetUp() override {
        ToolkitScriptApi::bindPresets(h.vm());
        HSQUIRRELVM v = h.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "blobText", -1);
        sq_newclosure(v, &blobText, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        ASSERT_EQ(
            h.errorOf(
                "::join := function(a) { var s = \"\"; foreach (i, x in a) s += (i > 0 ? \"|\" : \"\") + x; "
                "return s; }"),
            "");
        ASSERT_EQ(h.errorOf("::p := Presets(); ::p.init(\"" + std::string(kSubfolder) + "\", \"" +
                            base.path() + "\", \"json\");"),
                  "");
    }

    fs::path presets() const { return fs::path(base.path()) / kSubfolder; }

    halvo::test::TestFolder base;
    Sqrat::test::SqratHarness h;
};

TEST_F(ToolkitScriptApiPresetsTest, FoldersPathsAndListings) {
    const std::string folder = presets().string();
    EXPECT_EQ(h.eval<std::string>("::p.userPresetsPath()"), folder);
    EXPECT_EQ(h.eval<std::string>("::p.systemPresetsPath()"), folder);
    EXPECT_FALSE(fs::exists(presets())); // the path getters make nothing
    EXPECT_TRUE(h.eval<bool>("::p.createFolder(\"Warm/Deep\")"));
    writeFile(presets() / "Hall.json", "{\"a\":1}");
    writeFile(presets() / "Warm" / "Room.json", "{}");
    EXPECT_EQ(h.eval<std::string>("join(::p.userPresets())"), "Hall|Warm/|Warm/Deep/|Warm/Room");
    EXPECT_EQ(h.eval<int>("::p.systemPresets().len()"), 4);
    EXPECT_EQ(h.eval<std::string>("::p.getUserPresetPath(\"Warm/Room\")"),
              (presets() / "Warm/Room.json").string());
    EXPECT_EQ(h.eval<std::string>("::p.getSystemPresetPath(\"Hall\")"), (presets() / "Hall.json").string());
    EXPECT_TRUE(h.eval<bool>("::p.rename(\"Hall\", \"Big Hall\")"));
    EXPECT_TRUE(fs::exists(presets() / "Big Hall.json"));
    EXPECT_TRUE(h.eval<bool>("::p.deletePreset(\"Warm\")"));
    EXPECT_FALSE(fs::exists(presets() / "Warm"));
    EXPECT_EQ(h.eval<std::string>("join(::p.userPresets())"), "Big Hall");
}

TEST_F(ToolkitScriptApiPresetsTest, LoadedBlobsSaveBackAndStayValidAfterLaterCalls) {
    writeFile(presets() / "A.json", "first preset");
    writeFile(presets() / "B.json", "second");
    EXPECT_EQ(h.eval<std::string>("blobText(::p.loadUserPreset(\"A\"))"), "first preset");
    EXPECT_EQ(h.eval<std::string>("blobText(::p.loadSystemPreset(\"B\"))"), "second");
    // Saving the instance's own result: read before the buffer is released.
    EXPECT_TRUE(h.eval<bool>("::p.savePreset(\"Copy\", ::p.loadUserPreset(\"A\"))"));
    EXPECT_EQ(readFile(presets() / "Copy.json"), "first preset");
    // A stale blob: later loads and releasing calls leave it intact.
    EXPECT_EQ(h.errorOf("::stale := ::p.loadUserPreset(\"A\"); ::p.loadUserPreset(\"B\"); ::p.userPresets();"
                        "::p.systemPresetsPath();"),
              "");
    EXPECT_EQ(h.eval<std::string>("blobText(::stale)"), "first preset");
    EXPECT_TRUE(h.eval<bool>("::p.savePreset(\"Stale\", ::stale)"));
    EXPECT_EQ(readFile(presets() / "Stale.json"), "first preset");
    // A blob of one instance saved through another.
    EXPECT_TRUE(h.eval<bool>("Presets().savePreset.call(::p, \"Other\", ::stale)"));
    EXPECT_EQ(readFile(presets() / "Other.json"), "first preset");
    // Larger than the store carries (a sparse file): an empty blob, never a wrapped length.
    {
        std::ofstream(presets() / "Huge.json", std::ios::binary).put('x');
        fs::resize_file(presets() / "Huge.json", SquirrelPresets::kMaxPresetBytes + 1);
    }
    EXPECT_EQ(h.eval<int>("blobText(::p.loadUserPreset(\"Huge\")).len()"), 0);
    // Missing presets give an empty blob, not null.
    EXPECT_EQ(h.eval<std::string>("blobText(::p.loadUserPreset(\"Missing\"))"), "");
    EXPECT_EQ(h.eval<std::string>("blobText(::p.loadSystemPreset(\"Missing\"))"), "");
}

TEST_F(ToolkitScriptApiPresetsTest, HostileNamesAreAnsweredFalseOrEmpty) {
    writeFile(presets() / "A.json", "inside");
    writeFile(fs::path(base.path()) / "HALVO" / "Outside.json", "outside");
    const char* names[] = {"../Outside", "/etc/passwd", "", ".", "..", "a/../../Outside", "A//B"};
    for (const char* name : names) {
        const std::string n = std::string("\"") + name + "\"";
        EXPECT_FALSE(h.eval<bool>("::p.createFolder(" + n + ")")) << name;
        EXPECT_FALSE(h.eval<bool>("::p.savePreset(" + n + ", ::p.loadUserPreset(\"A\"))")) << name;
        EXPECT_FALSE(h.eval<bool>("::p.deletePreset(" + n + ")")) << name;
        EXPECT_FALSE(h.eval<bool>("::p.rename(\"A\", " + n + ")")) << name;
        EXPECT_FALSE(h.eval<bool>("::p.rename(" + n + ", \"B\")")) << name;
        EXPECT_EQ(h.eval<std::string>("blobText(::p.loadUserPreset(" + n + "))"), "") << name;
        EXPECT_EQ(h.eval<std::string>("blobText(::p.loadSystemPreset(" + n + "))"), "") << name;
        EXPECT_EQ(h.eval<std::string>("::p.getUserPresetPath(" + n + ")"), "") << name;
    }
    EXPECT_EQ(readFile(fs::path(base.path()) / "HALVO" / "Outside.json"), "outside");
    EXPECT_EQ(readFile(presets() / "A.json"), "inside");
    // A folder that climbs out of the base refuses every later call.
    EXPECT_EQ(h.errorOf("::p.init(\"../..\", \"" + base.path() + "\");"), "");
    EXPECT_EQ(h.eval<std::string>("::p.userPresetsPath()"), "");
    EXPECT_EQ(h.eval<int>("::p.userPresets().len()"), 0);
}

TEST_F(ToolkitScriptApiPresetsTest, InitFormsAndFolderDepth) {
    // One argument: the default base folders, which the test main keeps below the test home.
    EXPECT_EQ(h.errorOf("::q := Presets(); ::q.init(\"HALVO/X\");"), "");
    EXPECT_NE(h.eval<std::string>("::q.userPresetsPath()").find("HALVO/X"), std::string::npos);
    // Two: a base of our own, every file a preset.
    writeFile(presets() / "plain.txt", "x");
    EXPECT_EQ(h.errorOf("::q.init(\"" + std::string(kSubfolder) + "\", \"" + base.path() + "\");"), "");
    EXPECT_EQ(h.eval<std::string>("::q.userPresets()[0]"), "plain.txt");
    EXPECT_EQ(h.errorOf("::q.init(1, 2, 3, 4);"), "No overload matching this argument list found");
    EXPECT_EQ(h.errorOf("::q.init();"), "No overload matching this argument list found");
    EXPECT_EQ(h.eval<int>("::q.maxFolderDepth"), 5);
    EXPECT_EQ(h.errorOf("::q.maxFolderDepth = 1.9;"), "");
    EXPECT_EQ(h.eval<int>("::q.maxFolderDepth"), 1);
    writeFile(presets() / "a" / "b" / "deep.txt", "x");
    EXPECT_EQ(h.eval<std::string>("join(::q.userPresets())"), "a/|a/b/|plain.txt");
    // Each instance keeps its own settings.
    EXPECT_EQ(h.eval<int>("::p.maxFolderDepth"), 5);
}

TEST_F(ToolkitScriptApiPresetsTest, MisuseFromScriptsIsAScriptError) {
    const char* misuses[] = {
        "::p.savePreset(\"x\", \"not a blob\")",
        "::p.savePreset(\"x\", null)",
        "::p.savePreset(\"x\")",
        "::p.loadUserPreset()",
        "::p.loadUserPreset(\"a\", \"b\")",
        "Presets.loadUserPreset(\"a\")",
        "Presets.savePreset(\"a\", ::p.loadUserPreset(\"a\"))",
        "Presets.userPresets()",
        "Presets.init(\"a\")",
        "::p.loadUserPreset.call(null, \"a\")",
        "::p.createFolder()",
        "::p.rename(\"a\")",
        "::p.maxFolderDepth = \"deep\"",
        "Presets(1)",
    };
    for (const char* misuse : misuses)
        EXPECT_NE(h.errorOf(std::string(misuse) + ";"), "") << misuse;
    EXPECT_EQ(h.errorOf("Presets.userPresets();"), "This function isn't static");
    EXPECT_EQ(h.errorOf("Presets.loadUserPreset(\"a\");"), "This function isn't static");
}

} // namespace
} // namespace toolkit_script_api_presets_test
} // namespace Toolkit::test
