// The caches as the script sees them ("FontCache", "BitmapCache", "SVGCache"), the lifetimes of
// bitmaps and documents shared between script and C++ (cache entries, pushed bitmaps, bitmaps a
// native keeps), and the drawing classes, "Painter" last, bound by the editor's creation.

#include "script/sqrat/RootTable.h"
#include "tests/support/RecordingOSInterface.h"
#include "tests/toolkit_multiwindow/scripthost/DrawingScriptApiHarness.h"
#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace drawing_script_api_cache_test {
namespace {

// A bitmap that counts its living instances, to see when the last reference lets go.
class CountedBitmap : public Bitmap {
  public:
    static inline int live = 0;
    CountedBitmap() { ++live; }
    ~CountedBitmap() override { --live; }
};

// One cache as a script uses it: its class, the class it stores, and how a script makes an item
// whose width is 4 or 8.
struct CacheKind {
    const char* cache;
    const char* item;
    const char* makeFour;
    const char* makeEight;
    int (*handles)();
    std::uintptr_t (*stored)(const char* name);
};

const CacheKind kCaches[] = {
    {"BitmapCache", "Bitmap", "::item := Bitmap(); ::item.init(4, 4);",
     "::item = Bitmap(); ::item.init(8, 8);", &BitmapCache::handleCount,
     [](const char* name) { return reinterpret_cast<std::uintptr_t>(BitmapCache::getShared(name).get()); }},
    {"SVGCache", "SVG", "::item := SVG(); ::item.initFromString(\"<svg width='4' height='4'/>\");",
     "::item = SVG(); ::item.initFromString(\"<svg width='8' height='8'/>\");", &SVGCache::handleCount,
     [](const char* name) { return reinterpret_cast<std::uintptr_t>(SVGCache::getShared(name).get()); }},
};

// `text` with every "$C" replaced by the cache's class name.
std::string forCache(const CacheKind& kind, std::string text) {
    for (std::size_t at = text.find("$C"); at != std::string::npos; at = text.find("$C", at))
        text.replace(at, 2, kind.cache);
    return text;
}

class DrawingScriptApiCacheTest : public testing::Test {
  protected:
    // The address of the object behind a script instance of the cache's item class.
    std::uintptr_t objectOf(const CacheKind& kind, const std::string& expression) {
        if (std::string(kind.item) == "Bitmap")
            return reinterpret_cast<std::uintptr_t>(h.eval<SharedPtr<Bitmap>>(expression).get());
        return reinterpret_cast<std::uintptr_t>(h.eval<SharedPtr<SVG>>(expression).get());
    }

    DrawingScriptApiHarness h;
};

TEST_F(DrawingScriptApiCacheTest, HandlesAreCountedAndTheStaticMembersWorkThroughClassAndInstance) {
    for (const CacheKind& kind : kCaches) {
        SCOPED_TRACE(kind.cache);
        const int before = kind.handles();
        h.runOk(forCache(kind, "::h1 := $C(); ::h2 := clone ::h1;"));
        EXPECT_EQ(kind.handles(), before + 2);
        EXPECT_TRUE(h.eval<bool>(forCache(kind, "$C.get(\"never added\") == null")));
        EXPECT_FALSE(h.eval<bool>(forCache(kind, "::h1.contains(\"icon\")")));
        h.runOk(std::string(kind.makeFour) + forCache(kind, "$C.add(\"icon\", ::item);"));
        EXPECT_TRUE(h.eval<bool>(forCache(kind, "$C.contains(\"icon\")")));
        EXPECT_EQ(h.eval<float>(forCache(kind, "::h2.get(\"icon\").width()")), 4.0f);
        // The instance is the stored object itself, not a copy of it.
        EXPECT_EQ(objectOf(kind, forCache(kind, "$C.get(\"icon\")")), kind.stored("icon"));
        EXPECT_NE(objectOf(kind, "::item"), kind.stored("icon"));
        EXPECT_TRUE(h.eval<bool>(forCache(kind, "$C.remove(\"icon\")")));
        EXPECT_FALSE(h.eval<bool>(forCache(kind, "::h1.remove(\"icon\")")));
        EXPECT_FALSE(h.eval<bool>(forCache(kind, "$C.contains(\"icon\")")));
        h.runOk("::h1 = null; ::h2 = null;");
        EXPECT_EQ(kind.handles(), before);
    }
}

TEST_F(DrawingScriptApiCacheTest, AnEntryTheScriptHoldsOutlivesRemovalReplacementAndTheLastHandle) {
    for (const CacheKind& kind : kCaches) {
        SCOPED_TRACE(kind.cache);
        ASSERT_EQ(kind.handles(), 0) << "another test left a handle";
        h.runOk(forCache(kind, "::handle := $C();") + kind.makeFour +
                forCache(kind, "$C.add(\"entry\", ::item);"));
        // Removed while held.
        h.runOk(forCache(kind, "::held := $C.get(\"entry\"); $C.remove(\"entry\");"));
        EXPECT_EQ(h.eval<float>("::held.width()"), 4.0f);
        // Replaced while held: the instance keeps the object it was given.
        h.runOk(forCache(kind, "$C.add(\"entry\", ::item); ::held = $C.get(\"entry\");") + kind.makeEight +
                forCache(kind, "$C.add(\"entry\", ::item);"));
        EXPECT_EQ(h.eval<float>("::held.width()"), 4.0f);
        EXPECT_EQ(h.eval<float>(forCache(kind, "$C.get(\"entry\").width()")), 8.0f);
        // The last handle gone empties the cache; the held object stays.
        h.runOk("::handle = null;");
        EXPECT_EQ(kind.handles(), 0);
        EXPECT_FALSE(h.eval<bool>(forCache(kind, "$C.contains(\"entry\")")));
        EXPECT_EQ(h.eval<float>("::held.width()"), 4.0f);
        h.runOk("::held = null; ::item = null;");
    }
}

TEST_F(DrawingScriptApiCacheTest, ABitmapPushedFromCppLivesAsLongAsTheScriptHoldsIt) {
    CountedBitmap::live = 0;
    SharedPtr<Bitmap> handed = makeShared<CountedBitmap>();
    handed->init(3, 5);
    HSQUIRRELVM v = h.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "pushed", -1);
    DrawingScriptApi::pushBitmap(v, handed);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "none", -1);
    DrawingScriptApi::pushBitmap(v, SharedPtr<Bitmap>());
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(handed->referenceCount(), 2u);
    EXPECT_TRUE(h.eval<bool>("::none == null"));
    EXPECT_TRUE(h.eval<bool>("::pushed instanceof Bitmap"));
    handed.reset();
    EXPECT_EQ(CountedBitmap::live, 1);
    EXPECT_EQ(h.eval<float>("::pushed.height()"), 5.0f);
    // A clone of a pushed bitmap refers to the same object.
    h.runOk("::again := clone ::pushed; ::pushed = null;");
    EXPECT_EQ(CountedBitmap::live, 1);
    EXPECT_EQ(h.eval<float>("::again.width()"), 3.0f);
    h.runOk("::again = null;");
    EXPECT_EQ(CountedBitmap::live, 0);
}

TEST_F(DrawingScriptApiCacheTest, NativesKeepScriptBitmapsAliveThroughTheSharedPointer) {
    SharedPtr<Bitmap> kept;
    SharedPtr<SVG> keptSvg;
    Sqrat::RootTable(h.vm())
        .Func("keep", [&kept](SharedPtr<Bitmap> b) { kept = std::move(b); })
        .Func("keepSvg", [&keptSvg](const SharedPtr<SVG>& s) { keptSvg = s; });
    h.runOk("::b := Bitmap(); ::b.init(6, 2); keep(::b); ::s := SVG(); ::s.initFromString(\"<svg width='9' "
            "height='1'/>\"); keepSvg(::s); ::b = null; ::s = null;");
    ASSERT_NE(kept.get(), nullptr);
    EXPECT_EQ(kept->referenceCount(), 1u);
    EXPECT_EQ(kept->width(), 6.0f);
    ASSERT_NE(keptSvg.get(), nullptr);
    EXPECT_EQ(keptSvg->width(), 9.0f);
    // What a script holds through a cache entry can be kept as well.
    h.runOk("::h := BitmapCache(); ::b2 := Bitmap(); ::b2.init(1, 7); BitmapCache.add(\"kept\", ::b2); "
            "keep(BitmapCache.get(\"kept\")); ::h = null;");
    EXPECT_EQ(kept->height(), 7.0f);
    EXPECT_EQ(h.errorOf("keep(Region());"),
              "parameter 1 has an invalid type 'instance' ; expected: 'shared Bitmap'");
    h.runOk("keep(null);");
    EXPECT_EQ(kept.get(), nullptr);
}

std::vector<char> dejaVuSans() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DrawingScriptApiCacheTest, FontCacheAnswersSizesBelowOneWithFalseBeforeReadingAnything) {
    std::vector<char> bytes(64, 'x');
    Sqrat::RootTable(h.vm()).Func("bytes", [&bytes]() -> void* { return bytes.data(); });
    for (const char* size : {"0", "-1", "-2147483647", "0.9"}) {
        EXPECT_FALSE(h.eval<bool>(std::string("FontCache().add(\"junk\", bytes(), ") + size + ")")) << size;
        EXPECT_FALSE(
            h.eval<bool>(std::string("FontCache.getInstance().add(\"junk\", bytes(), ") + size + ")"))
            << size;
    }
    EXPECT_FALSE(h.eval<bool>("FontCache().add(\"junk\", null, 64)"));
    EXPECT_FALSE(h.eval<bool>("FontCache().add(\"junk\", bytes(), 64)"));
    EXPECT_FALSE(h.eval<bool>("FontCache().contains(\"junk\")"));
}

TEST_F(DrawingScriptApiCacheTest, ConstructedAndGottenFontCachesAreTheProcessWideOne) {
    Sqrat::RootTable(h.vm()).Func("isProcessCache", [](const std::shared_ptr<FontCache>& cache) {
        return cache != nullptr && cache == FontCache::getInstance();
    });
    h.runOk("::made := FontCache(); ::got := FontCache.getInstance(); ::copy := clone ::made;");
    EXPECT_TRUE(h.eval<bool>("isProcessCache(::made)"));
    EXPECT_TRUE(h.eval<bool>("isProcessCache(::got)"));
    EXPECT_TRUE(h.eval<bool>("isProcessCache(::copy)"));

    std::vector<char> sans = dejaVuSans();
    if (sans.empty())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    Sqrat::RootTable(h.vm())
        .Func("fontData", [&sans]() -> void* { return sans.data(); })
        .SetValue("fontSize", static_cast<int>(sans.size()));
    // A font added through a constructed cache is one every painter finds.
    EXPECT_TRUE(h.eval<bool>("::made.add(\"Script Sans\", fontData(), fontSize)"));
    EXPECT_TRUE(FontCache::getInstance()->contains("Script Sans"));
    EXPECT_NE(FontCache::getInstance()->get("Script Sans"), nullptr);
    EXPECT_TRUE(h.eval<bool>("::got.contains(\"Script Sans\")"));
    EXPECT_FALSE(h.eval<bool>("::copy.add(\"Script Sans\", fontData(), fontSize)"));
}

// --- The editor's creation -------------------------------------------------------------------

// A script the editor runs as it is created, and a line it must print.
struct CreationCase {
    const char* name;
    const char* script;
    const char* printed;
};

const CreationCase kCreationCases[] = {
    {"DrawingClasses",
     "var names = [\"OSRect\", \"Rect\", \"Bitmap\", \"SVG\", \"Shader\", \"FontCache\", "
     "\"BitmapCache\", \"SVGCache\", \"Region\", \"FontMetrics\"];\n"
     "var seen = \"\";\n"
     "foreach (n in names) seen += (n in getroottable() && typeof getroottable()[n] == \"class\") ? \"y\" : "
     "\"n\";\n"
     "print(seen + \" \" + Bitmap.ColorType_ARGB32 + \" \" + Rect.create(1, 2, 3, 4).x2() + \"\\n\");\n",
     "yyyyyyyyyy 4 4\n"},
    // "Painter" comes after the other drawing classes, so the root function can draw at once.
    {"PainterAfterTheOthers",
     "var b = Bitmap(); b.init(8, 8);\n"
     "var p = Painter(); p.init(b);\n"
     "p.setColor(0x80FF0000); p.roundRect(0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0); p.fill();\n"
     "print(typeof Painter + \" \" + Painter.XFERMODE_Luminosity + \" \" + (b.color(4, 4) == 0x80FF0000) + "
     "\"\\n\");\n",
     "class 28 true\n"},
};

class DrawingScriptApiCreateTest : public PluginGuiSquirrelFixture,
                                   public testing::WithParamInterface<CreationCase> {
  protected:
    halvo::test::RecordingOSInterface os;
};

TEST_P(DrawingScriptApiCreateTest, TheEditorsCreationBindsTheDrawingClasses) {
    const std::string script =
        std::string(GetParam().script) + "function setScaleFactor(s) { return s; }\nfunction init() {}\n";
    ASSERT_TRUE(gui->setScript(reinterpret_cast<const unsigned char*>(script.data()),
                               static_cast<std::uint32_t>(script.size()), false));
    testing::internal::CaptureStdout();
    const bool created = gui->create(nullptr, &os);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(created);
    EXPECT_NE(out.find(GetParam().printed), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Scripts, DrawingScriptApiCreateTest, testing::ValuesIn(kCreationCases),
                         [](const testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

} // namespace
} // namespace drawing_script_api_cache_test
} // namespace Toolkit::test
