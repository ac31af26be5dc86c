#pragma once

// A fresh engine for the binding layer's tests: the script tests' harness plus expression
// evaluation with typed results.

#include "script/sqrat/Exception.h"
#include "script/sqrat/Var.h"
#include "tests/script/ScriptHarness.h"

#include <string>

namespace Sqrat::test {

class SqratHarness : public halvo::script::test::ScriptHarness {
  public:
    // Evaluates `expression` with the root table as `this` and converts the value with Var<R>;
    // throws Exception with the script error's text when it raises.
    template <class R> R eval(const std::string& expression) {
        HSQUIRRELVM v = vm();
        const SQInteger top = sq_gettop(v);
        const std::string text = "return " + expression + ";";
        if (SQ_FAILED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "eval", SQTrue)))
            throw Exception("compile error: " + captured().compileError);
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            const std::string error = halvo::script::test::lastError(v);
            sq_settop(v, top);
            throw Exception(error);
        }
        try {
            R value = Var<R>(v, -1).get();
            sq_settop(v, top);
            return value;
        } catch (...) {
            sq_settop(v, top);
            throw;
        }
    }

    // The text of the script error that `source` raises (or its compile error), empty when it runs
    // through.
    std::string errorOf(const std::string& source) {
        const halvo::script::test::ScriptRun result = run(source);
        return result.compileError.empty() ? result.error : "compile error: " + result.compileError;
    }
};

} // namespace Sqrat::test
