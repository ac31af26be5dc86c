#pragma once

// An engine with the drawing classes bound in the editor's order, for the binding tests, and the
// conversions those tests use to read results back.

#include "tests/script/sqrat/SqratHarness.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"

#include <gtest/gtest.h>

#include <string>

namespace Toolkit::test {

class DrawingScriptApiHarness : public Sqrat::test::SqratHarness {
  public:
    DrawingScriptApiHarness() { bindDrawingClasses(vm()); }

    static void bindDrawingClasses(HSQUIRRELVM v) {
        DrawingScriptApi::bindRect(v);
        DrawingScriptApi::bindBitmap(v);
        DrawingScriptApi::bindSVG(v);
        DrawingScriptApi::bindShader(v);
        DrawingScriptApi::bindFontCache(v);
        DrawingScriptApi::bindBitmapCache(v);
        DrawingScriptApi::bindSVGCache(v);
        DrawingScriptApi::bindRegion(v);
        DrawingScriptApi::bindFontMetrics(v);
    }

    // The value of `expression` as a number; a bool reads as 0 or 1.
    double number(const std::string& expression) {
        return eval<double>("(function(x) { return typeof x == \"bool\" ? (x ? 1 : 0) : x; })(" + expression +
                            ")");
    }

    // Runs `source`, failing the test with the script's error when it raises.
    void runOk(const std::string& source) {
        const std::string error = errorOf(source);
        EXPECT_EQ(error, "") << source;
    }

  protected:
    // The standard libraries first, then the drawing classes, as the editor has them.
    struct WithStdLibs {};
    explicit DrawingScriptApiHarness(WithStdLibs) {
        halvo::script::test::registerStdLibs(vm());
        bindDrawingClasses(vm());
    }
};

} // namespace Toolkit::test
