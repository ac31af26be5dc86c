// A seeded soak over the drawing classes: generated scripts call every member of every class with
// random argument counts and values (NaN, infinities, huge and negative numbers, wrong types,
// null, instances of the wrong class), through instances, through the classes and on values the
// calls returned. Script errors are expected; the run must not crash, and the heap comes back to
// its level once the engine is gone.

#include "script/sqrat/RootTable.h"
#include "support/HeapUsage.h"
#include "support/TestFolder.h"
#include "tests/toolkit_multiwindow/scripthost/DrawingScriptApiHarness.h"
#include "tests/toolkit_multiwindow/scripthost/SoakCallGenerator.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace drawing_script_api_soak_test {
namespace {

// 100,000 calls take about fifteen seconds under the sanitizers, so those trees run 60,000 (about
// ten seconds); the others run all of them in well under a second.
#if defined(HALVO_SANITIZER_BUILD)
constexpr int kSoakCalls = 60000;
#else
constexpr int kSoakCalls = 100000;
#endif
constexpr int kCallsPerScript = 250;
constexpr int kPoolSize = 12;
constexpr std::size_t kHeapSlack = 64 * 1024;

struct SoakClass {
    const char* name;
    std::vector<SoakMember> members;
};

const std::vector<SoakClass>& soakClasses() {
    static const std::vector<SoakClass> classes = {
        {"Rect",
         {{"create", {4}},
          {"x", {}},
          {"y", {}},
          {"width", {}},
          {"height", {}},
          {"x2", {0}},
          {"y2", {0}},
          {"contains", {2, 4}},
          {"copy", {0}},
          {"intersects", {4}},
          {"move", {2}},
          {"moved", {2}},
          {"scale", {2}},
          {"scaled", {2}},
          {"removeFromLeft", {1}},
          {"removeFromRight", {1}},
          {"removeFromTop", {1}},
          {"removeFromBottom", {1}},
          {"getUnion", {1}},
          {"expanded", {1}},
          {"reduced", {1}}}},
        {"Bitmap",
         {{"init", {2, 3, 4, 5}},
          {"initFromFile", {1, 2}},
          {"initFromData", {2, 3}},
          {"saveToFile", {1}},
          {"fillColor", {1}},
          {"pixels", {0}},
          {"width", {0}},
          {"height", {0}},
          {"colorType", {0}},
          {"alphaType", {0}},
          {"bytesPerPixel", {0}},
          {"rowBytes", {0}},
          {"color", {2}},
          {"scale", {0}},
          {"ColorType_ARGB32", {}}}},
        {"SVG",
         {{"initFromFile", {1, 2}},
          {"initFromData", {2, 3}},
          {"initFromString", {1, 2}},
          {"width", {0}},
          {"height", {0}}}},
        {"Shader",
         {{"addColor", {2}},
          {"reset", {0}},
          {"createLinear", {4, 5}},
          {"createRadial", {3, 4}},
          {"createTwoPointConical", {6, 7}},
          {"createSweep", {2}},
          {"TILEMODE_Mirror", {}}}},
        {"FontCache", {{"getInstance", {0}}, {"contains", {1}}, {"add", {3}}}},
        {"BitmapCache", {{"add", {2}}, {"remove", {1}}, {"contains", {1}}, {"get", {1}}}},
        {"SVGCache", {{"add", {2}}, {"remove", {1}}, {"contains", {1}}, {"get", {1}}}},
        {"Region",
         {{"reset", {0}},
          {"op", {2, 5}},
          {"addRect", {4}},
          {"addRegion", {1}},
          {"translate", {2}},
          {"intersects", {4}},
          {"contains", {2}},
          {"boundsX", {0}},
          {"boundsY", {0}},
          {"boundsWidth", {0}},
          {"boundsHeight", {0}},
          {"OP_Replace", {}}}},
        {"FontMetrics",
         {{"top", {}},
          {"ascent", {}},
          {"descent", {}},
          {"bottom", {}},
          {"leading", {}},
          {"avgCharWidth", {}},
          {"maxCharWidth", {}},
          {"xMin", {}},
          {"xMax", {}},
          {"xHeight", {}},
          {"height", {0}}}},
    };
    return classes;
}

class SoakScript {
  public:
    explicit SoakScript(std::uint64_t seed) : random(seed) {}

    // Two root slots per class that only ever hold instances of it (::t<class>_<n>), and slots
    // ::p0 ... that hold anything.
    std::string pool() {
        std::string out = "::ran := 0; ::failed := 0;\n";
        const auto& classes = soakClasses();
        for (std::size_t c = 0; c < classes.size(); ++c)
            for (int n = 0; n < 2; ++n)
                out += typedSlot(c, n) + " := " + classes[c].name + "();\n";
        for (int i = 0; i < kPoolSize; ++i)
            out += "::p" + std::to_string(i) + " := " + anyClass() + "();\n";
        return out;
    }

    std::string statements(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "try { " + statement() + "; ::ran++; } catch (e) { ::failed++; }\n";
        return out;
    }

  private:
    static std::string typedSlot(std::size_t c, int n) {
        return "::t" + std::to_string(c) + "_" + std::to_string(n);
    }
    std::string anyClass() { return random.pickOf(soakClasses()).name; }
    std::string slot() { return "::p" + std::to_string(random.pick(kPoolSize)); }

    std::string statement() {
        const auto& classes = soakClasses();
        const std::size_t c = random.below(classes.size());
        const SoakClass& cls = classes[c];
        const int kind = random.pick(100);
        if (kind < 4)
            return slot() + " = " + (random.chance(50) ? std::string("null") : anyClass()) +
                   (random.chance(50) ? "()" : "");
        if (kind < 7)
            return slot() + " = clone " + (random.chance(50) ? slot() : typedSlot(c, random.pick(2)));
        if (kind < 9)
            return typedSlot(c, random.pick(2)) + " = " +
                   (random.chance(50) ? "clone " + typedSlot(c, random.pick(2))
                                      : cls.name + std::string("()"));
        const SoakMember& member = random.pickOf(cls.members);
        const bool sensible = random.chance(70);
        // Only properties and constants are written: writing a method's name would replace the
        // method (for the whole class when the slot holds the class) and starve the soak.
        if (kind < 15 && member.arities.empty())
            return (sensible ? typedSlot(c, random.pick(2)) : slot()) + "." + member.name + " = " +
                   (sensible ? number() : argument());
        // A call through an instance of the class, any slot, the class itself or a fresh instance;
        // its result sometimes goes into a slot.
        std::string receiver;
        const int where = random.pick(100);
        if (where < 55)
            receiver = typedSlot(c, random.pick(2));
        else if (where < 70)
            receiver = slot();
        else if (where < 85)
            receiver = cls.name;
        else
            receiver = std::string(cls.name) + "()";
        const int arity =
            sensible && !member.arities.empty() ? random.pickOf(member.arities) : random.pick(9);
        const std::string call = SoakCallGenerator::call(receiver, member.name, arity, [&] {
            return sensible && random.chance(85) ? number() : argument();
        });
        return random.chance(10) ? slot() + " = " + call : call;
    }

    std::string number() {
        if (random.chance(50))
            return std::to_string(random.pick(41) - 8);
        return std::to_string(random.pick(601) - 300) + ".5";
    }

    std::string argument() {
        static const char* const fixed[] = {
            "0",
            "1",
            "-1",
            "2",
            "4",
            "255",
            "-7",
            "2147483647",
            "-2147483647 - 1",
            "0x80FF0000",
            "0.5",
            "-3.25",
            "huge",
            "-huge",
            "nan",
            "inf",
            "-inf",
            "null",
            "true",
            "false",
            "\"\"",
            "\"a\"",
            "\"b.png\"",
            "svgText",
            "[]",
            "{}",
            "Rect()",
            "Bitmap()",
            "SVG()",
            "Shader()",
            "Region()",
            "FontMetrics()",
            "BitmapCache()",
            "FontCache()",
            "pushed()",
            "data()",
            "Rect.create(1, 2, 3, 4)",
            "BitmapCache.get(\"a\")",
            "SVGCache.get(\"a\")",
        };
        const int kind = random.pick(10);
        if (kind < 2)
            return std::to_string(random.pick(601) - 300);
        if (kind < 3)
            return std::to_string(random.pick(4001) - 2000) + ".25";
        if (kind < 5)
            return random.chance(50) ? slot() : typedSlot(random.below(soakClasses().size()), random.pick(2));
        return random.pickOf(fixed);
    }

    SoakCallGenerator random;
};

// Runs `calls` generated calls in a fresh engine whose working folder is a test folder (string
// arguments become file names there).
void soak(std::uint64_t seed, int calls) {
    halvo::test::TestFolder folder;
    halvo::script::test::WorkingFolder inFolder(folder.path());
    {
        DrawingScriptApiHarness h;
        HSQUIRRELVM v = h.vm();
        Sqrat::RootTable(v)
            .SetValue("nan", std::numeric_limits<float>::quiet_NaN())
            .SetValue("inf", std::numeric_limits<float>::infinity())
            .SetValue("huge", 1e30f)
            .SetValue("svgText", "<svg width='5' height='6'><rect width='2' height='2'/></svg>")
            // A user pointer comes with a size only the script vouches for, so the soak hands out
            // null ones: a real buffer with a random size would be the script's own overrun.
            .Func("data", []() -> void* { return nullptr; })
            .Func("pushed", []() {
                SharedPtr<Bitmap> b = makeShared<Bitmap>();
                b->init(3, 2);
                return b;
            });
        SoakScript script(seed);
        ASSERT_EQ(h.errorOf(script.pool()), "");
        for (int done = 0; done < calls; done += kCallsPerScript) {
            const std::string text = script.statements(kCallsPerScript);
            const halvo::script::test::ScriptRun run = h.run(text);
            ASSERT_EQ(run.compileError, "") << text;
            ASSERT_EQ(run.error, "") << text;
        }
        // Both outcomes are common, so the calls reach the natives and their checks alike.
        const int ran = h.eval<int>("::ran");
        EXPECT_EQ(ran + h.eval<int>("::failed"), calls);
        EXPECT_GT(ran, calls / 5);
        EXPECT_GT(h.eval<int>("::failed"), calls / 10);
    }
    // Entries added while no handle existed go with the next last handle.
    {
        BitmapCache bitmaps;
        SVGCache documents;
    }
    EXPECT_EQ(BitmapCache::handleCount(), 0);
    EXPECT_EQ(SVGCache::handleCount(), 0);
    EXPECT_EQ(BitmapCache::entryCount(), 0);
    EXPECT_EQ(SVGCache::entryCount(), 0);
}

TEST(DrawingScriptApiSoakTest, RandomCallsRaiseScriptErrorsAtWorstAndLeaveTheHeapAsItWas) {
    // A first short run settles what the libraries allocate once per process.
    soak(7u, 2 * kCallsPerScript);
    const std::size_t before = halvo::test::HeapUsage::bytesInUse();
    soak(20260u, kSoakCalls);
    EXPECT_LE(halvo::test::HeapUsage::bytesInUse(), before + kHeapSlack);
}

} // namespace
} // namespace drawing_script_api_soak_test
} // namespace Toolkit::test
