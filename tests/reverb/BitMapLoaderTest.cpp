// Pictures decoded on the pool and answered on the main thread: one decode per id while one is
// under way, answers in request order with the same bitmap, the weak cache, empty pictures for
// missing files and refused names, one loader's ids kept from another's, refused hand-backs
// offered again, a loader or plug-in gone before its pictures; and the plug-in's answers to the
// script's "setLoadedBitmap" while its editor is open. Pictures are written by our own encoder.

#include "support/CapturedLog.h"
#include "PluginTestSupport.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"
#include "reverb/BitMapLoader.h"
#include "reverb/Plugin.h"
#include "support/PollUntil.h"
#include "support/TestFolder.h"
#include "tests/script/ScriptHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {
namespace bit_map_loader_test {
namespace {

using tarrow::BitMapLoader;
using Toolkit::Bitmap;
using Toolkit::SharedPtr;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

void writePicture(const std::filesystem::path& file, int width, int height, std::uint32_t argb) {
    std::filesystem::create_directories(file.parent_path());
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.init(width, height));
    bitmap.fillColor(argb);
    ASSERT_TRUE(bitmap.saveToFile(file.c_str()));
}

void drainUntil(const auto& done) {
    ASSERT_TRUE(pollUntil([&] {
        platform::drainMainQueue();
        return done();
    }));
}

struct Answer {
    std::uint64_t id;
    SharedPtr<Bitmap> bitmap;
    int request;
};

// Seams for the hand-back offers; plain functions, so they count in globals.
std::atomic<int> offersSeen{0};
std::atomic<int> offersToRefuse{0};

bool countOffer() {
    offersSeen.fetch_add(1);
    return false;
}

bool refuseSomeOffers() {
    offersSeen.fetch_add(1);
    return offersToRefuse.fetch_sub(1) > 0;
}

bool refuseEveryOffer() {
    offersSeen.fetch_add(1);
    return true;
}

class BitMapLoaderTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(utils::isMainThread());
        platform::drainMainQueue();
        offersSeen = 0;
        offersToRefuse = 0;
    }
    void TearDown() override {
        BitMapLoader::setRefusalSeam(nullptr);
        platform::drainMainQueue();
    }

    std::string picture(const std::string& name, int width, int height, std::uint32_t argb) {
        const auto file = std::filesystem::path(folder.path()) / name;
        writePicture(file, width, height, argb);
        return file.string();
    }

    BitMapLoader::Callback record(int request) {
        return [this, request](std::uint64_t id, SharedPtr<Bitmap> bitmap) {
            answers.push_back({id, std::move(bitmap), request});
        };
    }

    void waitForIdle(const BitMapLoader& target) {
        drainUntil([&] { return target.loadingCount() == 0; });
    }

    TestFolder folder;
    std::shared_ptr<utils::DispatchMain> dispatcher = utils::DispatchMain::getInstance();
    std::vector<Answer> answers;
};

TEST_F(BitMapLoaderTest, RequestsDuringOneDecodeShareItAndAreAnsweredInRequestOrder) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 5, 3, kRed);
    for (int request = 0; request < 3; ++request)
        loader.loadBitMapAsync(path, 7, record(request), 1.0f);
    EXPECT_TRUE(loader.isLoading(7));
    EXPECT_TRUE(answers.empty()) << "the main thread never decodes";

    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 3u);
    for (int request = 0; request < 3; ++request) {
        EXPECT_EQ(answers[request].request, request);
        EXPECT_EQ(answers[request].id, 7u);
        EXPECT_EQ(answers[request].bitmap, answers[0].bitmap) << "one decode for all three";
    }
    ASSERT_TRUE(answers[0].bitmap);
    EXPECT_EQ(answers[0].bitmap->pixelWidth(), 5);
    EXPECT_EQ(answers[0].bitmap->pixelHeight(), 3);
    EXPECT_EQ(answers[0].bitmap->color(4, 2), kRed);
}

TEST_F(BitMapLoaderTest, ALivingBitmapAnswersAtOnceAndANewDecodeAnswersAgain) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 4, 4, kRed);
    loader.loadBitMapAsync(path, 7, record(0), 2.0f);
    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 1u);
    const SharedPtr<Bitmap> held = answers[0].bitmap;
    EXPECT_EQ(held->scale(), 2.0f);
    EXPECT_EQ(loader.cachedBitmap(7), held);

    loader.loadBitMapAsync(path, 7, record(1), 2.0f);
    ASSERT_EQ(answers.size(), 2u) << "the cached bitmap answers at once";
    EXPECT_EQ(answers[1].bitmap, held);
    EXPECT_TRUE(loader.isLoading(7));

    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].request, 1);
    EXPECT_NE(answers[2].bitmap, held) << "a new decode gives a new bitmap";
    EXPECT_EQ(loader.cachedBitmap(7), answers[2].bitmap);
}

TEST_F(BitMapLoaderTest, ADroppedBitmapIsDecodedAgainAndAnsweredOnce) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 2, 2, kRed);
    loader.loadBitMapAsync(path, -3, record(0), 1.0f);
    waitForIdle(loader);
    answers.clear();
    EXPECT_FALSE(loader.cachedBitmap(-3)) << "nobody holds it any more";

    loader.loadBitMapAsync(path, -3, record(1), 1.0f);
    EXPECT_TRUE(answers.empty());
    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, static_cast<std::uint64_t>(-3));
    EXPECT_EQ(answers[0].bitmap->color(0, 0), kRed);
}

TEST_F(BitMapLoaderTest, ARequestWithAnotherFileJoinsTheDecodeUnderWay) {
    BitMapLoader loader(dispatcher);
    loader.loadBitMapAsync(picture("red.png", 3, 3, kRed), 7, record(0), 1.0f);
    loader.loadBitMapAsync(picture("blue.png", 6, 6, kBlue), 7, record(1), 1.0f);
    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.bitmap->color(0, 0), kRed);
        EXPECT_EQ(answer.bitmap->pixelWidth(), 3);
    }
}

TEST_F(BitMapLoaderTest, FilesThatCannotBeDecodedAnswerOnceWithAnEmptyBitmapAndAreLogged) {
    std::ofstream(std::filesystem::path(folder.path()) / "garbage.png") << "not a picture at all";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", folder.path() + "/missing.png"},
        {"garbage", folder.path() + "/garbage.png"},
        {"folder", folder.path()},
        {"refused name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        BitMapLoader loader(dispatcher);
        answers.clear();
        loader.loadBitMapAsync(c.path, 1, record(0), 1.0f);
        waitForIdle(loader);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].bitmap);
        EXPECT_EQ(answers[0].bitmap->pixelWidth(), 0);
        EXPECT_EQ(answers[0].bitmap->pixels(), nullptr);
        EXPECT_EQ(log.errors().size(), 1u);
    }
}

TEST_F(BitMapLoaderTest, EachLoaderAnswersOnlyItsOwnIds) {
    BitMapLoader first(dispatcher);
    BitMapLoader second(dispatcher);
    std::vector<Answer> secondAnswers;
    first.loadBitMapAsync(picture("red.png", 2, 2, kRed), 7, record(0), 1.0f);
    second.loadBitMapAsync(
        picture("blue.png", 2, 2, kBlue), 7,
        [&](std::uint64_t id, SharedPtr<Bitmap> bitmap) {
            secondAnswers.push_back({id, std::move(bitmap), 0});
        },
        1.0f);
    EXPECT_TRUE(second.isLoading(7)) << "the first loader's decode is not the second's";
    drainUntil([&] { return first.loadingCount() == 0 && second.loadingCount() == 0; });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(secondAnswers.size(), 1u);
    EXPECT_EQ(answers[0].bitmap->color(0, 0), kRed);
    EXPECT_EQ(secondAnswers[0].bitmap->color(0, 0), kBlue);

    // The first loader's living bitmap is not in the second's cache.
    secondAnswers.clear();
    second.loadBitMapAsync(
        picture("blue.png", 2, 2, kBlue), 7,
        [&](std::uint64_t, SharedPtr<Bitmap> bitmap) {
            secondAnswers.push_back({7, std::move(bitmap), 1});
        },
        1.0f);
    EXPECT_TRUE(secondAnswers.empty());
    waitForIdle(second);
    ASSERT_EQ(secondAnswers.size(), 1u);
    EXPECT_EQ(secondAnswers[0].bitmap->color(0, 0), kBlue);
}

TEST_F(BitMapLoaderTest, AHandBackRefusedByAFullRingIsOfferedAgainUntilTaken) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 2, 2, kRed);
    std::size_t filled = 0;
    while (dispatcher->tryDispatchOnMain([] {}, true))
        ++filled;
    ASSERT_GT(filled, 0u);
    BitMapLoader::setRefusalSeam(&countOffer);

    loader.loadBitMapAsync(path, 7, record(0), 1.0f);
    // A second offer means the first was refused by the full ring.
    ASSERT_TRUE(pollUntil([] { return offersSeen.load() >= 2; }));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(loader.isLoading(7));

    waitForIdle(loader);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bitmap->color(0, 0), kRed);
}

TEST_F(BitMapLoaderTest, RefusedHandBacksAreAllAnsweredPerIdInRequestOrder) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 2, 2, kRed);
    offersToRefuse = 20;
    BitMapLoader::setRefusalSeam(&refuseSomeOffers);
    for (int request = 0; request < 12; ++request)
        loader.loadBitMapAsync(path, static_cast<std::uint64_t>(request % 4), record(request), 1.0f);
    waitForIdle(loader);
    EXPECT_GE(offersSeen.load(), 4);
    ASSERT_EQ(answers.size(), 12u);
    std::vector<int> lastRequest(4, -1);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.id, static_cast<std::uint64_t>(answer.request % 4));
        EXPECT_GT(answer.request, lastRequest[answer.id]);
        lastRequest[answer.id] = answer.request;
    }
}

TEST_F(BitMapLoaderTest, ALoaderGoneBeforeItsHandBackRunsIsNotTouched) {
    auto loader = std::make_unique<BitMapLoader>(dispatcher);
    auto token = std::make_shared<int>(0);
    bool answered = false;
    loader->loadBitMapAsync(
        picture("red.png", 2, 2, kRed), 7,
        [&answered, token](std::uint64_t, SharedPtr<Bitmap>) { answered = true; }, 1.0f);
    // The hand-back is queued: its block is waiting.
    ASSERT_TRUE(pollUntil([] { return platform::pendingMainQueueBlocks() > 0; }));
    loader.reset();
    EXPECT_EQ(token.use_count(), 1) << "the waiting answers are forgotten with the loader";
    platform::drainMainQueue();
    EXPECT_FALSE(answered);
}

TEST_F(BitMapLoaderTest, ALoaderGoneWhileItsHandBackIsRefusedIsNotTouched) {
    auto loader = std::make_unique<BitMapLoader>(dispatcher);
    bool answered = false;
    BitMapLoader::setRefusalSeam(&refuseEveryOffer);
    loader->loadBitMapAsync(
        picture("red.png", 2, 2, kRed), 7, [&answered](std::uint64_t, SharedPtr<Bitmap>) { answered = true; },
        1.0f);
    ASSERT_TRUE(pollUntil([] { return offersSeen.load() >= 2; }));
    loader.reset();
    // The worker sees the loader gone and stops offering; a new loader gets its own pictures.
    BitMapLoader::setRefusalSeam(nullptr);
    BitMapLoader next(dispatcher);
    next.loadBitMapAsync(picture("blue.png", 2, 2, kBlue), 7, record(0), 1.0f);
    waitForIdle(next);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bitmap->color(0, 0), kBlue);
    EXPECT_FALSE(answered);
}

TEST_F(BitMapLoaderTest, AnAnswerThatEndsItsLoaderStopsTheRemainingAnswers) {
    auto loader = std::make_unique<BitMapLoader>(dispatcher);
    const std::string path = picture("red.png", 2, 2, kRed);
    int answered = 0;
    for (int request = 0; request < 3; ++request)
        loader->loadBitMapAsync(
            path, 7,
            [&](std::uint64_t, SharedPtr<Bitmap>) {
                ++answered;
                loader.reset();
            },
            1.0f);
    drainUntil([&] { return answered > 0; });
    platform::drainMainQueue();
    EXPECT_EQ(answered, 1);
}

TEST_F(BitMapLoaderTest, ARequestFromInsideAnAnswerStartsADecodeOfItsOwn) {
    BitMapLoader loader(dispatcher);
    const std::string path = picture("red.png", 2, 2, kRed);
    loader.loadBitMapAsync(
        path, 7,
        [&](std::uint64_t id, SharedPtr<Bitmap> bitmap) {
            answers.push_back({id, std::move(bitmap), 0});
            if (answers.size() == 1)
                loader.loadBitMapAsync(path, 7, record(1), 1.0f);
        },
        1.0f);
    drainUntil([&] { return answers.size() >= 3 && loader.loadingCount() == 0; });
    // The first answer still holds its bitmap: the cache answers at once, then the new decode.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1].request, 1);
    EXPECT_EQ(answers[1].bitmap, answers[0].bitmap);
    EXPECT_EQ(answers[2].request, 1);
    EXPECT_NE(answers[2].bitmap, answers[0].bitmap);
    EXPECT_EQ(loader.cachedBitmap(7), answers[2].bitmap);
}

TEST(BitMapLoaderNames, OnlyRelativeNamesInsideThePicturesFolderAreSafe) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"background.png", true},
        {"rooms/hall.png", true},
        {"..hidden.png", true},
        {"a..b/c.png", true},
        {"./x.png", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../secret.png", false},
        {"rooms/../../secret.png", false},
        {"rooms/..", false},
        {"rooms//../x.png", false},
        {std::string("a.png\0/../../x", 14), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BitMapLoader::isSafePictureName(c.name), c.safe) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Through the plug-in and its editor's engine

const char* const kAnswerScript =
    "function setLoadedBitmap(id, bitmap) {\n"
    "    print(id + \":\" + bitmap.width() + \"x\" + bitmap.height() + \" \");\n"
    "}\n";

class PluginPicturesTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(utils::isMainThread());
        platform::drainMainQueue();
        installPreset();
        plugin = makePlugin();
        Toolkit::DrawingScriptApi::bindBitmap(engine.vm());
        // The plug-in's registration points the engine's prints into the log; the test reads them.
        const SQPRINTFUNCTION print = sq_getprintfunc(engine.vm());
        plugin->queryProperty("registerSquirrel", engine.vm(), 0);
        sq_setprintfunc(engine.vm(), print);
        plugin->queryProperty("guiCreate", engine.vm(), 0);
        ASSERT_EQ(engine.run(kAnswerScript).error, "");
    }
    void TearDown() override {
        if (plugin)
            plugin->queryProperty("guiDestroy", engine.vm(), 0);
        plugin.reset();
        platform::drainMainQueue();
    }

    tarrow::Plugin& reverbPlugin() { return reverb(*plugin); }

    std::filesystem::path productFolder() const {
        return std::filesystem::path(folders.root()) /
               "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo";
    }

    void writeInPictures(const std::string& name, int width, int height) {
        writePicture(productFolder() / "OTR_Pictures" / name, width, height, kRed);
    }

    // What the script printed once every request is answered.
    std::string answered() {
        drainUntil([&] { return reverbPlugin().getBitmapLoader().loadingCount() == 0; });
        return engine.captured().printed;
    }

    script::test::ScriptHarness engine;
    PluginPointer plugin;
};

TEST_F(PluginPicturesTest, PicturesFromThePicturesFolderReachTheScript) {
    writeInPictures("room.png", 9, 4);
    writeInPictures("rooms/small.png", 3, 2);
    reverbPlugin().loadBitmapAsync(-2, "room.png", 1.0f);
    reverbPlugin().loadBitmapAsync(5, "rooms/small.png", 1.0f);
    reverbPlugin().loadBitmapAsync(6, "absent.png", 1.0f);
    const std::string printed = answered();
    EXPECT_NE(printed.find("-2:9x4 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("5:3x2 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("6:0x0 "), std::string::npos) << printed;
}

TEST_F(PluginPicturesTest, TheScriptAsksThroughThePlugInObject) {
    writeInPictures("wide.png", 8, 4);
    ASSERT_EQ(engine
                  .run("plugin.loadBitmapAsync(8, \"wide.png\", 2.0);\n"
                       "loadBitmapAsync(9, \"wide.png\", 1);\n")
                  .error,
              "");
    // Two ids decode side by side: either may answer first.
    const std::string printed = answered();
    EXPECT_EQ(printed.size(), std::string("8:4x2 9:8x4 ").size()) << printed;
    EXPECT_NE(printed.find("8:4x2 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("9:8x4 "), std::string::npos) << printed;
}

TEST_F(PluginPicturesTest, NamesReachingOutsideThePicturesFolderGiveEmptyBitmaps) {
    writeInPictures("inside.png", 4, 4);
    writePicture(productFolder() / "secret.png", 8, 8, kBlue);
    const std::string absolute = (productFolder() / "secret.png").string();
    const std::string names[] = {"../secret.png", "sub/../../secret.png", absolute, ""};
    CapturedLog log;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        engine.run("");
        reverbPlugin().loadBitmapAsync(3, name, 1.0f);
        EXPECT_EQ(answered(), "3:0x0 ");
    }
    EXPECT_TRUE(log.contains("picture name refused"));
}

TEST_F(PluginPicturesTest, AnswersReachTheScriptOnlyWhileTheEditorIsOpen) {
    writeInPictures("room.png", 2, 2);
    reverbPlugin().loadBitmapAsync(1, "room.png", 1.0f);
    plugin->queryProperty("guiDestroy", engine.vm(), 0);
    EXPECT_EQ(answered(), "") << "no script call after the close";

    plugin->queryProperty("guiCreate", engine.vm(), 0);
    reverbPlugin().loadBitmapAsync(1, "room.png", 1.0f);
    EXPECT_TRUE(reverbPlugin().getBitmapLoader().isLoading(1)) << "the reopened editor's request decodes";
    EXPECT_EQ(answered(), "1:2x2 ");
}

TEST_F(PluginPicturesTest, AFailingAnswerIsLoggedAndTheOthersStillRun) {
    writeInPictures("room.png", 2, 2);
    ASSERT_EQ(engine
                  .run("calls := 0;\n"
                       "function setLoadedBitmap(id, bitmap) {\n"
                       "    ::calls++;\n"
                       "    if (::calls == 1) throw \"first answer fails\";\n"
                       "    print(id + \":\" + ::calls + \" \");\n"
                       "}\n")
                  .error,
              "");
    CapturedLog log;
    for (int request = 0; request < 3; ++request)
        reverbPlugin().loadBitmapAsync(4, "room.png", 1.0f);
    EXPECT_NE(answered().find("4:2 4:3 "), std::string::npos);
    EXPECT_TRUE(log.contains("first answer fails"));
}

TEST_F(PluginPicturesTest, AScriptWithoutTheAnswerFunctionIsLeftAlone) {
    writeInPictures("room.png", 2, 2);
    ASSERT_EQ(engine.run("delete ::setLoadedBitmap;\n").error, "");
    reverbPlugin().loadBitmapAsync(4, "room.png", 1.0f);
    EXPECT_EQ(answered(), "");
}

TEST_F(PluginPicturesTest, APlugInDestroyedWithPicturesUnderWayIsNotTouched) {
    writeInPictures("room.png", 64, 64);
    for (int id = 0; id < 8; ++id)
        reverbPlugin().loadBitmapAsync(id, "room.png", 1.0f);
    // Every hand-back queued, the editor still open: only the loader's token stands between them
    // and the dead plug-in (ASan would see a touch).
    ASSERT_TRUE(pollUntil([] { return platform::pendingMainQueueBlocks() >= 8; }));
    plugin.reset();
    platform::drainMainQueue();
    EXPECT_EQ(engine.captured().printed, "");
}

} // namespace
} // namespace bit_map_loader_test
} // namespace halvo::test
