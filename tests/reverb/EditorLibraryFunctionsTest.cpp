// The script library's root functions inside the compiled editor, each against its expected value:
// the array helpers, number mappings, notes, texts and colours the views build on.

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace editor_library_functions_test {

namespace {

using halvo::test::joinedLines;

// The fixture supplies the opened editor, `evaluate`, `run` and `capture`; this class adds
// nothing, so each test asserts `opened()` itself before touching the script.
class EditorLibraryFunctionsTest : public halvo::test::EditorScriptFixture {};

// One library call and the exact text `evaluate` must return for it: numbers as the script prints
// them ("6.5", "10123"), booleans as "true"/"false" and a missing value as "null".
struct Case {
    const char* expression;
    const char* expected;
};

// Floating-point results are compared inside the script (to 1e-5, relative for large values) and print
// "true".
constexpr Case kCases[] = {
    // Arrays, tables and functions.
    {"find([1, 4, 9], function(v) { return v > 3; })", "4"},
    {"find([1, 2], function(v) { return v > 3; })", "null"},
    {"anyOf([1, 2], function(v) { return v == 2; }) && !anyOf([], function(v) { return true; })", "true"},
    {"noneOf([1, 2], function(v) { return v > 2; }) && allOf([], function(v) { return false; })", "true"},
    {"allOf([2, 4], function(v) { return v % 2 == 0; }) && !allOf([2, 3], function(v) { return v % 2 == 0; "
     "})",
     "true"},
    {"adjacentFindIndex([1, 3, 3, 5], function(a, b) { return a == b; })", "1"},
    {"adjacentFindIndex([1, 2], function(a, b) { return a == b; })", "-1"},
    {"adjacentFind([5, 1, 7], function(a, b) { return a > b; })", "5"},
    {"joined(makeUnique([3, 1, 3, 2, 1]), \",\")", "3,1,2"},
    {"joined(map(zip([1, 2, 3], [\"a\", \"b\"]), function(p) { return p[0] + p[1]; }), \" \")", "1a 2b"},
    {"joined(iota(4), \",\") + \"|\" + joined(iota(3, 10), \",\")", "0,1,2,3|10,11,12"},
    {"joined(map(enumerate([\"x\", \"y\"]), function(p) { return p[0] + p[1]; }), \",\")", "0x,1y"},
    {"(function() { var n = 0; apply([1, 2, 3], function(v) : (n) { }); return apply([7], function(v) "
     "{})[0]; })()",
     "7"},
    {"joined(extended([1], [2, 3]), \",\")", "1,2,3"},
    {"leftFold([1, 2, 3], 10, function(a, b) { return a * 10 + b; })", "10123"},
    {"sum([1, 2, 3.5])", "6.5"},
    {"joined(sliced([0, 1, 2, 3, 4], -2, 2), \",\") + \"|\" + joined(sliced([0, 1, 2], 1, 99), \",\")",
     "0,1|1,2"},
    {"joined(push_front_pop_back([1, 2, 3], 0), \",\") + \"|\" + push_front_pop_back([], 1).len()",
     "0,1,2|0"},
    {"joined(filter(iota(6), function(v) { return v % 3 == 0; }), \",\")", "0,3"},
    {"filterNonNull([null, 1, null, 2]).len()", "2"},
    // Numbers.
    {"ix(3.9) + iy(-2.5)", "1"},
    {"fabsOf(degreeToRad(180.0) - PI) < 0.00001 && fabsOf(radToDegree(PI / 2) - 90.0) < 0.00001", "true"},
    {"mapLinear(0.25, 10, 20) == 12.5 && unmapLinear(12.5, 10, 20) == 0.25 && unmapLinear(3, 5, 5) == 0.0",
     "true"},
    {"fabsOf(mapLog(0.5, 20.0, 20000.0) / 632.455532033676 - 1.0) < 0.00001 && "
     "fabsOf(unmapLog(632.455532033676, 20.0, "
     "20000.0) - 0.5) < 0.00001 && unmapLog(0, 20.0, 200.0) == 0.0",
     "true"},
    {"mapVol(0.5) == 0.0625 && fabsOf(unmapVol(0.0625) - 0.5) < 0.00001 && unmapVol(-1) == 0.0", "true"},
    {"mapBool(0.5) && !mapBool(0.49) && unmapBool(true) == 1.0 && unmapBool(false) == 0.0", "true"},
    {"fabsOf(fromDb(-6.0) - 0.501187233627272) < 0.00001 && fabsOf(toDb(0.5) + 6.020599913279624) < 0.00001 "
     "&& "
     "toDb(0) == -144.0",
     "true"},
    {"clamp(5, 0, 3) + clamp(-1, 0, 3) + clamp(2, 0, 3) + clamp01(1.5) + clamp01(-0.5)", "6"},
    {"fabsOf(fmod(-1.25, 1.0) - 0.75) < 0.00001 && fabsOf(fmod1(2.5) - 0.5) < 0.00001 && fmod(7, 3) == 1",
     "true"},
    {"min(2, 3) + max(2, 3)", "5"},
    {"ceilToPowerOf2(1) + \",\" + ceilToPowerOf2(5) + \",\" + ceilToPowerOf2(64) + \",\" + "
     "ceilToPowerOf2(65)",
     "1,8,64,128"},
    {"fabsOf(freqToNote(440.0) - 69.0) < 0.00001 && fabsOf(noteToFreq(81.0) / 880.0 - 1.0) < 0.00001 && "
     "fabsOf(freqToNoteRefFreq(432.0, 432.0) - 69.0) < 0.00001 && fabsOf(noteToFreqRefFreq(57.0, 432.0) / "
     "216.0 - 1.0) < 0.00001",
     "true"},
    {"noteToText(60) + \" \" + noteToText(69.4) + \" \" + noteToText(0) + \" \" + noteToText(-1)",
     "C4 A4 C-1 B-2"},
    // Texts and classes.
    {"indexOf([1, 2, 1], 1) + \",\" + lastIndexOf([1, 2, 1], 1) + \",\" + indexOf([], 1)", "0,2,-1"},
    {"isValidFileName(\"My Hall 2\") && isValidFileName(\"Gr\\xC3\\xB6\\xC3\\x9Fe\")", "true"},
    {"isValidFileName(\"\") || isValidFileName(\".\") || isValidFileName(\"..\") || isValidFileName(\"a/b\") "
     "|| "
     "isValidFileName(\"a:b\") || isValidFileName(\"end.\") || isValidFileName(\"end \") || "
     "isValidFileName(5) || "
     "isValidFileName(\"tab\\tname\")",
     "false"},
    {"classOfEx(Widget(null)) + \",\" + classOfEx(5) + \",\" + classOf(5)", "Widget,integer,null"},
    {"encodeUtf8(0x41) + encodeUtf8(0xE4) + encodeUtf8(0x266A) == \"A\\xC3\\xA4\\xE2\\x99\\xAA\"", "true"},
    // Colours.
    {"colorAlpha(0xFF102030, 0.5) == 0x80102030 && colorAlpha(0x40FFFFFF, 2.0) == 0x40FFFFFF", "true"},
    {"brightness(0xFF808080, 0.5) == 0xFF404040 && brightness(0x20808080, 2.0) == 0x20FFFFFF", "true"},
    {"colorGamma(0xFF808080, 2.0) == 0xFF404040 && colorGammaComponent(255, 3.0) == 255", "true"},
    {"colorProc(0x7F102030, function(c) { return 255 - c; }) == 0x7FEFDFCF", "true"},
    {"colorFromHSV(0.0, 1.0, 1.0) == 0xFFFF0000 && colorFromHSV(120.0, 1.0, 1.0) == 0xFF00FF00 && "
     "colorFromHSV(600.0, 0.0, 0.5) == 0xFF808080",
     "true"},
};

// All cases share one editor. `EXPECT_EQ` carries on after a mismatch and streams the expression,
// so a single run names every function that disagrees, not just the first.
TEST_P(EditorLibraryFunctionsTest, EachFunctionGivesItsExpectedValue) {
    // Without an opened editor every `evaluate` below would fail for the same reason, so the test
    // stops here and prints the creation error with all captured output.
    ASSERT_TRUE(opened()) << creationError << capture->text();
    for (const Case& c : kCases)
        EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
    // A case can print its expected text and still raise a script error on the way, so the
    // captured error list must also be empty.
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// Eliding measures with the painter: a long text is cut short with dots, within the width, and never
// inside a UTF-8 sequence; a text that fits is kept. 2,000 two-byte characters are a hundred times
// what fits, so the halving takes its usual path; 20,000 cost the sanitizer tree 20 s for nothing more.
TEST_P(EditorLibraryFunctionsTest, ElidedTextFitsItsWidth) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // `elideText` measures with a `Painter`; where that class is not a root slot, the test is
    // skipped rather than failed.
    if (evaluate("hasRootSlot(\"Painter\")") != "true")
        GTEST_SKIP() << "the painter is not bound in this build";
    // A fixed font and size keep every width below measured the same way, by the same painter.
    run("elideProbe := Painter(); elideProbe.setFont(\"Open Sans\"); elideProbe.setTextSize(12);");
    // "Hall" is far narrower than 200 units, so it comes back unchanged and without dots.
    EXPECT_EQ(evaluate("elideText(elideProbe, \"Hall\", 200)"), "Hall");
    // Each escape pair is one two-byte UTF-8 character, so `longText` is 4,000 bytes, about a
    // hundred times what fits in 120 units.
    run("longText := \"\"; for (var i = 0; i < 2000; ++i) longText += \"\\xC3\\xA4\";");
    // `cut` is the elided text as bytes; its length, not its width, is checked on the C++ side.
    const std::string cut = evaluate("elideText(elideProbe, longText, 120)");
    // More than the three dots, so some text is kept and `substr(size - 3)` stays in range.
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // The kept part must be whole characters, so its byte count is even: for example 43 bytes
    // leave 40, which is 20 characters; 42 would leave 39 and fail.
    EXPECT_EQ((cut.size() - 3) % 2, 0u) << "cut inside a two-byte character";
    // The width is measured again inside the script, on the same painter, since only the script
    // can measure text.
    EXPECT_EQ(evaluate("elideProbe.textWidth(elideText(elideProbe, longText, 120)) <= 120"), "true");
    // One character more would not fit.
    EXPECT_EQ(evaluate("elideProbe.textWidth(longText.slice(0, " + std::to_string(cut.size() - 3 + 2) +
                       ") + \"...\") > 120"),
              "true");
    // Eliding through the painter must not have logged any script error either.
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// printCallStack lists the calls that led to it, from its caller outwards, and not itself.
TEST_P(EditorLibraryFunctionsTest, PrintCallStackStartsAtItsCaller) {
    // `capture` collects everything the script prints; the listing is read from it below.
    ASSERT_TRUE(opened()) << creationError << capture->text();
    run("function stackProbeInner() {\n    printCallStack();\n}\n"
        "function stackProbeOuter() {\n    stackProbeInner();\n}\n"
        "stackProbeOuter();\n");
    // Taken once after the run, so both searches below look in the same text.
    const std::string text = capture->text();
    const size_t inner = text.find("  stackProbeInner (probe:2)");
    const size_t outer = text.find("  stackProbeOuter (probe:5)");
    // `ASSERT` rather than `EXPECT`, because comparing an `npos` position below would be
    // meaningless; the whole text is printed to show what was listed.
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    // The inner call is found first, since the listing runs from the caller outwards.
    EXPECT_LT(inner, outer);
    // No line names `printCallStack` itself: the listing starts at its caller.
    EXPECT_EQ(text.find("printCallStack ("), std::string::npos) << text;
}

// These cases run once, at backing scale 1.
INSTANTIATE_TEST_SUITE_P(Scales, EditorLibraryFunctionsTest, testing::Values(1.0));

} // namespace

} // namespace editor_library_functions_test
