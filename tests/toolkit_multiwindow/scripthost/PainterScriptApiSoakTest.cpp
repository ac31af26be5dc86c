// A seeded soak of "Painter": random members with random argument counts and hostile arguments
// (NaN, infinities, huge and negative numbers, wrong types, null, objects of other classes),
// generated as scripts. Script errors are expected; a crash, a sanitizer report or heap that does
// not come back is a failure.

#include "PainterScriptHarness.h"
#include "SoakCallGenerator.h"
#include "support/HeapUsage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace painter_script_api_soak_test {
namespace {

// Two rounds of this many calls take about ten seconds under AddressSanitizer.
constexpr int kCalls = 25000;
constexpr int kCallsPerScript = 500;
constexpr std::uint64_t kSeed = 0x5EED0F1A7E5ULL;
// Allocator bookkeeping and lazily made library state may move the figure a little.
constexpr std::size_t kHeapSlack = 256 * 1024;

const SoakMember kMembers[] = {
    {"init", {1}},
    {"flush", {0}},
    {"save", {0, 1}},
    {"restore", {0}},
    {"translate", {2}},
    {"scale", {2}},
    {"rotate", {1}},
    {"skew", {2}},
    {"resetMatrix", {0}},
    {"setFillType", {1}},
    {"resetPath", {0}},
    {"rewindPath", {0}},
    {"closePath", {0}},
    {"offsetPath", {2}},
    {"reservePath", {1}},
    {"moveTo", {2}},
    {"rMoveTo", {2}},
    {"lineTo", {2}},
    {"rLineTo", {2}},
    {"line", {4}},
    {"quadTo", {4}},
    {"rQuadTo", {4}},
    {"cubicTo", {6}},
    {"rCubicTo", {6}},
    {"arcTo", {3, 5}},
    {"setAntiAlias", {1}},
    {"setDither", {1}},
    {"rect", {1, 4, 5}},
    {"recti", {4, 5}},
    {"oval", {4, 5}},
    {"circle", {3, 4}},
    {"arc", {6}},
    {"roundRect", {3, 6, 7, 8, 12, 13}},
    {"roundRecti", {6, 7, 12, 13}},
    {"clip", {0, 1}},
    {"clipPreserve", {0, 1}},
    {"clipRect", {4, 5}},
    {"clipRecti", {4, 5}},
    {"clipRegion", {1, 2}},
    {"setStyle", {1}},
    {"setColor", {1, 2, 3, 4}},
    {"setAlpha", {1}},
    {"alpha", {0}},
    {"setStrokeWidth", {1}},
    {"setStrokeMiter", {1}},
    {"setStrokeCap", {1}},
    {"setStrokeJoin", {1}},
    {"addCornerPathEffect", {1}},
    {"addDashPathEffect", {3}},
    {"resetPathEffects", {0}},
    {"addBlurFilter", {2}},
    {"addMagnifierFilter", {5}},
    {"resetFilters", {0}},
    {"setShader", {1}},
    {"xferMode", {0}},
    {"setXferMode", {1}},
    {"resetXferMode", {0}},
    {"draw", {0}},
    {"drawPreserve", {0}},
    {"fill", {0}},
    {"fillPreserve", {0}},
    {"stroke", {0}},
    {"strokePreserve", {0}},
    {"drawCenteredAndScaledBitmapWithShader", {6}},
    {"drawBitmap", {3, 5}},
    {"drawBitmapRect", {5, 7, 9, 11}},
    {"drawBitmapRectToRect", {9, 11}},
    {"drawSprite", {3}},
    {"drawText", {3}},
    {"fillText", {3}},
    {"strokeText", {3}},
    {"drawTextWithSpacing", {4}},
    {"drawTextRect", {5}},
    {"fillTextRect", {5}},
    {"strokeTextRect", {5}},
    {"setFont", {1}},
    {"setTextAlign", {1}},
    {"setTextSize", {1}},
    {"setTextScaleX", {1}},
    {"setTextSkewX", {1}},
    {"textWidth", {1}},
    {"textHeight", {0}},
    {"getTextWidthWithSpacing", {2}},
    {"fontMetrics", {0}},
    {"elidedText", {3}},
    {"setShadow", {4}},
    {"resetShadow", {0}},
    {"drawSVG", {3, 4, 5}},
    {"drawSVGRect", {5, 6}},
};

// Sane values most of the time, so the painter reaches deep states; hostile ones often enough.
const char* const kSaneArguments[] = {"0", "1", "2", "3", "7", "12.5", "-4", "30", "0.5", "64", "0x80FF0000"};
const char* const kHostileArguments[] = {
    "nan",         "inf",  "-inf", "huge",     "-huge",   "2147483647",
    "-2147483647", "-1",   "null", "\"text\"", "\"\"",    "\"a\\xff\"",
    "true",        "[]",   "{}",   "bm",       "src",     "sh",
    "rg",          "svg",  "r",    "p",        "Painter", "\"DejaVuSans.ttf\"",
    "0xFFFFFFFF",  "tiny", "-0.0"};

std::string randomCall(SoakCallGenerator& random) {
    const SoakMember& m = random.pickOf(kMembers);
    const int arity =
        random.below(5) == 0 ? static_cast<int>(random.below(14)) : m.arities[random.below(m.arities.size())];
    const std::string call = SoakCallGenerator::call("p", m.name, arity, [&random] {
        return random.below(4) == 0 ? random.pickOf(kHostileArguments) : random.pickOf(kSaneArguments);
    });
    return "try { " + call + "; } catch (e) { ::errors += 1; }\n";
}

// Runs `calls` random calls on one painter over a 64 x 64 target; the script errors they raised.
int soak(int calls, std::uint64_t seed) {
    PainterScriptHarness h;
    h.setRootBitmap("bm", makePainterTestBitmap(64, 64, 0xFF000000u));
    h.setRootBitmap("src", makePainterTestBitmap(8, 8, 0x80FF8040u, 2.0f));
    const std::string setUp =
        "::errors := 0; ::huge := 1000000000000000000000000000000.0; ::tiny := 1.0 / huge;"
        "::inf := huge * huge; ::nan := inf - inf;"
        "::p := Painter(); p.init(bm); ::sh := Shader(); sh.addColor(0, 0xFFFF0000); sh.addColor(1, "
        "0x400000FF);"
        "sh.createLinear(0, 0, 64, 64); ::rg := Region(); rg.addRect(4, 4, 40, 40); ::r := Rect.create(2, 3, "
        "40, 30);"
        "::svg := SVG(); svg.initFromString(\"<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
        "<rect width='8' height='6' fill='#ff0000' stroke='#00ff00'/></svg>\");";
    EXPECT_EQ(h.errorOf(setUp), "");
    SoakCallGenerator random(seed);
    for (int done = 0; done < calls; done += kCallsPerScript) {
        std::string script;
        for (int i = 0; i < kCallsPerScript && done + i < calls; ++i)
            script += randomCall(random);
        const std::string error = h.errorOf(script);
        EXPECT_EQ(error, "") << script;
        if (!error.empty())
            break;
    }
    return h.eval<int>("::errors");
}

TEST(PainterScriptApiSoakTest, RandomCallsNeitherCrashNorKeepHeap) {
    // One typeface for both rounds: Cairo keeps a bounded number of scaled fonts and glyphs per
    // face after their last use, so the second round of the same calls finds them made, and any
    // growth is what the calls themselves leave behind.
    const std::shared_ptr<FontCache> fonts = FontCache::getInstance();
    if (!registerPainterTestFont("DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const int errors = soak(kCalls, kSeed);
    EXPECT_GT(errors, 0);      // the hostile arguments reached the binding
    EXPECT_LT(errors, kCalls); // and most calls ran
    const std::size_t before = halvo::test::HeapUsage::bytesInUse();
    EXPECT_EQ(soak(kCalls, kSeed), errors);
    EXPECT_LE(halvo::test::HeapUsage::bytesInUse(), before + kHeapSlack);
}

} // namespace
} // namespace painter_script_api_soak_test
} // namespace Toolkit::test
