#pragma once

// A fresh engine for the script host tests: the script tests' harness, with calls that leave their
// results on the stack.

#include "tests/script/ScriptHarness.h"

#include <string>

namespace Toolkit::test {

class ScriptHostProbe : public halvo::script::test::ScriptHarness {
  public:
    const std::string& printed() const { return captured().printed; }
    const std::string& compileErrorText() const { return captured().compileError; }

    std::string lastError() const {
        HSQUIRRELVM v = vm();
        sq_getlasterror(v);
        sq_tostring(v, -1);
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        std::string out = s != nullptr ? s : "";
        sq_pop(v, 2);
        return out;
    }

    // Calls the closure on top of the stack with the root table as `this`, leaving its result in
    // place of the closure; false (and nothing left) when it raised.
    bool callTop() {
        HSQUIRRELVM v = vm();
        sq_pushroottable(v);
        const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue));
        if (!ok) {
            sq_pop(v, 1);
            return false;
        }
        sq_remove(v, -2);
        return true;
    }

    // Evaluates `text` ("return ...;") and leaves its value on the stack.
    bool eval(const std::string& text) {
        if (SQ_FAILED(
                sq_compilebuffer(vm(), text.data(), static_cast<SQInteger>(text.size()), "probe", SQTrue)))
            return false;
        return callTop();
    }
};

} // namespace Toolkit::test
