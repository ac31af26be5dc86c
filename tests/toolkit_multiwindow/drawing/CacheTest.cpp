// The process-wide font, bitmap and SVG caches: handle counts that empty the bitmap map with the last
// handle, replacement that keeps outside holders valid, and the font cache's weak singleton.

#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"

#include "toolkit_multiwindow/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cache_test {

using Toolkit::Bitmap;
using Toolkit::BitmapCache;
using Toolkit::FontCache;

Bitmap filled(std::uint32_t colour, float scale = 1.0f) {
    Bitmap bitmap;
    EXPECT_TRUE(bitmap.init(4, 4, 4, 2, scale));
    bitmap.fillColor(colour);
    return bitmap;
}

class BitmapCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(BitmapCache::handleCount(), 0);
        ASSERT_EQ(BitmapCache::entryCount(), 0);
    }
    void TearDown() override { EXPECT_EQ(BitmapCache::handleCount(), 0); }
};

TEST_F(BitmapCacheTest, EntriesLastAsLongAsSomeHandle) {
    auto firstEditor = std::make_unique<BitmapCache>();
    std::optional<BitmapCache> secondEditor(std::in_place);
    EXPECT_EQ(BitmapCache::handleCount(), 2);
    const Bitmap source = filled(0xff00ff00u, 2.0f);
    BitmapCache::add("knob", source);
    ASSERT_TRUE(BitmapCache::contains("knob"));
    firstEditor.reset();
    EXPECT_EQ(BitmapCache::handleCount(), 1);
    ASSERT_NE(BitmapCache::get("knob"), nullptr) << "the second editor still holds the cache";
    EXPECT_EQ(BitmapCache::get("knob")->color(3, 3), 0xff00ff00u);
    secondEditor.reset();
    EXPECT_EQ(BitmapCache::entryCount(), 0);
    EXPECT_FALSE(BitmapCache::contains("knob"));
}

TEST_F(BitmapCacheTest, StoresACopySharingPixelsAndScale) {
    BitmapCache handle;
    Bitmap source = filled(0xff112233u, 2.0f);
    BitmapCache::add("a", source);
    Bitmap* stored = BitmapCache::get("a");
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &source);
    EXPECT_EQ(stored->pixels(), source.pixels());
    EXPECT_FLOAT_EQ(stored->scale(), 2.0f);
    EXPECT_EQ(BitmapCache::get("missing"), nullptr);
    EXPECT_FALSE(BitmapCache::remove("missing"));
    EXPECT_TRUE(BitmapCache::remove("a"));
    EXPECT_FALSE(BitmapCache::contains("a"));
    EXPECT_EQ(BitmapCache::get(nullptr), nullptr);
}

TEST_F(BitmapCacheTest, ReplacingKeepsOutsideHoldersAlive) {
    BitmapCache handle;
    BitmapCache::add("x", filled(0xffff0000u));
    const Toolkit::SharedPtr<Bitmap> held = BitmapCache::getShared("x");
    BitmapCache::add("x", filled(0xff0000ffu));
    EXPECT_EQ(BitmapCache::entryCount(), 1);
    EXPECT_EQ(BitmapCache::get("x")->color(0, 0), 0xff0000ffu);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->color(0, 0), 0xffff0000u) << "a script's reference outlives the replacement";
    EXPECT_EQ(held->referenceCount(), 1u);
}

TEST_F(BitmapCacheTest, AddingTheStoredBitmapUnderItsOwnNameCopiesFirst) {
    BitmapCache handle;
    BitmapCache::add("self", filled(0xff445566u, 3.0f));
    const void* pixels = BitmapCache::get("self")->pixels();
    // The argument is the entry about to be replaced (a use after free here shows under ASan).
    BitmapCache::add("self", *BitmapCache::get("self"));
    ASSERT_NE(BitmapCache::get("self"), nullptr);
    EXPECT_EQ(BitmapCache::get("self")->pixels(), pixels);
    EXPECT_FLOAT_EQ(BitmapCache::get("self")->scale(), 3.0f);
    EXPECT_EQ(BitmapCache::get("self")->color(1, 1), 0xff445566u);
}

TEST(SVGCacheTest, HandlesCountAndEntriesShareTheDocument) {
    ASSERT_EQ(Toolkit::SVGCache::handleCount(), 0);
    Toolkit::SVG icon;
    ASSERT_TRUE(icon.initFromString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"/>)"));
    {
        Toolkit::SVGCache firstEditor;
        auto secondEditor = std::make_unique<Toolkit::SVGCache>();
        Toolkit::SVGCache::add("icon", icon);
        Toolkit::SVG* stored = Toolkit::SVGCache::get("icon");
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, &icon);
        EXPECT_EQ(stored->image(), icon.image());
        EXPECT_FLOAT_EQ(stored->width(), 24.0f);
        // Re-adding the stored document under its own name copies it before the entry goes.
        Toolkit::SVGCache::add("icon", *Toolkit::SVGCache::get("icon"));
        EXPECT_EQ(Toolkit::SVGCache::get("icon")->image(), icon.image());
        const Toolkit::SharedPtr<Toolkit::SVG> held = Toolkit::SVGCache::getShared("icon");
        EXPECT_TRUE(Toolkit::SVGCache::remove("icon"));
        EXPECT_FALSE(Toolkit::SVGCache::remove("icon"));
        EXPECT_FLOAT_EQ(held->height(), 12.0f) << "a holder outlives the removal";
        Toolkit::SVGCache::add("other", icon);
        secondEditor.reset();
        EXPECT_TRUE(Toolkit::SVGCache::contains("other"));
    }
    EXPECT_EQ(Toolkit::SVGCache::handleCount(), 0);
    EXPECT_EQ(Toolkit::SVGCache::entryCount(), 0);
    EXPECT_EQ(Toolkit::SVGCache::get("other"), nullptr);
}

std::vector<char> fontBytes(const char* file) {
    std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FontCacheTest, OneInstanceWhileHeldAndANewEmptyOneAfterwards) {
    const std::vector<char> sans = fontBytes("DejaVuSans.ttf");
    if (sans.empty())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    {
        auto painter = FontCache::getInstance();
        auto editor = FontCache::getInstance();
        EXPECT_EQ(painter, editor);
        ASSERT_TRUE(painter->add("sans", sans.data(), static_cast<std::uint32_t>(sans.size())));
        EXPECT_TRUE(editor->contains("sans"));
    }
    auto fresh = FontCache::getInstance();
    EXPECT_FALSE(fresh->contains("sans"));
    EXPECT_FALSE(fresh->get("sans"));
}

// Editors embed the same fonts each time they open: a later cache gets the typeface made before for
// the same bytes, whatever its name, and other bytes get their own.
TEST(FontCacheTest, TheSameBytesGiveTheSameTypefaceInLaterCaches) {
    const std::vector<char> sans = fontBytes("DejaVuSans.ttf");
    const std::vector<char> bold = fontBytes("DejaVuSans-Bold.ttf");
    if (sans.empty() || bold.empty())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::shared_ptr<Toolkit::graphics::Typeface> first;
    {
        auto cache = FontCache::getInstance();
        ASSERT_TRUE(cache->add("sans", sans.data(), static_cast<std::uint32_t>(sans.size())));
        first = cache->get("sans");
    }
    auto later = FontCache::getInstance();
    std::vector<char> copy = sans;
    ASSERT_TRUE(later->add("text", copy.data(), static_cast<std::uint32_t>(copy.size())));
    EXPECT_EQ(later->get("text"), first);
    ASSERT_TRUE(later->add("bold", bold.data(), static_cast<std::uint32_t>(bold.size())));
    EXPECT_NE(later->get("bold"), first);
    // One byte changed is another font.
    copy[copy.size() / 2] = static_cast<char>(copy[copy.size() / 2] ^ 0x01);
    if (later->add("changed", copy.data(), static_cast<std::uint32_t>(copy.size()))) {
        EXPECT_NE(later->get("changed"), first);
    }
}

TEST(FontCacheTest, AddKeepsTheFirstTypefaceAndRefusesNonFonts) {
    const std::vector<char> sans = fontBytes("DejaVuSans.ttf");
    const std::vector<char> bold = fontBytes("DejaVuSans-Bold.ttf");
    if (sans.empty() || bold.empty())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto cache = FontCache::getInstance();
    std::vector<char> buffer = sans;
    ASSERT_TRUE(cache->add("ui", buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    // The caller's buffer may go away: the cache made its own copy.
    buffer.assign(buffer.size(), 0);
    const auto first = cache->get("ui");
    ASSERT_TRUE(first);
    EXPECT_NE(first->glyphFor(U'A'), 0u);
    EXPECT_FALSE(cache->add("ui", bold.data(), static_cast<std::uint32_t>(bold.size())));
    EXPECT_EQ(cache->get("ui"), first);

    const std::string notAFont = "definitely not a font file";
    EXPECT_FALSE(cache->add("junk", notAFont.data(), static_cast<std::uint32_t>(notAFont.size())));
    EXPECT_FALSE(cache->contains("junk"));
    EXPECT_FALSE(cache->add("empty", sans.data(), 0));
    EXPECT_FALSE(cache->add(nullptr, sans.data(), static_cast<std::uint32_t>(sans.size())));
    EXPECT_FALSE(cache->get("missing"));
}

} // namespace cache_test
