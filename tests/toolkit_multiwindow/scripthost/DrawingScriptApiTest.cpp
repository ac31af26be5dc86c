// The script classes "Rect", "Shader", "Region" and "FontMetrics": every member form against the
// same call on a C++ twin, the class constants, and the errors of wrong counts, wrong `this` and
// wrong argument classes.

#include "tests/toolkit_multiwindow/scripthost/DrawingScriptApiHarness.h"
#include "toolkit_multiwindow/drawing/FontMetrics.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace Toolkit::test {
namespace drawing_script_api_test {
namespace {

// One engine per test, with the drawing classes bound by the harness constructor.
class DrawingScriptApiTest : public testing::Test {
  protected:
    DrawingScriptApiHarness h;
};

// Compares the four fields as one tuple so a failure prints all of them; equality is exact, with
// no tolerance.
void expectSameRect(const Rect& script, const Rect& twin, const std::string& what) {
    EXPECT_EQ(std::tie(script.x, script.y, script.width, script.height),
              std::tie(twin.x, twin.y, twin.width, twin.height))
        << what;
}

// --- Rect ------------------------------------------------------------------------------------

constexpr char kRectSetUp[] = "::r := Rect.create(10.5, 20, 30, 40);";
// The same rectangle as kRectSetUp; 10.5 is exact in float, so exact comparison holds.
Rect rectTwin() {
    return Rect(10.5f, 20.0f, 30.0f, 40.0f);
}

// Each case checks both the value of the expression and ::r afterwards, so any change a member
// makes to its receiver must match the change the twin call makes to `twin`.
TEST_F(DrawingScriptApiTest, RectMembersGiveTheRectangleAndTheReceiverOfTheCall) {
    // The expression's result, and the receiver afterwards, against the twin call.
    struct Case {
        const char* expression;
        std::function<Rect(Rect&)> twin;
    };
    // The cases include a negative width in create and removeFromBottom(50) beyond the height of
    // 40. The in-place members are wrapped in functions that return ::r so that they give a Rect
    // result.
    const std::vector<Case> cases = {
        {"Rect.create(1, 2.5, -3, 4)", [](Rect&) { return Rect::create(1.0f, 2.5f, -3.0f, 4.0f); }},
        {"::r.copy()", [](Rect& r) { return r.copy(); }},
        {"::r.moved(3, -4.5)", [](Rect& r) { return r.moved(3.0f, -4.5f); }},
        {"::r.scaled(2, 0.5)", [](Rect& r) { return r.scaled(2.0f, 0.5f); }},
        {"::r.removeFromLeft(7)", [](Rect& r) { return r.removeFromLeft(7.0f); }},
        {"::r.removeFromRight(7.25)", [](Rect& r) { return r.removeFromRight(7.25f); }},
        {"::r.removeFromTop(9)", [](Rect& r) { return r.removeFromTop(9.0f); }},
        {"::r.removeFromBottom(50)", [](Rect& r) { return r.removeFromBottom(50.0f); }},
        {"::r.getUnion(Rect.create(0, 0, 5, 5))", [](Rect& r) { return r.getUnion(Rect(0, 0, 5, 5)); }},
        {"::r.expanded(2)", [](Rect& r) { return r.expanded(2.0f); }},
        {"::r.reduced(3.5)", [](Rect& r) { return r.reduced(3.5f); }},
        {"(function() { ::r.move(1, -2); return ::r; })()",
         [](Rect& r) {
             r.move(1.0f, -2.0f);
             return r;
         }},
        {"(function() { ::r.scale(3, 0.25); return ::r; })()",
         [](Rect& r) {
             r.scale(3.0f, 0.25f);
             return r;
         }},
        {"(function() { ::r.x = 3; ::r.height = -2.5; return ::r; })()",
         [](Rect& r) {
             r.x = 3.0f;
             r.height = -2.5f;
             return r;
         }},
    };
    for (const Case& c : cases) {
        // A fresh ::r per case; the twin starts from the same values.
        h.runOk(kRectSetUp);
        Rect twin = rectTwin();
        // The twin call runs before the receiver check, which compares against `twin` as the call
        // left it.
        const Rect expected = c.twin(twin);
        expectSameRect(h.eval<Rect>(c.expression), expected, c.expression);
        expectSameRect(h.eval<Rect>("::r"), twin, std::string("receiver of ") + c.expression);
    }
}

TEST_F(DrawingScriptApiTest, RectQueriesAnswerAsTheTwin) {
    struct Case {
        const char* expression;
        std::function<double(const Rect&)> twin;
    };
    // Each twin returns double, so a bool answer becomes 0 or 1 and meets h.number, which turns a
    // script bool into 0 or 1 too.
    const std::vector<Case> cases = {
        {"::r.x", [](const Rect& r) { return r.x; }},
        {"::r.y", [](const Rect& r) { return r.y; }},
        {"::r.width", [](const Rect& r) { return r.width; }},
        {"::r.height", [](const Rect& r) { return r.height; }},
        {"::r.x2()", [](const Rect& r) { return r.x2(); }},
        {"::r.y2()", [](const Rect& r) { return r.y2(); }},
        {"::r.contains(15, 25)", [](const Rect& r) { return r.contains(15.0f, 25.0f); }},
        {"::r.contains(5, 25)", [](const Rect& r) { return r.contains(5.0f, 25.0f); }},
        {"::r.contains(11, 21, 5, 5)", [](const Rect& r) { return r.contains(11.0f, 21.0f, 5.0f, 5.0f); }},
        {"::r.contains(11, 21, 50, 5)", [](const Rect& r) { return r.contains(11.0f, 21.0f, 50.0f, 5.0f); }},
        {"::r.intersects(0, 0, 11, 21)",
         [](const Rect& r) { return r.intersects(0.0f, 0.0f, 11.0f, 21.0f); }},
        {"::r.intersects(0, 0, 10, 10)",
         [](const Rect& r) { return r.intersects(0.0f, 0.0f, 10.0f, 10.0f); }},
    };
    // Every query reads the same ::r, set up once.
    h.runOk(kRectSetUp);
    const Rect twin = rectTwin();
    for (const Case& c : cases)
        EXPECT_EQ(h.number(c.expression), c.twin(twin)) << c.expression;
    // Both contains forms are the same name.
    EXPECT_EQ(h.number("::r.contains(15, 25)"), 1.0);
    EXPECT_EQ(h.number("::r.contains(11, 21, 50, 5)"), 0.0);
}

TEST_F(DrawingScriptApiTest, ANewRectIsEmptyAndAScriptCloneIsItsOwnCopy) {
    // A default script Rect matches a default C++ Rect.
    expectSameRect(h.eval<Rect>("Rect()"), Rect(), "Rect()");
    // x = 99 followed by move(1, 1) gives 100, 21 on the clone, while ::r keeps 10.5, 20.
    h.runOk(std::string(kRectSetUp) + "::c := clone ::r; ::c.x = 99; ::c.move(1, 1);");
    expectSameRect(h.eval<Rect>("::r"), rectTwin(), "original");
    expectSameRect(h.eval<Rect>("::c"), Rect(100.0f, 21.0f, 30.0f, 40.0f), "clone");
    // A value result is a new instance: changing it leaves the receiver alone.
    h.runOk("::m := ::r.moved(1, 1); ::m.x = 0;");
    EXPECT_EQ(h.number("::r.x"), 10.5);
}

// --- Shader ----------------------------------------------------------------------------------

constexpr char kShaderSetUp[] =
    "::s := Shader(); ::s.addColor(0.0, 0xFFFF0000); ::s.addColor(0.25, 0x800000FF);"
    "::s.addColor(1, 0x00FFFFFF);";
// The same three stops as kShaderSetUp; the script's integer position 1 matches 1.0f here.
Shader shaderTwin() {
    Shader s;
    s.addColor(0.0f, 0xFFFF0000u);
    s.addColor(0.25f, 0x800000FFu);
    s.addColor(1.0f, 0x00FFFFFFu);
    return s;
}

// When one side has a gradient and the other none, the ASSERT returns from this void helper only.
// With no gradient on either side there is nothing more to compare.
void expectSameGradient(const Shader& script, const Shader& twin, const std::string& what) {
    ASSERT_EQ(script.shader() == nullptr, twin.shader() == nullptr) << what;
    if (twin.shader() == nullptr)
        return;
    const Gradient& a = *script.shader();
    const Gradient& b = *twin.shader();
    // Every gradient field, colours and positions included, in one tuple.
    EXPECT_EQ(std::tie(a.kind, a.x0, a.y0, a.r0, a.x1, a.y1, a.r1, a.startAngle, a.endAngle, a.colors,
                       a.positions, a.tileMode),
              std::tie(b.kind, b.x0, b.y0, b.r0, b.x1, b.y1, b.r1, b.startAngle, b.endAngle, b.colors,
                       b.positions, b.tileMode))
        << what;
}

TEST_F(DrawingScriptApiTest, ShaderFormsBuildTheTwinsGradientWithTheTileModeLast) {
    struct Case {
        const char* statement;
        std::function<void(Shader&)> twin;
    };
    // An omitted tile mode must match the twin passing 0, the number of TILEMODE_Clamp;
    // TILEMODE_Mirror is 2; createSweep takes no tile mode.
    const std::vector<Case> cases = {
        {"::s.createLinear(1, 2, 30, 4)", [](Shader& s) { s.createLinear(1, 2, 30, 4, 0); }},
        {"::s.createLinear(1, 2, 30, 4, 1)", [](Shader& s) { s.createLinear(1, 2, 30, 4, 1); }},
        {"::s.createLinear(1.5, 2, 30, 4, Shader.TILEMODE_Mirror)",
         [](Shader& s) { s.createLinear(1.5f, 2, 30, 4, 2); }},
        {"::s.createRadial(5, 6, 7)", [](Shader& s) { s.createRadial(5, 6, 7, 0); }},
        {"::s.createRadial(5, 6, 7, 2)", [](Shader& s) { s.createRadial(5, 6, 7, 2); }},
        {"::s.createTwoPointConical(1, 2, 3, 4, 5, 6)",
         [](Shader& s) { s.createTwoPointConical(1, 2, 3, 4, 5, 6, 0); }},
        {"::s.createTwoPointConical(1, 2, 3, 4, 5, 6, 1)",
         [](Shader& s) { s.createTwoPointConical(1, 2, 3, 4, 5, 6, 1); }},
        {"::s.createSweep(8, 9.5)", [](Shader& s) { s.createSweep(8, 9.5f); }},
        {"::s.reset(); ::s.addColor(0.5, 0xFF00FF00); ::s.createLinear(0, 0, 1, 1)",
         [](Shader& s) {
             s.reset();
             s.addColor(0.5f, 0xFF00FF00u);
             s.createLinear(0, 0, 1, 1, 0);
         }},
    };
    for (const Case& c : cases) {
        // The stops and the statement run as one script on a fresh ::s, so every case starts with
        // the three stops.
        h.runOk(std::string(kShaderSetUp) + c.statement + ";");
        Shader twin = shaderTwin();
        c.twin(twin);
        // eval<Shader> gives a C++ value, compared by colours, positions and then the gradient.
        const Shader script = h.eval<Shader>("::s");
        EXPECT_EQ(script.colors(), twin.colors()) << c.statement;
        EXPECT_EQ(script.positions(), twin.positions()) << c.statement;
        expectSameGradient(script, twin, c.statement);
    }
}

TEST_F(DrawingScriptApiTest, ShaderColoursKeepTheirBitsAndFourArgumentLinearIsClamp) {
    h.runOk(kShaderSetUp);
    // A colour with the top bit set arrives as a negative script integer, bit for bit.
    EXPECT_EQ(h.eval<Shader>("::s").colors(), (std::vector<uint32_t>{0xFFFF0000u, 0x800000FFu, 0x00FFFFFFu}));
    // ::a clones ::s after the four-argument call, then ::s is rebuilt with an explicit Clamp;
    // equal gradients show that the omitted mode is Clamp.
    h.runOk("::s.createLinear(0, 0, 10, 0); ::a := clone ::s; ::s.createLinear(0, 0, 10, 0, "
            "Shader.TILEMODE_Clamp);");
    expectSameGradient(h.eval<Shader>("::a"), h.eval<Shader>("::s"), "four against five arguments");
    h.runOk("::s.reset();");
    // After reset there are no colour stops left.
    EXPECT_TRUE(h.eval<Shader>("::s").colors().empty());
}

// --- Region ----------------------------------------------------------------------------------

constexpr char kRegionSetUp[] =
    "::g := Region(); ::g.addRect(0, 0, 10, 10); ::o := Region(); ::o.addRect(5, 5, 10, 10);";

// Two 10 by 10 squares that overlap by 5 each way, as kRegionSetUp builds them; their union spans
// 0 to 15.
struct RegionTwins {
    Region g;
    Region o;
    RegionTwins() {
        g.addRect(0, 0, 10, 10);
        o.addRect(5, 5, 10, 10);
    }
};

// Flattens the region into corner tuples so that two regions compare by their exact box lists, in
// order; pixman boxes carry corners, not width and height.
std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> boxesOf(const Region& region) {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> out;
    for (const pixman_box32_t& box : region.rectangles())
        out.emplace_back(box.x1, box.y1, box.x2, box.y2);
    return out;
}

TEST_F(DrawingScriptApiTest, RegionFormsChangeTheRegionAsTheTwin) {
    struct Case {
        std::string statement;
        std::function<void(RegionTwins&)> twin;
    };
    // std::string statements, because the op cases below are built at run time; op(2.9, ...)
    // reaches the region as 2, as its twin shows.
    std::vector<Case> cases = {
        {"::g.reset()", [](RegionTwins& t) { t.g.reset(); }},
        {"::g.addRect(20, 0, 5, 5)", [](RegionTwins& t) { t.g.addRect(20, 0, 5, 5); }},
        {"::g.addRegion(::o)", [](RegionTwins& t) { t.g.addRegion(t.o); }},
        {"::g.translate(3, -2)", [](RegionTwins& t) { t.g.translate(3, -2); }},
        {"::g.op(2.9, 3, 4, 5, 2)", [](RegionTwins& t) { t.g.op(2, 3, 4, 5, 2); }},
    };
    // Ops 0 to 5 are the numbers of the Region.OP_ constants and 6 is one past OP_Replace, so the
    // loop also tries a number with no constant; each op runs with a Region and with a rectangle.
    for (int32_t op = 0; op <= 6; ++op) {
        const std::string n = std::to_string(op);
        cases.push_back({"::g.op(::o, " + n + ")", [op](RegionTwins& t) { t.g.op(t.o, op); }});
        cases.push_back(
            {"::g.op(5, 5, 10, 10, " + n + ")", [op](RegionTwins& t) { t.g.op(5, 5, 10, 10, op); }});
    }
    // Both the boxes and the four bounds are compared, so a region with the right bounds but the
    // wrong shape still fails.
    for (const Case& c : cases) {
        h.runOk(std::string(kRegionSetUp) + c.statement + ";");
        RegionTwins twin;
        c.twin(twin);
        EXPECT_EQ(boxesOf(h.eval<Region>("::g")), boxesOf(twin.g)) << c.statement;
        EXPECT_EQ(h.number("::g.boundsX()"), twin.g.boundsX()) << c.statement;
        EXPECT_EQ(h.number("::g.boundsY()"), twin.g.boundsY()) << c.statement;
        EXPECT_EQ(h.number("::g.boundsWidth()"), twin.g.boundsWidth()) << c.statement;
        EXPECT_EQ(h.number("::g.boundsHeight()"), twin.g.boundsHeight()) << c.statement;
    }
}

TEST_F(DrawingScriptApiTest, RegionQueriesAnswerAsTheTwin) {
    // Region.OP_Union is 2, the op number the twin is given.
    h.runOk(std::string(kRegionSetUp) + "::g.op(::o, Region.OP_Union);");
    RegionTwins twin;
    twin.g.op(twin.o, 2);
    // The expected answers come from the twin. The point 12, 3 and the box at 11, 0 lie in the gap
    // the union leaves beside the first square, and 14, 14 against 15, 15 probes the far edge at
    // 15.
    const std::vector<std::tuple<std::string, bool>> cases = {
        {"::g.intersects(9, 9, 5, 5)", twin.g.intersects(9, 9, 5, 5)},
        {"::g.intersects(11, 0, 2, 2)", twin.g.intersects(11, 0, 2, 2)},
        {"::g.contains(0, 0)", twin.g.contains(0, 0)},
        {"::g.contains(12, 3)", twin.g.contains(12, 3)},
        {"::g.contains(14, 14)", twin.g.contains(14, 14)},
        {"::g.contains(15, 15)", twin.g.contains(15, 15)},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(h.number(expression), expected ? 1.0 : 0.0) << expression;
    // The script's copy is its own.
    h.runOk("::c := clone ::g; ::c.reset();");
    // A width of 15 is the union's 0 to 15, which resetting the clone leaves alone.
    EXPECT_EQ(h.number("::g.boundsWidth()"), 15.0);
}

// --- FontMetrics -----------------------------------------------------------------------------

TEST_F(DrawingScriptApiTest, FontMetricsPropertiesInOrderAndHeightIsBottomMinusTop) {
    // Listed in the same order as the values array below reads the fields.
    const char* names[] = {"top",          "ascent",       "descent", "bottom", "leading",
                           "avgCharWidth", "maxCharWidth", "xMin",    "xMax",   "xHeight"};
    std::string script = "::m := FontMetrics();";
    for (int i = 0; i < 10; ++i)
        script += "::m." + std::string(names[i]) + " = " + std::to_string(i * 1.5 - 4) + ";";
    h.runOk(script);
    const FontMetrics m = h.eval<FontMetrics>("::m");
    const float values[] = {m.top,          m.ascent,       m.descent, m.bottom, m.leading,
                            m.avgCharWidth, m.maxCharWidth, m.xMin,    m.xMax,   m.xHeight};
    for (int i = 0; i < 10; ++i) {
        // Both the C++ field and the script property must hold the value that was written.
        EXPECT_EQ(values[i], static_cast<float>(i * 1.5 - 4)) << names[i];
        EXPECT_EQ(h.number(std::string("::m.") + names[i]), values[i]) << names[i];
    }
    // A new instance reads top as 0.
    EXPECT_EQ(h.number("FontMetrics().top"), 0.0);
    h.runOk("::m.top = -10; ::m.bottom = 3;");
    // height() is bottom minus top: 3 - (-10) = 13.
    EXPECT_EQ(h.number("::m.height()"), 13.0);
}

// --- Constants -------------------------------------------------------------------------------

TEST_F(DrawingScriptApiTest, ConstantsHaveTheirNumbersThroughClassAndInstance) {
    const std::vector<std::tuple<const char*, const char*, int>> constants = {
        {"Bitmap", "ColorType_Unknown", 0},
        {"Bitmap", "ColorType_Alpha8", 1},
        {"Bitmap", "ColorType_ARGB32", 4},
        {"Bitmap", "AlphaType_Unknown", 0},
        {"Bitmap", "AlphaType_Opaque", 1},
        {"Bitmap", "AlphaType_Premul", 2},
        {"Bitmap", "AlphaType_Unpremul", 3},
        {"Shader", "TILEMODE_Clamp", 0},
        {"Shader", "TILEMODE_Repeat", 1},
        {"Shader", "TILEMODE_Mirror", 2},
        {"Region", "OP_Difference", 0},
        {"Region", "OP_Intersect", 1},
        {"Region", "OP_Union", 2},
        {"Region", "OP_Xor", 3},
        {"Region", "OP_ReverseDifference", 4},
        {"Region", "OP_Replace", 5},
    };
    for (const auto& [cls, name, value] : constants) {
        const std::string member = std::string(cls) + "." + name;
        // The typeof guard gives -99 for anything that is not an integer, so a float constant with
        // the right value still fails.
        EXPECT_EQ(h.eval<int>("typeof " + member + " == \"integer\" ? " + member + " : -99"), value)
            << member;
        // The same constant, read through a fresh instance.
        EXPECT_EQ(h.eval<int>(std::string(cls) + "()." + name), value) << member;
    }
}

// --- Errors ----------------------------------------------------------------------------------

TEST_F(DrawingScriptApiTest, WrongCountsWrongThisAndWrongClassesAreScriptErrors) {
    // Messages are compared in full, so any change in the binding layer's wording fails these
    // cases.
    const std::string noOverload = "No overload matching this argument list found";
    const std::string notStatic = "This function isn't static";
    // Wrong counts on these names give the no-overload message. Instance members called on the
    // class, or given a Region as `this` through .call, give the not-static message. Class and
    // type mismatches name the parameter, counted from 1 after `this`, and the expected type.
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"Rect().contains(1)", noOverload},
        {"Rect().contains(1, 2, 3)", noOverload},
        {"Bitmap().init(1)", noOverload},
        {"Bitmap().init(1, 2, 3, 4, 5, 6)", noOverload},
        {"Bitmap().initFromFile()", noOverload},
        {"Bitmap().initFromData(null)", noOverload},
        {"SVG().initFromFile(\"a\", 1, 2)", noOverload},
        {"SVG().initFromData()", noOverload},
        {"SVG().initFromString()", noOverload},
        {"Shader().createLinear(1, 2, 3)", noOverload},
        {"Shader().createRadial(1, 2)", noOverload},
        {"Shader().createTwoPointConical(1, 2, 3, 4, 5)", noOverload},
        {"Region().op(1, 2, 3)", noOverload},
        {"Rect.x2()", notStatic},
        {"Rect.contains(1, 2)", notStatic},
        {"Bitmap.width()", notStatic},
        {"Bitmap.pixels()", notStatic},
        {"Bitmap.init(1, 1)", notStatic},
        {"SVG.width()", notStatic},
        {"Shader.reset()", notStatic},
        {"FontCache.contains(\"a\")", notStatic},
        {"Region.boundsX()", notStatic},
        {"FontMetrics.height()", notStatic},
        {"Rect().x2.call(Region())", notStatic},
        {"BitmapCache.add(\"x\", Region())",
         "parameter 2 has an invalid type 'instance' ; expected: 'Bitmap'"},
        {"SVGCache.add(\"x\", Bitmap())", "parameter 2 has an invalid type 'instance' ; expected: 'SVG'"},
        {"BitmapCache.add(\"x\", null)", "parameter 2 has an invalid type 'null' ; expected: 'Bitmap'"},
        {"Region().addRegion(null)", "parameter 1 has an invalid type 'null' ; expected: 'Region'"},
        {"Region().op(Rect(), 1)", "parameter 1 has an invalid type 'instance' ; expected: 'Region'"},
        {"Rect().getUnion(null)", "parameter 1 has an invalid type 'null' ; expected: 'Rect'"},
        {"Bitmap().initFromData(\"bytes\", 5)",
         "parameter 1 has an invalid type 'string' ; expected: 'userpointer'"},
        {"FontCache().add(\"a\", 1, 5)",
         "parameter 2 has an invalid type 'integer' ; expected: 'userpointer'"},
        {"Bitmap().fillColor(\"red\")",
         "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'"},
        {"Rect.create(1, 2, null, 4)", "parameter 3 has an invalid type 'null' ; expected: 'float|integer'"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(h.errorOf(expression + ";"), expected) << expression;
    // A name bound once keeps the engine's own count check.
    EXPECT_NE(h.errorOf("Bitmap().width(1);"), "");
    // Only the presence of an error is required here; its wording is left to the engine.
    EXPECT_NE(h.errorOf("Region().contains(1);"), "");
}

} // namespace
} // namespace drawing_script_api_test
} // namespace Toolkit::test
