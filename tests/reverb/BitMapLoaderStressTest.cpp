// Picture decodes on the pool against a main thread that keeps opening, closing and destroying
// plug-ins, and hand-backs refused at random: every request made while its loader lives is
// answered once, per id in request order, and no id stays loading.

#include "PluginTestSupport.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"
#include "reverb/BitMapLoader.h"
#include "reverb/Plugin.h"
#include "support/PollUntil.h"
#include "tests/script/ScriptHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace halvo::test {
namespace bit_map_loader_stress_test {
namespace {

using tarrow::BitMapLoader;
using Toolkit::Bitmap;
using Toolkit::SharedPtr;

bool refuseHalfTheOffers() {
    thread_local std::minstd_rand random(std::random_device{}());
    return (random() & 1) != 0;
}

std::filesystem::path writePicture(const std::filesystem::path& file, int width, int height) {
    std::filesystem::create_directories(file.parent_path());
    Bitmap bitmap;
    EXPECT_TRUE(bitmap.init(width, height));
    bitmap.fillColor(0xFF20C040);
    EXPECT_TRUE(bitmap.saveToFile(file.c_str()));
    return file;
}

// One editor engine over a plug-in: "setLoadedBitmap" counts its calls per id.
struct Editor {
    explicit Editor(PluginPointer made) : plugin(std::move(made)) {
        Toolkit::DrawingScriptApi::bindBitmap(engine.vm());
        plugin->queryProperty("registerSquirrel", engine.vm(), 0);
        EXPECT_EQ(engine
                      .run("answers := {};\n"
                           "function setLoadedBitmap(id, bitmap) {\n"
                           "    if (id in ::answers) ::answers[id]++; else ::answers[id] := 1;\n"
                           "}\n"
                           "function answerCount() { var n = 0; foreach (k, v in ::answers) n += v; "
                           "return n; }\n")
                      .error,
                  "");
    }
    ~Editor() {
        if (plugin)
            plugin->queryProperty("guiDestroy", nullptr, 0);
        plugin.reset();
    }

    int answerCount() {
        const SQInteger top = sq_gettop(engine.vm());
        sq_pushroottable(engine.vm());
        sq_pushstring(engine.vm(), "answerCount", -1);
        sq_get(engine.vm(), -2);
        sq_pushroottable(engine.vm());
        sq_call(engine.vm(), 1, SQTrue, SQTrue);
        SQInteger count = -1;
        sq_getinteger(engine.vm(), -1, &count);
        sq_settop(engine.vm(), top);
        return count;
    }

    tarrow::Plugin& reverbPlugin() { return reverb(*plugin); }

    script::test::ScriptHarness engine;
    PluginPointer plugin;
};

void drainUntilIdle(Editor& editor) {
    ASSERT_TRUE(pollUntil([&] {
        platform::drainMainQueue();
        return editor.reverbPlugin().getBitmapLoader().loadingCount() == 0;
    }));
}

class BitMapLoaderStressTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(utils::isMainThread());
        platform::drainMainQueue();
        installPreset();
        const auto pictures =
            std::filesystem::path(folders.root()) /
            "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/OTR_Pictures";
        writePicture(pictures / "small.png", 16, 16);
        writePicture(pictures / "large.png", 480, 335);
    }
    void TearDown() override {
        BitMapLoader::setRefusalSeam(nullptr);
        platform::drainMainQueue();
    }
};

TEST_F(BitMapLoaderStressTest, DecodesRunWhilePlugInsOpenCloseAndDie) {
    std::minstd_rand random(7);
    const char* const names[] = {"small.png", "large.png", "missing.png", "../small.png"};
    std::vector<std::unique_ptr<Editor>> editors;
    for (int round = 0; round < 16; ++round) {
        if (editors.size() < 3)
            editors.push_back(std::make_unique<Editor>(makePlugin()));
        for (auto& editor : editors) {
            const auto choice = random() % 8;
            if (choice == 0)
                editor->plugin->queryProperty("guiCreate", editor->engine.vm(), 0);
            else if (choice == 1)
                editor->plugin->queryProperty("guiDestroy", editor->engine.vm(), 0);
            for (int request = 0; request < 4; ++request)
                editor->reverbPlugin().loadBitmapAsync(static_cast<int>(random() % 6), names[random() % 4],
                                                       1.0f);
        }
        if (random() % 4 == 0)
            editors.erase(editors.begin() + static_cast<std::ptrdiff_t>(random() % editors.size()));
        platform::drainMainQueue();
    }

    // The survivors, editors open, finish with every id idle and their later requests answered.
    for (auto& editor : editors) {
        editor->plugin->queryProperty("guiCreate", editor->engine.vm(), 0);
        drainUntilIdle(*editor);
        const int before = editor->answerCount();
        for (int id = 0; id < 6; ++id)
            editor->reverbPlugin().loadBitmapAsync(id, "small.png", 1.0f);
        drainUntilIdle(*editor);
        EXPECT_GE(editor->answerCount() - before, 6);
    }
}

TEST_F(BitMapLoaderStressTest, RandomlyRefusedHandBacksStillAnswerEveryRequestInOrder) {
    BitMapLoader::setRefusalSeam(&refuseHalfTheOffers);
    const auto dispatcher = utils::DispatchMain::getInstance();
    const std::string path = (std::filesystem::path(folders.root()) /
                              "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/"
                              "OTR_Pictures/small.png")
                                 .string();
    constexpr int kLoaders = 3;
    constexpr int kRequests = 600;
    std::vector<std::unique_ptr<BitMapLoader>> loaders;
    // Per loader and id: the request numbers in the order they were answered.
    std::vector<std::map<std::uint64_t, std::vector<int>>> answered(kLoaders);
    std::vector<int> requested(kLoaders, 0);
    for (int k = 0; k < kLoaders; ++k)
        loaders.push_back(std::make_unique<BitMapLoader>(dispatcher));

    std::minstd_rand random(11);
    for (int request = 0; request < kRequests; ++request) {
        const int k = static_cast<int>(random() % kLoaders);
        const std::uint64_t id = random() % 16;
        ++requested[k];
        loaders[k]->loadBitMapAsync(
            path, id,
            [&answered, k, request](std::uint64_t answeredId, SharedPtr<Bitmap> bitmap) {
                EXPECT_TRUE(bitmap);
                answered[k][answeredId].push_back(request);
            },
            1.0f);
        if (random() % 16 == 0)
            platform::drainMainQueue();
    }
    ASSERT_TRUE(pollUntil([&] {
        platform::drainMainQueue();
        for (const auto& loader : loaders)
            if (loader->loadingCount() != 0)
                return false;
        return true;
    }));

    for (int k = 0; k < kLoaders; ++k) {
        int total = 0;
        for (const auto& [id, requests] : answered[k]) {
            for (std::size_t i = 1; i < requests.size(); ++i)
                EXPECT_LT(requests[i - 1], requests[i]) << "loader " << k << " id " << id;
            total += static_cast<int>(requests.size());
        }
        EXPECT_EQ(total, requested[k]) << "nobody holds the bitmaps: one answer per request";
    }
}

TEST_F(BitMapLoaderStressTest, RandomlyRefusedHandBacksReachAnOpenEditor) {
    BitMapLoader::setRefusalSeam(&refuseHalfTheOffers);
    Editor editor(makePlugin());
    editor.plugin->queryProperty("guiCreate", editor.engine.vm(), 0);
    for (int request = 0; request < 200; ++request)
        editor.reverbPlugin().loadBitmapAsync(request % 10, request % 3 == 0 ? "large.png" : "small.png",
                                              1.0f);
    drainUntilIdle(editor);
    EXPECT_EQ(editor.answerCount(), 200);
}

} // namespace
} // namespace bit_map_loader_stress_test
} // namespace halvo::test
